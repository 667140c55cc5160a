/*
 * Checks what reaches the screen when Java code paints into pixel memory or straight onto a
 * window. A test makes a window through calls on the event thread, has coloured rectangles painted
 * and copied to it, then reads the window back over the second X connection and compares single
 * pixels. Waiting for a logged callback before reading matters, because the window's events arrive
 * on another thread. Pictures of the content are written first, so that a failed comparison can
 * name one.
 */
#include "WindowSystemJvm.h"
#include "support/KeptOnFailureDir.h"

#include <X11/Xutil.h>
#include <cairo.h>

#include <string>
#include <vector>

namespace host::windowsystem::test {
namespace {

constexpr const char* TITLED = "com/quonta/window_system/Win32TitledWindowHandle";

class SurfacesJvmTest : public WindowSystemJvmTest {
protected:
    void SetUp() override
    {
        // The base set-up makes the Java display object that startDisplay uses, so it has to come
        // first. GTEST_SKIP returns from SetUp, so the init call below runs only with a working
        // display.
        WindowSystemJvmTest::SetUp();
        if (!startDisplay()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        output.call("init", "()V");
    }

    // What createPixels got from Java: element 0 of the array is the bitmap handle, element 1 the
    // address of its pixels. Both stay zero when Java returned no array, which the tests catch by
    // asserting on the address.
    struct Pixels {
        jlong bitmap = 0;
        void* address = nullptr;
    };
    Pixels createPixels(jlong window, jint width, jint height)
    {
        auto array = static_cast<jlongArray>(onEventThread.call<jobject>("createPixels", "(JII)[J", window, width, height));
        if (array == nullptr) {
            return {};
        }
        jlong values[2];
        jniEnv()->GetLongArrayRegion(array, 0, 2, values);
        return {values[0], reinterpret_cast<void*>(static_cast<intptr_t>(values[1]))};
    }
    // Paints rectangles of colour into the pixels through vector-graphics, as
    // the user interface does.
    void paint(const Pixels& pixels, jint width, jint height,
               std::initializer_list<std::array<double, 8>> rectangles)
    {
        // Four bytes per pixel without padding: a width of 200 gives a stride of 800 bytes.
        const jlong surface = bitmapSurface.call<jlong>("createForAddress", "(JIIII)J",
                                                        static_cast<jlong>(reinterpret_cast<intptr_t>(pixels.address)),
                                                        width, height, width * 4, CAIRO_FORMAT_ARGB32);
        const jlong cr = output.call<jlong>("create", "(J)J", surface);
        // SOURCE replaces the colour and the alpha underneath instead of blending, so a
        // half-transparent or wholly transparent rectangle is stored as given.
        output.call("setOperator", "(JI)V", cr, static_cast<jint>(CAIRO_OPERATOR_SOURCE));
        // Each rectangle is x, y, width, height, then red, green, blue and alpha from 0 to 1.
        // Later ones cover earlier ones.
        for (const auto& r : rectangles) {
            output.call("fillRectangle", "(JDDDDDDDD)V", cr, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
        }
        output.call("dispose", "(J)V", cr);
        // Cairo may hold drawing back until a flush, so this comes before anything else reads the
        // pixel memory and while the surface still exists.
        cairoSurface.call("flush", "(J)V", surface);
        cairoSurface.call("dispose", "(J)V", surface);
    }
    void blit(const Pixels& pixels, jlong window, std::vector<jint> rectangles)
    {
        // The list is flat, four numbers to a rectangle, and is passed on as it is, even when its
        // length is no multiple of four.
        jintArray array = jniEnv()->NewIntArray(static_cast<jsize>(rectangles.size()));
        jniEnv()->SetIntArrayRegion(array, 0, static_cast<jsize>(rectangles.size()), rectangles.data());
        onEventThread.call("blit", "(JJ[I)V", pixels.bitmap, window, array);
    }
    // The window's content as the server has it, one 32-bit word per pixel.
    std::vector<uint32_t> windowPixels(jlong window, int width, int height)
    {
        // XGetImage needs a viewable window, hence the callers' wait for an exposure first.
        XImage* image = XGetImage(user, static_cast<Window>(window), 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        std::vector<uint32_t> result;
        if (image == nullptr) {
            ADD_FAILURE() << "XGetImage failed";
            return result;
        }
        // Row by row, so pixel (x, y) is at y * width + x: (30, 20) in a window 200 wide is
        // element 4030.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                result.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)));
            }
        }
        XDestroyImage(image);
        return result;
    }
    // Saved for a look when the test fails; returns the picture's path.
    std::string savePng(const std::vector<uint32_t>& pixels, int width, int height, const char* name, bool alpha)
        const
    {
        const std::string path = pictures.file(name);
        // Cairo wants writable memory and does not take it over, so the copy is declared before
        // the surface and outlives it.
        std::vector<uint32_t> copy = pixels;
        // RGB24 ignores the top byte of a word, while ARGB32 reads it as alpha with the colours
        // already multiplied by it.
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(copy.data()), alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width,
            height, width * 4);
        cairo_surface_write_to_png(surface, path.c_str());
        cairo_surface_destroy(surface);
        return path;
    }

