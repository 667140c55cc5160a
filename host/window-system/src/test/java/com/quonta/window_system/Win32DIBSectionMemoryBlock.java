package com.quonta.window_system;

public final class Win32DIBSectionMemoryBlock {
    static {
        System.loadLibrary("window-system");
    }

    private Win32DIBSectionMemoryBlock() {
    }

    public static native long[] createNative(long window, int width, int height);
    public static native boolean releaseNative(long bitmap);
}
