package com.quonta.host.platform;

public final class WindowsPlatform {
    static {
        System.loadLibrary("host-platform");
    }

    private WindowsPlatform() {
    }

    public static native boolean closeWindowImpl(long windowHandle);

    public static native boolean ShellExecute(long windowHandle, String operation, String file, String parameters,
            String directory, int showCommand);

    public static native boolean SetProcessDpiAwareness();
}
