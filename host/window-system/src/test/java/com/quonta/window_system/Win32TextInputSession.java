package com.quonta.window_system;

/** Records the text-input callbacks; releases are ignored when asked to. */
public class Win32TextInputSession {
    private final StringBuilder log = new StringBuilder();
    public boolean ignoreReleases;

    public synchronized String peekLog() {
        return log.toString();
    }

    private synchronized void record(String line) {
        log.append(line).append('\n');
    }

    public void insertChar(char c) {
        record("insertChar " + c);
    }

    public void insertText(String text) {
        record("insertText " + text);
    }

    public void setCompositionText(String text) {
        record("compositionText " + text);
    }

    public void setCompositionCursorPosition(int position) {
        record("compositionCursor " + position);
    }

    public void setCompositionReplaceRange(int start, int length) {
        record("compositionRange " + start + " " + length);
    }

    public void sendCompositionState() {
        record("sendCompositionState");
    }

    public void startComposition() {
        record("startComposition");
    }

    public void endComposition() {
        record("endComposition");
    }

    public void ignoreNextKeyUpEventForScanCode(int scanCode) {
        record("ignoreNextKeyUp " + scanCode);
    }

    public boolean shouldIgnoreKeyUpEventForScanCode(int scanCode) {
        record("shouldIgnoreKeyUp " + scanCode);
        return ignoreReleases;
    }

    public void conversionModeChanged() {
        record("conversionModeChanged");
    }
}
