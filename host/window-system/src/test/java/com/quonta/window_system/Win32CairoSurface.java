package com.quonta.window_system;

import com.quonta.graphics.cairo.CairoSurface;

public class Win32CairoSurface extends CairoSurface {
    static {
        System.loadLibrary("window-system");
    }

    public long mDC;

    public native void init(long window);
    public native void initFromDC(long dc);
    public static native int dispose(long window, long dc);
}
