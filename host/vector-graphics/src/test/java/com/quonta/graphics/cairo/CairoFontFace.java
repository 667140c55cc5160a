package com.quonta.graphics.cairo;

public final class CairoFontFace {
    static {
        System.loadLibrary("vector-graphics");
    }

    private CairoFontFace() {
    }

    public static native void destroyFont(long face);
}
