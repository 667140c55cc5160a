package com.quonta.host.platform;

public final class NativeMemoryBlock {
    static {
        System.loadLibrary("host-platform");
    }

    private NativeMemoryBlock() {
    }

    public static native long allocateMemory(int size);

    public static native java.nio.ByteBuffer allocateByteBuffer(long address, long capacity);

    public static native void free(long address);
}
