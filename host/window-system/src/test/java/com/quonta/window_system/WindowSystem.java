package com.quonta.window_system;

public final class WindowSystem {
    static {
        System.loadLibrary("window-system");
    }

    private WindowSystem() {
    }

    public static native void init();
}
