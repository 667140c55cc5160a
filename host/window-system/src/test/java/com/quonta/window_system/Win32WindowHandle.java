package com.quonta.window_system;

/** Records the callbacks it receives as text lines. */
public class Win32WindowHandle {
    static {
        System.loadLibrary("window-system");
    }

    public long mWindowId;
    private final StringBuilder log = new StringBuilder();

    public synchronized String takeLog() {
        String text = log.toString();
        log.setLength(0);
        return text;
    }

    public synchronized String peekLog() {
        return log.toString();
    }

    protected synchronized void record(String line) {
        log.append(line).append('\n');
    }

    public static native boolean dispose(long window);
    public static native void show(long window, boolean activate);
    public static native boolean hide(long window);
    public static native void setWindowPos(long window, int x, int y, int width, int height, boolean move,
            boolean resize);
    public static native void setCursor(long ignored, int number);
    public static native int showCursor(long ignored, boolean show);

    public void handleWindowShownEvent() {
        record("shown");
    }

    public void handleWindowHiddenEvent() {
        record("hidden");
    }

    public void handleWindowUserInteractionModeEvent(boolean touch) {
        record("touchMode " + touch);
    }
}
