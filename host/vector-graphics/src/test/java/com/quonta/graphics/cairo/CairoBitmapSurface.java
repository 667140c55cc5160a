package com.quonta.graphics.cairo;

public final class CairoBitmapSurface {
    static {
        System.loadLibrary("vector-graphics");
    }

    private CairoBitmapSurface() {
    }

    public static native int strideForWidthNative(int format, int width);
    public static native long createForAddress(long address, int width, int height, int stride, int format);
}
