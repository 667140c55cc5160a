package com.quonta.fft;

public final class FFT {
    static {
        System.loadLibrary("sound-native");
    }

    private FFT() {
    }

    public static native void forward(float[] input, float[] output);

    public static native void backward(float[] input, float[] output);
}
