package com.quonta.window_system;

public class Win32Display extends com.quonta.windowing_system.Display {
    static {
        System.loadLibrary("window-system");
    }

    public native long create();

    public native void processEvents(long display);

    public static native void waitForNativeThreadToBeInitialized(long display);

    public static native void asyncExecOnNativeEventThreadImpl(Runnable runnable);

    public static native void setUsePenAsMouseImpl(boolean usePenAsMouse);

    public static native void registerMouseCursorStyle(long ignored, String path);

    public static native int setCursorPos(int x, int y);

    public static native int GetSystemMetrics(int index);

    public static native int callDwmFlush();

    public static native void setWin32TextInputSession(Win32TextInputSession session);

    public static native void setIsIMEEnabled(long window, boolean enabled);

    public static native void setImmWindowPosition(long window, int x, int y);

    public static native void cancelComposition(long window);

    public void handleUpdateClipboardContentsWithText(String text) {
        record("clipboardText " + text);
    }

    public void handleUpdateClipboardContentsWithFile(String[] files) {
        record("clipboardFiles " + String.join("|", files));
    }

    public void finishedDrop(int action) {
        record("finishedDrop " + action);
    }

    public void handleDeviceAdded(long first, long last) {
        record("deviceAdded");
    }

    public void handleDeviceRemoved(long first, long last) {
        record("deviceRemoved");
    }
}
