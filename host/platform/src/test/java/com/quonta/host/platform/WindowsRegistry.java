package com.quonta.host.platform;

public final class WindowsRegistry {
    static {
        System.loadLibrary("host-platform");
    }

    private WindowsRegistry() {
    }

    public static native String readRegistryStringValue(int rootKey, String subkey, String valueName);
}
