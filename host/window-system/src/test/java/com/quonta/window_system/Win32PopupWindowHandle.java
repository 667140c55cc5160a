package com.quonta.window_system;

public class Win32PopupWindowHandle extends Win32TopLevelWindowHandle {
    public native long create(long ignored, int x, int y, int width, int height, long ignored2, int ignored3,
            boolean openGl);
}
