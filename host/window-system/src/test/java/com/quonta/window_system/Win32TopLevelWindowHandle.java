package com.quonta.window_system;

public class Win32TopLevelWindowHandle extends Win32WindowHandle {
    /** What handleDragOverEvent and handleDropEvent answer. */
    public int dropAnswer;

    private static String join(Object... values) {
        StringBuilder text = new StringBuilder();
        for (Object value : values) {
            text.append(' ').append(value);
        }
        return text.toString();
    }

    public void handleExposedEvent(int x, int y, int width, int height) {
        record("exposed" + join(x, y, width, height));
    }

    public void handleMouseButtonPressedEvent(int m, boolean caps, int button, int x, int y, int sx, int sy,
            int doubleClick, boolean pen) {
        record("pressed" + join(m, caps, button, x, y, sx, sy, doubleClick, pen));
    }

    public void handleMouseButtonReleasedEvent(int m, boolean caps, int button, int x, int y, int sx, int sy,
            int doubleClick, boolean pen) {
        record("released" + join(m, caps, button, x, y, sx, sy, doubleClick, pen));
    }

    public void handleMouseMovedEvent(int m, boolean caps, int x, int y, int sx, int sy, boolean pen) {
        record("mouseMoved" + join(m, caps, x, y, sx, sy, pen));
    }

    public void handleMouseWheelEvent(int m, boolean caps, int x, int y, int sx, int sy, int delta, boolean flag,
            boolean pen) {
        record("wheel" + join(m, caps, x, y, sx, sy, delta, flag, pen));
    }

    public void handleMouseEnterEvent(int m, boolean caps, int x, int y, int sx, int sy, boolean pen) {
        record("enter" + join(m, caps, x, y, sx, sy, pen));
    }

    public void handleMouseExitEvent(int m, boolean caps, int x, int y, int sx, int sy, boolean pen) {
        record("exit" + join(m, caps, x, y, sx, sy, pen));
    }

    public void handleTouchPressedEvent(int m, boolean caps, int id, int x, int y, int sx, int sy, int l, int r,
            int t, int b, boolean hasPressure, int pressure) {
        record("touchPressed");
    }

    public void handleTouchReleasedEvent(int m, boolean caps, int id, int x, int y, int sx, int sy, int l, int r,
            int t, int b, boolean hasPressure, int pressure) {
        record("touchReleased");
    }

    public void handleTouchUpdateEvent(int m, boolean caps, int id, int x, int y, int sx, int sy, int l, int r,
            int t, int b, boolean hasPressure, int pressure) {
        record("touchUpdate");
    }

    public void handlePenPressedEvent(int m, boolean caps, int flags, int id, int x, int y, int sx, int sy,
            boolean hasPressure, int pressure) {
        record("penPressed");
    }

    public void handlePenReleasedEvent(int m, boolean caps, int flags, int id, int x, int y, int sx, int sy,
            boolean hasPressure, int pressure) {
        record("penReleased");
    }

    public void handlePenUpdateEvent(int m, boolean caps, int flags, int id, int x, int y, int sx, int sy,
            boolean hasPressure, int pressure) {
        record("penUpdate");
    }

    public void handleKeyPressedEvent(int m, boolean caps, int vk, int code, int physical, int character,
            boolean repeat, int count, boolean extended) {
        record("keyPressed" + join(m, caps, vk, code, physical, character, repeat, count, extended));
    }

    public void handleKeyReleasedEvent(int m, boolean caps, int vk, int code, int physical, int character,
            boolean extended) {
        record("keyReleased" + join(m, caps, vk, code, physical, character, extended));
    }

    public void handleWindowMovedEvent(int x, int y) {
        record("moved" + join(x, y));
    }

    public void handleWindowResizedEvent(int width, int height) {
        record("resized" + join(width, height));
    }

    public void handleDragEnterEvent() {
        record("dragEnter");
    }

    public void startExternalDragText(String text) {
        record("externalText " + text);
    }

    public void startExternalDragFile(String files) {
        record("externalFiles " + files.replace('\0', '|'));
    }

    public int handleDragOverEvent(int x, int y, int action, int m, boolean caps) {
        record("dragOver" + join(action));
        return dropAnswer;
    }

    public void handleDragExitEvent() {
        record("dragExit");
    }

    public int handleDropEvent(int action, int m, boolean caps) {
        record("drop" + join(action));
        return dropAnswer;
    }

    public void handleActivatedEvent() {
        record("activated");
    }

    public void handleDeactivatedEvent() {
        record("deactivated");
    }

    public void handleWindowCloseRequestEvent() {
        record("closeRequest");
    }

    public void handleWindowIconifiedEvent() {
        record("iconified");
    }

    public void handleWindowMaximizedEvent() {
        record("maximized");
    }

    public void handleWindowFullscreenEvent() {
        record("fullscreen");
    }

    public void handleWindowRestoredEvent() {
        record("restored");
    }

    public int handleDpiChanged(int a, int b, int c, int d, int e, int f) {
        return 0;
    }
}
