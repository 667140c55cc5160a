package com.quonta.window_system;

import java.util.concurrent.Callable;
import java.util.concurrent.FutureTask;
import java.util.concurrent.TimeUnit;

/** Runs the tests' window operations on the event thread, as the user interface does, and waits for them. */
public final class OnEventThread {
    private OnEventThread() {
    }

    public static <T> T call(Callable<T> task) throws Exception {
        FutureTask<T> future = new FutureTask<>(task);
        Win32Display.asyncExecOnNativeEventThreadImpl(future);
        return future.get(60, TimeUnit.SECONDS);
    }

    public static void run(Runnable task) throws Exception {
        call(() -> {
            task.run();
            return null;
        });
    }

    public static long createTitled(Win32TitledWindowHandle window, int x, int y, int width, int height,
            boolean maximised) throws Exception {
        return call(() -> {
            window.mWindowId = window.create(0, null, x, y, width, height, 0, maximised, false);
            return window.mWindowId;
        });
    }

    public static long createPopup(Win32PopupWindowHandle window, int x, int y, int width, int height)
            throws Exception {
        return call(() -> {
            window.mWindowId = window.create(0, x, y, width, height, 0, 0, false);
            return window.mWindowId;
        });
    }

    public static void show(long window, boolean activate) throws Exception {
        run(() -> Win32WindowHandle.show(window, activate));
    }

    public static void setSizeHints(long window, int minWidth, int minHeight, int maxWidth, int maxHeight)
            throws Exception {
        run(() -> Win32TitledWindowHandle.setSizeHints(window, minWidth, minHeight, maxWidth, maxHeight));
    }

    public static void setWindowState(long window, int state) throws Exception {
        run(() -> Win32TitledWindowHandle.setWindowState(window, state));
    }

    public static boolean isZoomed(long window) throws Exception {
        return call(() -> Win32TitledWindowHandle.IsZoomed(window));
    }

    public static int[] windowRect(long window) throws Exception {
        return call(() -> Win32.GetWindowRect(window));
    }

    public static void addCaptionArea(long window, int id, int x, int y, int width, int height) throws Exception {
        run(() -> Win32TitledWindowHandle.addOrRemoveCaptionArea(window, false, id, x, y, width, height));
    }

    public static void setSession(Win32TextInputSession session) throws Exception {
        run(() -> Win32Display.setWin32TextInputSession(session));
    }

    public static void dispose(long window) throws Exception {
        run(() -> Win32WindowHandle.dispose(window));
    }

    public static void setCursor(int number) throws Exception {
        run(() -> Win32WindowHandle.setCursor(0, number));
    }

    public static void registerCursor(String path) throws Exception {
        run(() -> Win32Display.registerMouseCursorStyle(0, path));
    }

    /** Waits until every request made so far has reached the server (and its events our queue). */
    public static void sync() throws Exception {
        run(() -> Win32Display.callDwmFlush());
    }
}
