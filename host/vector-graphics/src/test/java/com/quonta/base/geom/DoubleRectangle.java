package com.quonta.base.geom;

public final class DoubleRectangle {
    public final double x;
    public final double y;
    public final double width;
    public final double height;

    public DoubleRectangle(double x, double y, double width, double height) {
        this.x = x;
        this.y = y;
        this.width = width;
        this.height = height;
    }
}
