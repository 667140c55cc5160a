package com.quonta.host.platform;

public final class Platform {
    static {
        System.loadLibrary("host-platform");
    }

    private Platform() {
    }

    public static native long getHighResolutionClockTimeNanos();

    public static native boolean hasAVX2();

    public static native boolean isX64();

    public static native long getProcessMemoryUsage();

    public static native boolean supportsWindowsDpiAwareFunctionality();

    public static native void initThreadForBackgroundIONative();

    public static native String getNativeComputerName();

    public static native void simulateCrashInNativeCode();
}
