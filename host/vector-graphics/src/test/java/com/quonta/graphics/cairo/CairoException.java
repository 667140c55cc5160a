package com.quonta.graphics.cairo;

public class CairoException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public CairoException(String message) {
        super(message);
    }
}
