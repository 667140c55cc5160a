package com.quonta.graphics;

import java.nio.ByteBuffer;

public final class Bitmap {
    static {
        System.loadLibrary("bitmap-ops");
    }

    private Bitmap() {
    }

    public static native void convolute(ByteBuffer destination, ByteBuffer source, int width, int height, int stride,
            int kernelWidth, int kernelHeight, int shift, short[] kernel, int mode, int originX, int originY,
            float gamma);

    public static native void shiftArea(ByteBuffer buffer, int dx, int dy, int width, int height, int stride,
            int rows);
}
