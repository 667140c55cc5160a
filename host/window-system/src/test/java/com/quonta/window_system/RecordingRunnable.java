package com.quonta.window_system;

/** A runnable for the tests: appends its number to a shared log, or throws. */
public final class RecordingRunnable implements Runnable {
    private static final StringBuilder LOG = new StringBuilder();
    private final int number;

    public RecordingRunnable(int number) {
        this.number = number;
    }

    public static synchronized String takeLog() {
        String text = LOG.toString();
        LOG.setLength(0);
        return text;
    }

    private static synchronized void append(String text) {
        LOG.append(text);
    }

    @Override
    public void run() {
        if (number < 0) {
            throw new IllegalStateException("runnable " + number);
        }
        append(number + " ");
    }
}
