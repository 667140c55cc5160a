package com.quonta.graphics;

public final class TextExtents {
    public final double xBearing;
    public final double yBearing;
    public final double width;
    public final double height;
    public final double xAdvance;
    public final double yAdvance;

    public TextExtents(double xBearing, double yBearing, double width, double height, double xAdvance,
            double yAdvance) {
        this.xBearing = xBearing;
        this.yBearing = yBearing;
        this.width = width;
        this.height = height;
        this.xAdvance = xAdvance;
        this.yAdvance = yAdvance;
    }
}
