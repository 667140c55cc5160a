package com.quonta.graphics.cairo;

public final class VectorGraphicsSystem {
    static {
        System.loadLibrary("vector-graphics");
    }

    private VectorGraphicsSystem() {
    }

    public static native long getToyFontFace();
}
