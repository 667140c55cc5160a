package com.quonta.window_system;

import com.quonta.graphics.cairo.CairoSurface;
import com.quonta.graphics.cairo.VectorGraphicsOutput;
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

    /** Sets the cursor and waits until the server has it, so that another connection sees it. */
    public static void setCursor(int number) throws Exception {
        run(() -> {
            Win32WindowHandle.setCursor(0, number);
            Win32Display.callDwmFlush();
        });
    }

    public static void registerCursor(String path) throws Exception {
        run(() -> Win32Display.registerMouseCursorStyle(0, path));
    }

    /** Waits until every request made so far has reached the server (and its events our queue). */
    public static void sync() throws Exception {
        run(() -> Win32Display.callDwmFlush());
    }

    public static long[] createPixels(long window, int width, int height) throws Exception {
        return call(() -> Win32DIBSectionMemoryBlock.createNative(window, width, height));
    }

    public static boolean releasePixels(long bitmap) throws Exception {
        return call(() -> Win32DIBSectionMemoryBlock.releaseNative(bitmap));
    }

    public static void blit(long bitmap, long window, int[] rectangles) throws Exception {
        run(() -> Win32DoubleBuffer.blitToScreenNative(bitmap, window, rectangles));
    }

    public static void blitWithAlpha(long bitmap, long window, int x, int y, int width, int height)
            throws Exception {
        run(() -> Win32DoubleBuffer.blitToScreenWithAlphaNative(bitmap, window, x, y, width, height));
    }

    /** Paints the window green through a cairo surface on it, as a window without pixel memory is drawn. */
    public static void paintThroughCairoSurface(Win32CairoSurface surface, long window) throws Exception {
        run(() -> {
            surface.init(window);
            long cr = VectorGraphicsOutput.create(surface.mSurfacePtr);
            VectorGraphicsOutput.fillRectangle(cr, 0, 0, 50, 50, 0, 1, 0, 1);
            VectorGraphicsOutput.dispose(cr);
            CairoSurface.flush(surface.mSurfacePtr);
            CairoSurface.dispose(surface.mSurfacePtr);
            Win32CairoSurface.dispose(window, surface.mDC);
            Win32Display.callDwmFlush();
        });
    }

    /** Writes the clipboard as the user interface does: the internal marker and the text. */
    public static boolean copyText(long window, String text) throws Exception {
        return call(() -> Win32Display.openClipboard(window) && Win32Display.clearClipboard()
                && Win32Display.setClipboardToInternalFormat() != 0 && Win32Display.copyTextToClipboard(text)
                && Win32Display.closeClipboard());
    }

    /** Starts an outgoing drag on the event thread without waiting for its end. */
    public static void startDrag(long display, String text, String files) {
        Win32Display.asyncExecOnNativeEventThreadImpl(
                () -> Win32Display.startDragAndDrop(display, 0, text, files, false));
    }

    public static void showDialog(Win32FileDialog dialog, String title, boolean save, boolean overwritePrompt,
            boolean multiple, boolean pickFolders, String initialFolder, String fileName, String extension,
            String[] filters) throws Exception {
        run(() -> dialog.showNative(0, 0, title, save, overwritePrompt, multiple, pickFolders, initialFolder,
                fileName, extension, filters, new String[0]));
    }

    public static int systemMetrics(int index) throws Exception {
        return call(() -> Win32Display.GetSystemMetrics(index));
    }

    /** Creates a titled window with the OpenGL pixel format and swaps its buffers once; 0 when refused. */
    public static long createOpenGlWindowAndSwap(Win32TitledWindowHandle window) throws Exception {
        return call(() -> {
            long id = window.create(0, null, 0, 0, 64, 64, 0, false, true);
            boolean swapped = id != 0 && Win32.SwapBuffers(Win32.GetDC(id));
            Win32Display.callDwmFlush();
            return swapped ? id : 0;
        });
    }
}
