package com.quonta.window_system;

/** Records how the dialog answered. */
public class Win32FileDialog {
    static {
        System.loadLibrary("window-system");
    }

    private final StringBuilder log = new StringBuilder();

    public synchronized String peekLog() {
        return log.toString();
    }

    private synchronized void record(String line) {
        log.append(line).append('\n');
    }

    public native void showNative(long ignored, long owner, String title, boolean save, boolean overwritePrompt,
            boolean multipleSelection, boolean pickFolders, String initialFolder, String fileName,
            String defaultExtension, String[] filters, String[] places);

    public void handleFileSelection(String[] paths) {
        record("selection " + String.join("|", paths));
    }

    public void handleCancel() {
        record("cancel");
    }
}
