package com.quonta.window_system;

public class Win32Display extends com.quonta.windowing_system.Display {
    static {
        System.loadLibrary("window-system");
    }

    public native long create();

    public native void processEvents(long display);

    public static native void waitForNativeThreadToBeInitialized(long display);

    public static native void asyncExecOnNativeEventThreadImpl(Runnable runnable);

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
