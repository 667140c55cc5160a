package com.quonta.graphics.cairo;

public final class CairoPdfSurface {
    static {
        System.loadLibrary("vector-graphics");
    }

    private CairoPdfSurface() {
    }

    public static native long create(String path, double width, double height);
}
