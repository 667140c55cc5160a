package com.quonta.host.platform;

public final class NativeSearchTerm {
    static {
        System.loadLibrary("host-platform");
    }

    private NativeSearchTerm() {
    }

    public static native long create(String term, String caseFormA, String caseFormB);

    public static native void dispose(long handle);

    public static native boolean isContainedIn(long handle, long text, int length);

    public static native boolean isContainedInIgnoreCase(long handle, long text, int length);

    public static native boolean isContainedAsWordIn(long handle, long text, int length);
}
