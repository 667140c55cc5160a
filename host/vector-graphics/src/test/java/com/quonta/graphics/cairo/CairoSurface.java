package com.quonta.graphics.cairo;

public class CairoSurface {
    static {
        System.loadLibrary("vector-graphics");
    }

    // Written by window-system for the surfaces it makes.
    public long mSurfacePtr;

    protected CairoSurface() {
    }

    public static native void flush(long surface);
    public static native void markDirty(long surface);
    public static native void markDirtyRect(long surface, int x, int y, int width, int height);
    public static native int saveToPng(long surface, String path);
    public static native void dispose(long surface);
}
