package com.quonta.graphics.cairo;

public final class CairoPath {
    static {
        System.loadLibrary("vector-graphics");
    }

    private CairoPath() {
    }

    public static native void dispose(long path);
}
