package com.quonta.host.platform;

public final class MemoryMappedFile {
    static {
        System.loadLibrary("host-platform");
    }

    private MemoryMappedFile() {
    }

    public static native long mapFile(String path, boolean writable);

    public static native long getAddress(long handle);

    public static native long getLength(long handle);

    public static native boolean unmap(long handle);
}
