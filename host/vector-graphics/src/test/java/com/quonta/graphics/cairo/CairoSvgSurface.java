package com.quonta.graphics.cairo;

public final class CairoSvgSurface {
    static {
        System.loadLibrary("vector-graphics");
    }

    private CairoSvgSurface() {
    }

    public static native long create(String path, double width, double height);
}
