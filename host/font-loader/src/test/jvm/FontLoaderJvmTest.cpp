/*
 * Exercises the FontLoader entry points from the Java side: each test calls init, then loads
 * through the Java class and receives faces as jlong handles. The handles are plain cairo
 * pointers, so the tests release them with cairo directly. Failures must arrive as 0, with a line
 * on standard error for bytes but not for paths.
 */
#include "support/JavaVm.h"

#include <cairo.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

using base::core::test::JavaClass;
using base::core::test::javaString;
using base::core::test::jniEnv;

class FontLoaderJvmTest : public base::core::test::JvmTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the first Java call. The init that follows repeats for
        // each test and keeps the process's first library.
        JvmTest::SetUp();
        loader.call("init", "()V");
    }
    jlong loadPath(std::u16string_view path) const
    {
        return loader.call<jlong>("loadFontFaceWithPath", "(Ljava/lang/String;)J", javaString(path));
    }
    jlong loadBytes(const std::vector<char>& bytes) const
    {
        jbyteArray array = jniEnv()->NewByteArray(static_cast<jsize>(bytes.size()));
        jniEnv()->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                                     reinterpret_cast<const jbyte*>(bytes.data()));
        return loader.call<jlong>("loadFontFaceWithData", "([B)J", array);
    }
    // Gives up the one reference a load handed out, so call it once per handle. A 0 handle does
    // nothing, as cairo ignores null.
    static void destroy(jlong face) { cairo_font_face_destroy(reinterpret_cast<cairo_font_face_t*>(face)); }

    JavaClass loader{"com/quonta/graphics/cairo/freetype/FontLoader"};
};

TEST_F(FontLoaderJvmTest, LoadsByPathAndByBytes)
{
    jlong first = loadPath(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    jlong second = loadPath(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    jlong fromBytes = loadBytes({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    // The same path twice still gives two separate faces, hence two destroys.
    EXPECT_NE(first, second);
    EXPECT_NE(fromBytes, 0);
    destroy(first);
    destroy(second);
    destroy(fromBytes);
}

TEST_F(FontLoaderJvmTest, RefusesNonFontsAsTheJavaSideExpects)
{
    // Each load has its own capture, so the output can be tied to the call that wrote it.
    testing::internal::CaptureStderr();
    jlong fromPath = loadPath(u"/etc/hostname");
    std::string pathOutput = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    jlong fromBytes = loadBytes(std::vector<char>(100, 'x'));
    std::string bytesOutput = testing::internal::GetCapturedStderr();

    EXPECT_EQ(fromPath, 0);
    EXPECT_EQ(pathOutput, "");
    EXPECT_EQ(fromBytes, 0);
    EXPECT_EQ(bytesOutput, "Could not create font face from data.\n");
}

} // namespace
