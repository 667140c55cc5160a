package com.quonta.graphics.cairo;

public final class CairoGradientPattern {
    static {
        System.loadLibrary("vector-graphics");
    }

    private CairoGradientPattern() {
    }

    public static native long createLinearGradientPattern(double x0, double y0, double x1, double y1);
    public static native long createRadialGradientPattern(double cx0, double cy0, double radius0, double cx1,
            double cy1, double radius1);
    public static native void addColorStopRGB(long pattern, double offset, double red, double green, double blue);
    public static native void addColorStopRGBA(long pattern, double offset, double red, double green, double blue,
            double alpha);
}
