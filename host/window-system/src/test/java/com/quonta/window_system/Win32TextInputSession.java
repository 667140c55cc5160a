package com.quonta.window_system;

public class Win32TextInputSession {
    public void insertChar(char c) {
    }

    public void insertText(String text) {
    }

    public void setCompositionText(String text) {
    }

    public void setCompositionCursorPosition(int position) {
    }

    public void setCompositionReplaceRange(int start, int length) {
    }

    public void sendCompositionState() {
    }

    public void startComposition() {
    }

    public void endComposition() {
    }

    public void ignoreNextKeyUpEventForScanCode(int scanCode) {
    }

    public boolean shouldIgnoreKeyUpEventForScanCode(int scanCode) {
        return false;
    }

    public void conversionModeChanged() {
    }
}
