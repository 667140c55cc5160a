package com.quonta.window_system;

public final class Win32CairoFont {
    static {
        System.loadLibrary("window-system");
    }

    private Win32CairoFont() {
    }

    public static native long create(String faceName);
}
