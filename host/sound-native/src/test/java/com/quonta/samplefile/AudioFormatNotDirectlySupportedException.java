package com.quonta.samplefile;

import java.io.IOException;

public final class AudioFormatNotDirectlySupportedException extends IOException {
    private static final long serialVersionUID = 1L;

    public AudioFormatNotDirectlySupportedException(String message) {
        super(message);
    }
}
