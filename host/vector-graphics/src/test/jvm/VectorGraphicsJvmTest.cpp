/*
 * Checks what the Java entry points return, throw and draw, using small image surfaces over memory
 * the tests can read. A test makes a surface over a pixel vector, drives it through a Canvas and
 * then looks at the pending Java exception, the returned object or the pixels themselves. Taking
 * an exception also clears it, so it has to happen after each call that may throw and before the
 * next one. Expected messages are built from cairo's own status texts rather than written out.
 */
#include "VectorGraphicsJava.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <fstream>
#include <iterator>
#include <vector>

namespace vectorgraphics::test {
namespace {

using base::core::test::takeJavaException;

// takeJavaException gives the class name, a colon and the message, or an empty string when nothing
// is pending; this is the part before cairo's status text.
const std::string cairoException = "com.quonta.graphics.cairo.CairoException: ";

class VectorGraphicsJvmTest : public base::core::test::JvmTest {
protected:
    // Opaque white, 64 by 32. A surface over all of it has a stride of 64 * 4 = 256 bytes.
    std::vector<uint32_t> pixels = std::vector<uint32_t>(64 * 32, 0xFFFFFFFFu);
    Java java;
};

TEST_F(VectorGraphicsJvmTest, StrideForWidthIsCairos)
{
    // Ten pixels of four bytes make 40. The format 99 below does not exist in cairo, which answers
    // -1 for it.
    EXPECT_EQ(java.bitmap.call<jint>("strideForWidthNative", "(II)I", jint(CAIRO_FORMAT_ARGB32), jint(10)), 40);
    EXPECT_EQ(java.bitmap.call<jint>("strideForWidthNative", "(II)I", jint(99), jint(10)), -1);
}

// Ten ARGB32 pixels need 40 bytes a row, so the 20 passed here are refused.
TEST_F(VectorGraphicsJvmTest, TooSmallStrideGivesTheErrorSurfaceAndCairoException)
{
    // The error surface is returned as well, but Java sees only the exception.
    java.surfaceForAddress(pixels.data(), 10, 10, 20);
    EXPECT_EQ(takeJavaException(), cairoException + cairo_status_to_string(CAIRO_STATUS_INVALID_STRIDE));
}

TEST_F(VectorGraphicsJvmTest, ContextInErrorThrowsOnEveryCheckedCall)
{
    jlong surface = java.surfaceForAddress(pixels.data(), 64, 32, 256);
    Canvas canvas(java, surface);
    // A restore without a save puts the context in error. In cairo such an error stays for the
    // life of the context, so the calls below meet the same status again.
    canvas.op("restore");
    const std::string expected = cairoException + cairo_status_to_string(CAIRO_STATUS_INVALID_RESTORE);
    EXPECT_EQ(takeJavaException(), expected);

    struct Case {
        const char* what;
        std::function<void()> call;
    };
    // Each case is a call that must throw because of the earlier error, although its own arguments
    // are fine.
    const Case checkedCalls[] = {
        {"save", [&] { canvas.op("save"); }},
        {"moveTo", [&] { canvas.point("moveTo", 1, 2); }},
        {"setLineWidth", [&] { canvas.setDouble("setLineWidth", 2); }},
        {"setDash", [&] { canvas.dash({1, 2}, 0); }},
        {"fill", [&] { canvas.op("fill"); }},
        {"fillRectangle", [&] { canvas.fillRectangle(0, 0, 4, 4, 1, 0, 0, 1); }},
        {"showText", [&] { canvas.showText(u"x"); }},
        {"drawText", [&] { canvas.drawText(u"x", 2, 20, 0, 0, 0, 1, 1); }},
        {"getFillExtents", [&] { canvas.fillExtents(); }},
    };
    for (const Case& c : checkedCalls) {
        c.call();
        // Taking the exception inside the loop matters: JNI allows hardly any calls while one is
        // pending, and a leftover would be credited to the next case.
        EXPECT_EQ(takeJavaException(), expected) << c.what;
    }
    // Unchecked calls leave the error for the next checked one.
    canvas.point("translate", 1, 1);
    EXPECT_EQ(takeJavaException(), "");
    // getFontExtents prints the exception and answers null with nothing pending.
    EXPECT_EQ(canvas.fontExtents(), nullptr);
    EXPECT_EQ(takeJavaException(), "");
    java.surface.call("dispose", "(J)V", surface);
}

// A null text throws NullPointerException in Java instead of ending the VM.
TEST_F(VectorGraphicsJvmTest, NullTextThrowsNullPointerException)
{
    jlong surface = java.surfaceForAddress(pixels.data(), 64, 32, 256);
    {
        Canvas canvas(java, surface);
        // A typed variable, so that the call passes a null jstring. The Canvas wrappers take a
        // string view and cannot express null, hence the direct calls through j.
        jstring none = nullptr;
        const std::string npe = "java.lang.NullPointerException: text";
        canvas.j.call("showText", "(JLjava/lang/String;)V", canvas.cr, none);
        EXPECT_EQ(takeJavaException(), npe) << "showText";
        canvas.j.call("drawText", "(JLjava/lang/String;DDDDDDI)V", canvas.cr, none, 2.0, 20.0, 0.0, 0.0, 0.0, 1.0,
                      jint(1));
        EXPECT_EQ(takeJavaException(), npe) << "drawText";
        // With the exception pending, the returned object is null as well.
        EXPECT_EQ(canvas.j.call<jobject>("getTextExtents", "(JLjava/lang/String;)Lcom/quonta/graphics/TextExtents;",
                                         canvas.cr, none),
                  nullptr);
        EXPECT_EQ(takeJavaException(), npe) << "getTextExtents";
    }
    java.surface.call("dispose", "(J)V", surface);
}

TEST_F(VectorGraphicsJvmTest, FilledRectangleAndItsExtents)
{
    jlong surface = java.surfaceForAddress(pixels.data(), 64, 32, 256);
    {
        Canvas canvas(java, surface);
        // Pixels 8 to 23 across and 4 to 11 down are covered whole, without soft edges, so the
        // loop below can expect exact values. Green 0.5 becomes 0x80.
        canvas.fillRectangle(8, 4, 16, 8, 1, 0.5, 0, 1);
        // This path is only measured, never filled, so it leaves no pixels. It reaches y 60 on a
        // surface 32 high, and the height of 40 shows that the extents are not cut to the surface.
        // An x of 10 rather than 8 shows that fillRectangle left nothing in the path.
        canvas.rectangle(10, 20, 30, 40);
        jobject extents = canvas.fillExtents();
        ASSERT_NE(extents, nullptr);
        EXPECT_EQ(field(extents, "x"), 10);
        EXPECT_EQ(field(extents, "y"), 20);
        EXPECT_EQ(field(extents, "width"), 30);
        EXPECT_EQ(field(extents, "height"), 40);
    }
    // cairo may hold back drawing until a flush, so the memory is read only after it.
    java.surface.call("flush", "(J)V", surface);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 8 && x < 24 && y >= 4 && y < 12;
            ASSERT_EQ(pixels[y * 64 + x], inside ? 0xFFFF8000u : 0xFFFFFFFFu) << x << "," << y;
        }
    }
    java.surface.call("dispose", "(J)V", surface);
}

