package com.quonta.window_system;

public class Win32CairoSurface {
    public long mDC;
}
