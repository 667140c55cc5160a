package com.quonta.host.platform;

public final class PosixUtilities {
    static {
        System.loadLibrary("host-platform");
    }

    private PosixUtilities() {
    }

    public static native int initPosixResourceManagementNative();

    public static native void cleanUpSharedPosixResourcesNative();
}
