package com.quonta.window_system;

public final class Win32DoubleBuffer {
    static {
        System.loadLibrary("window-system");
    }

    private Win32DoubleBuffer() {
    }

    public static native void blitToScreenNative(long bitmap, long window, int[] rectangles);
    public static native void blitToScreenWithAlphaNative(long bitmap, long window, int x, int y, int width,
            int height);
}
