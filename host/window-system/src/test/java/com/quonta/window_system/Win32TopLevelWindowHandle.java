package com.quonta.window_system;

public class Win32TopLevelWindowHandle extends Win32WindowHandle {
    public void handleExposedEvent(int a, int b, int c, int d) {
    }

    public void handleMouseButtonPressedEvent(int m, boolean caps, int button, int x, int y, int sx, int sy, int doubleClick, boolean pen) {
    }

    public void handleMouseButtonReleasedEvent(int m, boolean caps, int button, int x, int y, int sx, int sy, int doubleClick, boolean pen) {
    }

    public void handleMouseMovedEvent(int m, boolean caps, int x, int y, int sx, int sy, boolean pen) {
    }

    public void handleMouseWheelEvent(int m, boolean caps, int x, int y, int sx, int sy, int delta, boolean flag, boolean pen) {
    }

    public void handleMouseEnterEvent(int m, boolean caps, int x, int y, int sx, int sy, boolean pen) {
    }

    public void handleMouseExitEvent(int m, boolean caps, int x, int y, int sx, int sy, boolean pen) {
    }

    public void handleTouchPressedEvent(int m, boolean caps, int id, int x, int y, int sx, int sy, int l, int r, int t, int b, boolean hasPressure, int pressure) {
    }

    public void handleTouchReleasedEvent(int m, boolean caps, int id, int x, int y, int sx, int sy, int l, int r, int t, int b, boolean hasPressure, int pressure) {
    }

    public void handleTouchUpdateEvent(int m, boolean caps, int id, int x, int y, int sx, int sy, int l, int r, int t, int b, boolean hasPressure, int pressure) {
    }

    public void handlePenPressedEvent(int m, boolean caps, int flags, int id, int x, int y, int sx, int sy, boolean hasPressure, int pressure) {
    }

    public void handlePenReleasedEvent(int m, boolean caps, int flags, int id, int x, int y, int sx, int sy, boolean hasPressure, int pressure) {
    }

    public void handlePenUpdateEvent(int m, boolean caps, int flags, int id, int x, int y, int sx, int sy, boolean hasPressure, int pressure) {
    }

    public void handleKeyPressedEvent(int m, boolean caps, int vk, int code, int physical, int character, boolean repeat, int count, boolean extended) {
    }

    public void handleKeyReleasedEvent(int m, boolean caps, int vk, int code, int physical, int character, boolean extended) {
    }

    public void handleWindowMovedEvent(int x, int y) {
    }

    public void handleWindowResizedEvent(int width, int height) {
    }

    public void handleDragEnterEvent() {
    }

    public void startExternalDragText(String text) {
    }

    public void startExternalDragFile(String files) {
    }

    public int handleDragOverEvent(int x, int y, int action, int m, boolean caps) {
        return 0;
    }

    public void handleDragExitEvent() {
    }

    public int handleDropEvent(int action, int m, boolean caps) {
        return 0;
    }

    public void handleActivatedEvent() {
    }

    public void handleDeactivatedEvent() {
    }

    public void handleWindowCloseRequestEvent() {
    }

    public void handleWindowIconifiedEvent() {
    }

    public void handleWindowMaximizedEvent() {
    }

    public void handleWindowFullscreenEvent() {
    }

    public void handleWindowRestoredEvent() {
    }

    public int handleDpiChanged(int a, int b, int c, int d, int e, int f) {
        return 0;
    }
}
