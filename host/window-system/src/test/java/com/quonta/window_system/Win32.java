package com.quonta.window_system;

public final class Win32 {
    static {
        System.loadLibrary("window-system");
    }

    private Win32() {
    }

    public static native long GetDC(long window);
    public static native int ReleaseDC(long window, long dc);
    public static native int[] GetWindowRect(long window);
    public static native boolean SwapBuffers(long dc);
    public static native int GetLastError();
}