    JavaClass output{"com/quonta/graphics/cairo/VectorGraphicsOutput"};
    JavaClass bitmapSurface{"com/quonta/graphics/cairo/CairoBitmapSurface"};
    JavaClass cairoSurface{"com/quonta/graphics/cairo/CairoSurface"};
    base::core::test::KeptOnFailureDir pictures;
};

TEST_F(SurfacesJvmTest, PixelsPaintedThroughVectorGraphicsReachTheWindowByRectangle)
{
    jobject window = newObject(TITLED);
    const jlong id = shownTitledWindow(window, 0, 0, 200, 100);
    const Pixels pixels = createPixels(id, 200, 100);
    ASSERT_NE(pixels.address, nullptr);
    // Blue everywhere, red from (20, 10) up to (80, 50), green from (120, 50) up to (170, 80).
    paint(pixels, 200, 100, {{0, 0, 200, 100, 0, 0, 1, 1}, {20, 10, 60, 40, 1, 0, 0, 1}, {120, 50, 50, 30, 0, 1, 0, 1}});
    blit(pixels, id, {0, 0, 200, 100});
    std::vector<uint32_t> shown = windowPixels(id, 200, 100);
    const std::string png = savePng(shown, 200, 100, "blit.png", false);
    // The top byte is masked off because only the colour counts here; (5, 5) lies outside both
    // smaller rectangles.
    EXPECT_EQ(shown[5 * 200 + 5] & 0xFFFFFF, 0x0000FFu) << "see " << png;
    EXPECT_EQ(shown[20 * 200 + 30] & 0xFFFFFF, 0xFF0000u) << "see " << png;
    EXPECT_EQ(shown[60 * 200 + 130] & 0xFFFFFF, 0x00FF00u) << "see " << png;

    // Only whole quadruples are copied, each clipped to the pixels and the
    // window: the top-left corner and the part of the last rectangle inside.
    paint(pixels, 200, 100, {{0, 0, 200, 100, 1, 1, 1, 1}});
    // The second rectangle is cut from 50 x 50 to the 10 x 5 pixels from (190, 95) to the corner.
    // The trailing -5, -5 is half a quadruple and must have no effect.
    blit(pixels, id, {0, 0, 10, 10, 190, 95, 50, 50, -5, -5});
    shown = windowPixels(id, 200, 100);
    EXPECT_EQ(shown[5 * 200 + 5] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(shown[99 * 200 + 199] & 0xFFFFFF, 0xFFFFFFu);
    // One row above the second rectangle: still the blue of the first blit, though the pixels in
    // memory are white by now.
    EXPECT_EQ(shown[94 * 200 + 199] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(shown[20 * 200 + 30] & 0xFFFFFF, 0xFF0000u);
    EXPECT_TRUE(onEventThread.call<jboolean>("releasePixels", "(J)Z", pixels.bitmap));
}

TEST_F(SurfacesJvmTest, TheAlphaBlitReplacesAPopupsContentAtTheRegionsSize)
{
    jobject popup = newObject("com/quonta/window_system/Win32PopupWindowHandle");
    const jlong id = onEventThread.call<jlong>(
        "createPopup", "(Lcom/quonta/window_system/Win32PopupWindowHandle;IIII)J", popup, 300, 300, 100, 50);
    // Shown without activation, so the exposure is the callback to wait for.
    onEventThread.call("show", "(JZ)V", id, JNI_FALSE);
    waitForLine(popup, "exposed 0 0 100 50");
    const Pixels pixels = createPixels(id, 100, 50);
    ASSERT_NE(pixels.address, nullptr);
    paint(pixels, 100, 50, {{0, 0, 100, 50, 0, 0, 0, 0}, {10, 10, 60, 30, 1, 0, 0, 0.5}});
    // Takes the 60 x 30 region at (10, 10), exactly the half-red rectangle, and the popup shrinks
    // from 100 x 50 to that size.
    onEventThread.call("blitWithAlpha", "(JJIIII)V", pixels.bitmap, id, 10, 10, 60, 30);
    waitForLine(popup, "resized 60 30");
    const std::vector<uint32_t> shown = windowPixels(id, 60, 30);
    const std::string png = savePng(shown, 60, 30, "alpha-blit.png", true);
    EXPECT_EQ(shown[0], 0x80800000u) << "see " << png; // premultiplied half red, alpha kept
    // The last pixel, (59, 29): together with the first it shows that the region was taken without
    // an offset.
    EXPECT_EQ(shown[29 * 60 + 59], 0x80800000u) << "see " << png;
    onEventThread.call<jboolean>("releasePixels", "(J)Z", pixels.bitmap);
}

TEST_F(SurfacesJvmTest, CairoSurfacesOnAWindowAndFontFacesByName)
{
    jobject window = newObject(TITLED);
    const jlong id = shownTitledWindow(window, 0, 0, 50, 50);
    jobject surface = newObject("com/quonta/window_system/Win32CairoSurface");
    onEventThread.call("paintThroughCairoSurface", "(Lcom/quonta/window_system/Win32CairoSurface;J)V", surface, id);
    JNIEnv* env = jniEnv();
    jclass cls = env->GetObjectClass(surface);
    // The Java object's field must hold the id of the window that was painted.
    EXPECT_EQ(env->GetLongField(surface, env->GetFieldID(cls, "mDC", "J")), id);
    EXPECT_EQ(windowPixels(id, 50, 50)[25 * 50 + 25] & 0xFFFFFF, 0x00FF00u);

    const jlong face = JavaClass("com/quonta/window_system/Win32CairoFont")
                           .call<jlong>("create", "(Ljava/lang/String;)J", env->NewStringUTF("DejaVu Sans"));
    ASSERT_NE(face, 0);
    auto* cairoFace = reinterpret_cast<cairo_font_face_t*>(static_cast<intptr_t>(face));
    EXPECT_EQ(cairo_font_face_get_type(cairoFace), CAIRO_FONT_TYPE_FT);
    // The face came back as a raw pointer in a jlong, and the test gives up that reference itself.
    cairo_font_face_destroy(cairoFace);
}

} // namespace
} // namespace host::windowsystem::test
