package com.quonta.host.platform;

public final class SharedMemory {
    static {
        System.loadLibrary("host-platform");
    }

    private SharedMemory() {
    }

    public static native long createServerNative(long size);

    public static native long createClientNative(String name, long size);

    public static native String getSharedMemoryName(long handle);

    public static native long getSharedMemoryAddress(long handle);

    public static native void destroy(long handle);
}
