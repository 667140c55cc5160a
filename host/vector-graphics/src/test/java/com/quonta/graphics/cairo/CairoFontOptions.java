package com.quonta.graphics.cairo;

public final class CairoFontOptions {
    static {
        System.loadLibrary("vector-graphics");
    }

    private CairoFontOptions() {
    }

    public static native long createDefault();
    public static native void setAntialiasMode(long options, int value);
    public static native void setHintMetrics(long options, int value);
    public static native void setHintStyle(long options, int value);
    public static native void setSubPixelOrder(long options, int value);
    public static native int getAntialiasMode(long options);
    public static native int getHintMetrics(long options);
    public static native int getHintStyle(long options);
    public static native int getSubPixelOrder(long options);
    public static native void destroy(long options);
}
