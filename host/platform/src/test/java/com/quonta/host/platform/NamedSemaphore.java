package com.quonta.host.platform;

public final class NamedSemaphore {
    static {
        System.loadLibrary("host-platform");
    }

    private NamedSemaphore() {
    }

    public static native long createServerNative(int initialCount);

    public static native long createClientNative(String name);

    public static native String getName(long handle);

    public static native void dispose(long handle);

    public static native int aquire(long handle);

    public static native boolean tryAquire(long handle);

    public static native boolean timedAquire(long handle, double seconds);

    public static native void release(long handle, int count);
}
