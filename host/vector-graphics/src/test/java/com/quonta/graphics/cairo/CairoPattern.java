package com.quonta.graphics.cairo;

public final class CairoPattern {
    static {
        System.loadLibrary("vector-graphics");
    }

    private CairoPattern() {
    }

    public static native void dispose(long pattern);
}
