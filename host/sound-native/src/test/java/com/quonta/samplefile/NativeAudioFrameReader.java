package com.quonta.samplefile;

import java.io.IOException;

public final class NativeAudioFrameReader {
    static {
        System.loadLibrary("sound-native");
    }

    private NativeAudioFrameReader() {
    }

    public static native boolean supportsSeek(long reader);

    public static native void close(long reader);

    public static native long getFrameCount(long reader);

    public static native int getChannelCount(long reader);

    public static native int getSampleRate(long reader);

    public static native void readRequiredInterleavedFloatFrames(long reader, float[] buffer, int offset, int frames)
            throws IOException;

    public static native int readAsManyInterleavedFloatFramesAsPossible(long reader, float[] buffer, int offset,
            int frames) throws IOException;

    public static native int readSomeInterleavedFloatFrames(long reader, float[] buffer, int offset, int frames)
            throws IOException;

    public static native void readRequiredInterleaved16BitFrames(long reader, short[] buffer, int offset, int frames,
            int bits) throws IOException;

    public static native int readAsManyInterleaved16BitFramesAsPossible(long reader, short[] buffer, int offset,
            int frames, int bits) throws IOException;

    public static native int readSomeInterleaved16BitFrames(long reader, short[] buffer, int offset, int frames,
            int bits) throws IOException;

    public static native void seekToFrame(long reader, long frame) throws IOException;

    public static native boolean isBeingRecorded(long reader);

    public static native String getArtist(long reader);

    public static native String getAlbum(long reader);

    public static native int getTrackNumber(long reader);
}
