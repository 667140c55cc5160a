package com.quonta.samplefile;

public final class NativeAudioDecoderMethod {
    static {
        System.loadLibrary("sound-native");
    }

    private NativeAudioDecoderMethod() {
    }

    public static native long[] getAllDecoderPointers();

    public static native String getName(long decoder);

    public static native String getDefaultExtension(long decoder);

    public static native boolean supportsFileName(long decoder, String fileName);

    public static native long open(long decoder, String path, long byteOffset) throws java.io.IOException;
}
