package com.quonta.window_system;

public class Win32WindowHandle {
    public long mWindowId;

    public void handleWindowShownEvent() {
    }

    public void handleWindowHiddenEvent() {
    }

    public void handleWindowUserInteractionModeEvent(boolean touch) {
    }
}
