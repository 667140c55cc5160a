package com.quonta.windowing_system;

/** Records the screen callbacks as text lines. */
public class Display {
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

    public void beginScreenEditing() {
        record("beginScreenEditing");
    }

    public void addScreen(boolean primary, int x, int y, int width, int height, double effectiveDpi,
            double rawDpi, double scale) {
        record("addScreen " + primary + " " + x + " " + y + " " + width + " " + height + " " + effectiveDpi + " "
                + rawDpi + " " + scale);
    }

    public void endScreenEditing() {
        record("endScreenEditing");
    }
}
