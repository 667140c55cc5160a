package com.quonta.graphics.cairo;

public final class CairoMeshPattern {
    static {
        System.loadLibrary("vector-graphics");
    }

    private CairoMeshPattern() {
    }

    public static native long createMeshPattern();
    public static native void beginPatch(long pattern);
    public static native void endPatch(long pattern);
    public static native void moveTo(long pattern, double x, double y);
    public static native void lineTo(long pattern, double x, double y);
    public static native void curveTo(long pattern, double x1, double y1, double x2, double y2, double x3, double y3);
    public static native void setCornerColor(long pattern, int corner, double red, double green, double blue,
            double alpha);
}
