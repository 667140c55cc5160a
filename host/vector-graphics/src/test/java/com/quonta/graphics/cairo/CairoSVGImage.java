package com.quonta.graphics.cairo;

public final class CairoSVGImage {
    static {
        System.loadLibrary("vector-graphics");
    }

    private CairoSVGImage() {
    }

    public static native long loadSvgWithFilePath(String path);
    public static native long loadSvgWithData(byte[] data);
    public static native double getWidth(long image);
    public static native double getHeight(long image);
    public static native void render(long image, long cr);
    public static native void dispose(long image);
}
