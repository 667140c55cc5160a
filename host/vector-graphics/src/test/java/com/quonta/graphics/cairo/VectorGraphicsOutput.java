package com.quonta.graphics.cairo;

public final class VectorGraphicsOutput {
    static {
        System.loadLibrary("vector-graphics");
    }

    private VectorGraphicsOutput() {
    }

    public static native void init();
    public static native long create(long surface);
    public static native void dispose(long cr);
    public static native void save(long cr);
    public static native void restore(long cr);
    public static native void translate(long cr, double x, double y);
    public static native void scale(long cr, double x, double y);
    public static native void rotate(long cr, double angle);
    public static native void setColor(long cr, long pattern);
    public static native void setColor(long cr, double red, double green, double blue, double alpha);
    public static native void setSourceSurface(long cr, long surface, double x, double y);
    public static native void setImageFilter(long cr, int filter);
    public static native void setOperator(long cr, int value);
    public static native void setAntialiasMode(long cr, int value);
    public static native void setFillRule(long cr, int value);
    public static native void setLineCap(long cr, int value);
    public static native void setLineJoin(long cr, int value);
    public static native void setLineWidth(long cr, double value);
    public static native void setMiterLimit(long cr, double value);
    public static native void setTolerance(long cr, double value);
    public static native void setDash(long cr, double[] dashes, double offset);
    public static native void newPath(long cr);
    public static native void newSubPath(long cr);
    public static native void closePath(long cr);
    public static native void moveTo(long cr, double x, double y);
    public static native void lineTo(long cr, double x, double y);
    public static native void relMoveTo(long cr, double x, double y);
    public static native void relLineTo(long cr, double x, double y);
    public static native void curveTo(long cr, double x1, double y1, double x2, double y2, double x3, double y3);
    public static native void relCurveTo(long cr, double x1, double y1, double x2, double y2, double x3, double y3);
    public static native void arc(long cr, double cx, double cy, double radius, double angle1, double angle2);
    public static native void arcNegative(long cr, double cx, double cy, double radius, double angle1, double angle2);
    public static native void rectangle(long cr, double x, double y, double width, double height);
    public static native long copyPath(long cr);
    public static native long copyPathFlat(long cr);
    public static native void appendPath(long cr, long path);
    public static native void fill(long cr);
    public static native void fillPreserve(long cr);
    public static native void stroke(long cr);
    public static native void strokePreserve(long cr);
    public static native void paint(long cr);
    public static native void paintWithAlpha(long cr, double alpha);
    public static native void mask(long cr, long surface, double x, double y);
    public static native void clip(long cr);
    public static native void clipPreserve(long cr);
    public static native void resetClip(long cr);
    public static native void fillRectangle(long cr, double x, double y, double width, double height, double red,
            double green, double blue, double alpha);
    public static native boolean isInStroke(long cr, double x, double y);
    public static native boolean isInFill(long cr, double x, double y);
    public static native com.quonta.base.geom.DoubleRectangle getClipBounds(long cr);
    public static native com.quonta.base.geom.FloatRectangle getFloatClipBounds(long cr);
    public static native com.quonta.base.geom.DoubleRectangle getStrokeExtents(long cr);
    public static native com.quonta.base.geom.DoubleRectangle getFillExtents(long cr);
    public static native void convertPositionToSurfacePosition(long cr, com.quonta.base.geom.DoublePoint point);
    public static native void setFontFace(long cr, long face);
    public static native void setFontSize(long cr, double size);
    public static native void setScaledFont(long cr, long font);
    public static native com.quonta.graphics.FontExtents getFontExtents(long cr);
    public static native com.quonta.graphics.TextExtents getTextExtents(long cr, String text);
    public static native void showText(long cr, String text);
    public static native void drawText(long cr, String text, double x, double y, double red, double green,
            double blue, double alpha, int scale);
}
