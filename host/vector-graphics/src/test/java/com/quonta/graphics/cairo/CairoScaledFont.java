package com.quonta.graphics.cairo;

public final class CairoScaledFont {
    static {
        System.loadLibrary("vector-graphics");
    }

    private CairoScaledFont() {
    }

    public static native long create(long face, long options, double size);
    public static native com.quonta.graphics.FontExtents getFontExtents(long font);
    public static native com.quonta.graphics.TextExtents getTextExtents(long font, String text);
    public static native void dispose(long font);
}