// Java text reaches cairo as UTF-8 with U+FFFD for a NUL or a lone surrogate:
// such a text measures as the same text with U+FFFD written in.
TEST_F(VectorGraphicsJvmTest, NulAndLoneSurrogatesReachCairoAsReplacementCharacters)
{
    jlong surface = java.surfaceForAddress(pixels.data(), 64, 32, 256);
    Canvas canvas(java, surface);
    jlong face = java.dejaVuByPath();
    canvas.fontFace(face);
    canvas.setDouble("setFontSize", 20);
    // The advance width stands for the text that reached cairo, as the string itself cannot be
    // read back.
    auto advance = [&](std::u16string_view text) { return field(canvas.textExtents(text), "xAdvance"); };
    const double replaced = advance(u"a\uFFFDb");
    // If the replacement character had no width, a dropped character would look the same as a
    // replaced one and the loop would prove nothing.
    ASSERT_NE(replaced, advance(u"ab"));
    // The first text gives its length, as the NUL would otherwise end it after the a. The others
    // are split in two literals because b is a hex digit and would be read as part of the escape.
    const std::u16string cases[] = {std::u16string(u"a\0b", 3), u"a\xD800" u"b", u"a\xDC00" u"b"};
    for (const std::u16string& text : cases) {
        EXPECT_EQ(advance(text), replaced);
    }
    java.fontFace.call("destroyFont", "(J)V", face);
    java.surface.call("dispose", "(J)V", surface);
}

// A face by path and a face by bytes of the same file draw the same pixels.
TEST_F(VectorGraphicsJvmTest, DejaVuByPathAndByBytesDrawsIdenticalPixels)
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    jbyteArray array = jniEnv()->NewByteArray(static_cast<jsize>(bytes.size()));
    // The bytes are copied into the Java array, so the font data reaches the loader without a
    // path.
    jniEnv()->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
    const jlong faces[] = {java.dejaVuByPath(), java.fontLoader.call<jlong>("loadFontFaceWithData", "([B)J", array)};

    std::vector<uint32_t> drawn[2];
    for (int i = 0; i < 2; ++i) {
        // A handle of 0 means that no face was loaded.
        ASSERT_NE(faces[i], 0);
        // Opaque black ground, with a stride of 200 * 4 = 800 bytes below. Both rounds draw the
        // same white and yellow text, so only the face can make a difference.
        drawn[i].assign(200 * 40, 0xFF000000u);
        jlong surface = java.surfaceForAddress(drawn[i].data(), 200, 40, 800);
        {
            Canvas canvas(java, surface);
            canvas.fontFace(faces[i]);
            canvas.setDouble("setFontSize", 13);
            canvas.colour(1, 1, 1, 1);
            canvas.point("moveTo", 2, 15);
            canvas.showText(u"Quonta \u00e9\u20ac 0123");
            canvas.drawText(u"Quonta \u00e9\u20ac 0123", 2, 33, 1, 1, 0, 1, 1);
        }
        java.surface.call("dispose", "(J)V", surface);
        java.fontFace.call("destroyFont", "(J)V", faces[i]);
    }
    // Guards the comparison below, which two pictures without any text would pass as well.
    EXPECT_NE(drawn[0], std::vector<uint32_t>(200 * 40, 0xFF000000u));
    EXPECT_EQ(drawn[0], drawn[1]);
}

} // namespace
} // namespace vectorgraphics::test
