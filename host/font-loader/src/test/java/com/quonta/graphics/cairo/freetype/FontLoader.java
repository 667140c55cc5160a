package com.quonta.graphics.cairo.freetype;

public final class FontLoader {
    static {
        System.loadLibrary("font-loader");
    }

    private FontLoader() {
    }

    public static native void init();

    public static native long loadFontFaceWithPath(String path);

    public static native long loadFontFaceWithData(byte[] data);
}
