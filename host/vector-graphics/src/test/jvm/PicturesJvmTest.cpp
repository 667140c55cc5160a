// Scenes drawn through the entry points onto image surfaces over test memory,
// saved as PNG in a temp folder and compared pixel by pixel with the pictures
// kept in the repository (drawn with Debian 12's cairo, FreeType and DejaVu
// fonts). The scenes without text are also drawn as PDF and SVG and rendered
// back by poppler and librsvg, which must come close to the image drawing.
// The folder stays for a look when a test fails; its path is in the message.

#include "VectorGraphicsJava.h"
#include "support/KeptOnFailureDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vectorgraphics::test {
namespace {

using base::core::test::takeJavaException;

// These are pixels for the image surfaces and points for PDF and SVG. The converters run at 72
// dots per inch, where a point is a pixel, so both ways give 240 by 160.
constexpr int WIDTH = 240;
constexpr int HEIGHT = 160;
constexpr double PI = 3.14159265358979323846;

// The values reach Java as plain ints and equal those of cairo_line_cap_t and cairo_line_join_t.
enum Cap { BUTT = 0, ROUND = 1, SQUARE = 2 };
enum Join { MITER = 0, ROUND_JOIN = 1, BEVEL = 2 };

// A stroke or fill empties the path, so each group starts afresh, but width, cap, dash and clip
// carry over and must be set again where the next group would show them.
void shapes(const Java&, const Canvas& c)
{
    c.fillRectangle(0, 0, WIDTH, HEIGHT, 1, 1, 1, 1);
    // Dashed curve with round caps.
    c.colour(0.1, 0.2, 0.7, 1);
    c.setDouble("setLineWidth", 4);
    c.setInt("setLineCap", ROUND);
    // The offset of 3 starts the pattern inside the first dash, which is therefore 9 long. Round
    // caps add 2 at each end of a dash, leaving 2 of each gap of 6 visible.
    c.dash({12, 6}, 3);
    c.point("moveTo", 10, 20);
    c.curveTo(60, -10, 100, 60, 150, 20);
    c.point("relLineTo", 70, 0);
    c.op("stroke");
    // An empty array turns dashing off; without it the cap and join lines below would be dashed
    // too.
    c.dash({}, 0);
    // Caps.
    c.setDouble("setLineWidth", 10);
    const Cap caps[] = {BUTT, ROUND, SQUARE};
    // The lines lie at y 50, 70 and 90. Round and square caps reach 5, half the line width, beyond
    // x 20 and 70, while the butt cap stops there.
    for (int i = 0; i < 3; ++i) {
        c.setInt("setLineCap", caps[i]);
        c.point("moveTo", 20, 50 + 20 * i);
        c.point("lineTo", 70, 50 + 20 * i);
        c.op("stroke");
    }
    // Joins.
    c.colour(0.7, 0.1, 0.1, 1);
    c.setInt("setLineCap", BUTT);
    const Join joins[] = {MITER, ROUND_JOIN, BEVEL};
    // Each peak is about 28 degrees sharp, a miter ratio of about 4.1. That is below cairo's
    // default limit of 10, so the first one keeps its point instead of turning into a bevel.
    for (int i = 0; i < 3; ++i) {
        c.setInt("setLineJoin", joins[i]);
        c.point("moveTo", 90 + 22 * i, 100);
        c.point("relLineTo", 10, -40);
        c.point("relLineTo", 10, 40);
        c.op("stroke");
    }
    // Arcs, one clipped.
    c.colour(0.1, 0.6, 0.2, 0.8);
    // Angles grow clockwise on screen as y points down, so this covers three quarters, and
    // closePath adds the chord from the top back to the right.
    c.arc("arc", 200, 70, 25, 0, 1.5 * PI);
    c.op("closePath");
    c.op("fill");
    c.setDouble("setLineWidth", 3);
    // Going the negative way, cairo takes 1.5 PI as -0.5 PI, so the same two angles give just the
    // upper right quarter that the filled arc leaves out.
    c.arc("arcNegative", 200, 70, 32, 0, 1.5 * PI);
    c.op("stroke");
    c.rectangle(20, 120, 60, 30);
    c.op("clip");
    c.colour(0.9, 0.6, 0.1, 1);
    // The circle spans y 111 to 159 and the clip 120 to 150, so its top and bottom are cut off.
    // The clip has to be reset before the outline below, which reaches beyond it.
    c.arc("arc", 50, 135, 24, 0, 2 * PI);
    c.op("fill");
    c.op("resetClip");
    c.setDouble("setLineWidth", 1);
    // The half pixel offset lets a line of width 1 cover whole pixels, 20 to 21 for the left side,
    // instead of blurring over two.
    c.rectangle(20.5, 120.5, 60, 30);
    c.op("stroke");
}

void patterns(const Java& java, const Canvas& c)
{
    c.fillRectangle(0, 0, WIDTH, HEIGHT, 1, 1, 1, 1);
    // The axis runs from x 10 to 110, exactly the width of the rectangle filled with it, so both
    // end colours show. The blue end has half alpha and lets the white ground through.
    jlong linear = java.gradient.call<jlong>("createLinearGradientPattern", "(DDDD)J", 10.0, 0.0, 110.0, 0.0);
    java.gradient.call("addColorStopRGB", "(JDDDD)V", linear, 0.0, 1.0, 0.0, 0.0);
    java.gradient.call("addColorStopRGBA", "(JDDDDD)V", linear, 1.0, 0.0, 0.0, 1.0, 0.5);
    c.source(linear);
    c.rectangle(10, 10, 100, 40);
    c.op("fill");
    jlong radial =
        java.gradient.call<jlong>("createRadialGradientPattern", "(DDDDDD)J", 170.0, 30.0, 5.0, 180.0, 35.0, 40.0);
    java.gradient.call("addColorStopRGB", "(JDDDD)V", radial, 0.0, 1.0, 1.0, 0.0);
    java.gradient.call("addColorStopRGB", "(JDDDD)V", radial, 1.0, 0.0, 0.5, 0.0);
    c.source(radial);
    // The disc lies wholly within the gradient's outer circle: the centres are about 6 apart, and
    // 6 + 28 is less than 40.
    c.arc("arc", 175, 32, 28, 0, 2 * PI);
    c.op("fill");
    jlong mesh = java.mesh.call<jlong>("createMeshPattern", "()J");
    // The path gives three sides, and endPatch closes the fourth with a straight line back to (10,
    // 60). Corners count along the path: 0 is the start in red, 1 the end of the curve in green, 2
    // blue and 3 magenta.
    java.mesh.call("beginPatch", "(J)V", mesh);
    java.mesh.call("moveTo", "(JDD)V", mesh, 10.0, 60.0);
    java.mesh.call("curveTo", "(JDDDDDD)V", mesh, 40.0, 50.0, 70.0, 70.0, 110.0, 60.0);
    java.mesh.call("lineTo", "(JDD)V", mesh, 110.0, 100.0);
    java.mesh.call("lineTo", "(JDD)V", mesh, 10.0, 100.0);
    const double corners[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
    for (jint corner = 0; corner < 4; ++corner) {
        java.mesh.call("setCornerColor", "(JIDDDD)V", mesh, corner, corners[corner][0], corners[corner][1],
                       corners[corner][2], corners[corner][3]);
    }
    java.mesh.call("endPatch", "(J)V", mesh);
    c.source(mesh);
    // The rectangle starts above the patch; where the patch does not reach, the mesh is
    // transparent and the white stays.
    c.rectangle(10, 50, 100, 50);
    c.op("fill");
    for (jlong p : {linear, radial, mesh}) {
        java.pattern.call("dispose", "(J)V", p);
    }

    // A 4 x 4 checker magnified eight times, nearest and bilinear.
    std::vector<uint32_t> checker(16);
    for (int i = 0; i < 16; ++i) {
        // Row plus column decides the colour: i = 1 is row 0, column 1, odd and dark; i = 5 is row
        // 1, column 1, even and light.
        checker[i] = ((i / 4 + i % 4) % 2) != 0 ? 0xFF202080u : 0xFFE0E0F0u;
    }
    jlong small = java.surfaceForAddress(checker.data(), 4, 4, 16);
    const jint filters[] = {CAIRO_FILTER_NEAREST, CAIRO_FILTER_BILINEAR};
    for (int i = 0; i < 2; ++i) {
        c.op("save");
        // The translation comes before the scale so that it counts in unscaled units. The other
        // way round, 130 would become 1040 and the square would leave the picture.
        c.point("translate", 130 + 50 * i, 70);
        c.point("scale", 8, 8);
        c.sourceSurface(small, 0, 0);
        // In cairo a filter belongs to the source pattern, so it is chosen after the source has
        // been set.
        c.setInt("setImageFilter", filters[i]);
        c.rectangle(0, 0, 4, 4);
        c.op("fill");
        c.op("restore");
    }
    java.surface.call("dispose", "(J)V", small);

    // A mask: horizontal alpha ramp over a red band.
    std::vector<uint32_t> ramp(100 * 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 100; ++x) {
            // Only alpha matters to a mask, so the colour bits stay 0. The integer division gives
            // 0 at x = 0, 128 at x = 50 and 255 at x = 99.
            ramp[y * 100 + x] = static_cast<uint32_t>(x * 255 / 99) << 24;
        }
    }
    jlong maskSurface = java.surfaceForAddress(ramp.data(), 100, 20, 400);
    c.colour(0.8, 0, 0, 1);
    c.mask(maskSurface, 10, 120);
    java.surface.call("dispose", "(J)V", maskSurface);
}

void text(const Java& java, const Canvas& c)
{
    c.fillRectangle(0, 0, WIDTH, HEIGHT, 1, 1, 1, 1);
    jlong toy = java.system.call<jlong>("getToyFontFace", "()J");
    jlong dejaVu = java.dejaVuByPath();
    c.colour(0, 0, 0, 1);
    c.fontFace(toy);
    c.setDouble("setFontSize", 14);
    c.point("moveTo", 6, 20);
    // The accented letter and the euro sign take two and three bytes in UTF-8, so a wrong
    // conversion of non-ASCII text would show in the picture.
    c.showText(u"Toy font: Quonta \u00e9\u20ac");
    c.fontFace(dejaVu);
    c.point("moveTo", 6, 42);
    c.showText(u"DejaVu: Quonta \u00e9\u20ac");
    c.setDouble("setFontSize", 13);
    // drawText gets position, colour and scale as arguments, where showText relies on the current
    // point and colour set above.
    c.drawText(u"Subpixel text, scale 1", 6, 68, 0.1, 0.1, 0.4, 1, 1);
    c.drawText(u"Half alpha, scale 1", 6, 88, 0.6, 0, 0, 0.5, 1);
    c.drawText(u"Scale 2", 6, 130, 0, 0.3, 0, 1, 2);
    java.fontFace.call("destroyFont", "(J)V", toy);
    java.fontFace.call("destroyFont", "(J)V", dejaVu);
}

struct Scene {
    const char* name;
    std::function<void(const Java&, const Canvas&)> draw;
};
// GoogleTest finds this by argument-dependent lookup and prints the scene's name instead of the
// raw bytes of the struct.
void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

const Scene scenes[] = {{"shapes", shapes}, {"patterns", patterns}, {"text", text}};
// The scenes also drawn as PDF and SVG (text is left to the image surfaces:
// the subpixel path draws on images only).
const Scene vectorScenes[] = {scenes[0], scenes[1]};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // ARGB, unpremultiplied alpha ignored
};

// A file that cannot be read gives an empty image of width 0, which the callers' size checks then
// report.
Image readPng(const std::string& path)
{
    Image image;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        image.width = cairo_image_surface_get_width(surface);
        image.height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // The top byte of an RGB24 pixel is undefined in cairo, so it is set to 0xFF; otherwise
        // equal pictures could compare as different.
        const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < image.height; ++y) {
            // The stride counts bytes and may exceed width * 4, so each row is located from the
            // byte pointer.
            const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
            for (int x = 0; x < image.width; ++x) {
                image.pixels.push_back(opaque ? (row[x] | 0xFF000000u) : row[x]);
            }
        }
    }
    // cairo hands out an error surface rather than null on failure, so this is right in both
    // cases.
    cairo_surface_destroy(surface);
    return image;
}

class PicturesJvmTest : public base::core::test::JvmTest, public ::testing::WithParamInterface<Scene> {
protected:
    // Draws the scene on an image surface over test memory and saves it as PNG.
    std::string drawToPng() const
    {
        // The surface draws straight into this memory, which must stay alive until the dispose
        // below.
        std::vector<uint32_t> memory(WIDTH * HEIGHT, 0);
        jlong surface = java.surfaceForAddress(memory.data(), WIDTH, HEIGHT, WIDTH * 4);
        {
            // The inner scope disposes of the context before the surface is saved.
            Canvas canvas(java, surface);
            GetParam().draw(java, canvas);
        }
        const std::string png = outputFile(std::string(GetParam().name) + ".png");
        // A fatal assertion is not possible in a function that returns a value. If saving fails,
        // the caller still stops, at the width of the image it reads back.
        EXPECT_EQ(java.surface.call<jint>("saveToPng", "(JLjava/lang/String;)I", surface,
                                          javaString(u16(png.c_str()))),
                  CAIRO_STATUS_SUCCESS);
        java.surface.call("dispose", "(J)V", surface);
        return png;
    }
    std::string outputFile(const std::string& name) const { return pictures.file(name); }

    Java java;
    base::core::test::KeptOnFailureDir pictures;
};

TEST_P(PicturesJvmTest, MatchesTheExpectedPictureExactly)
{
    const Image drawn = readPng(drawToPng());
    const std::string expectedPath = std::string(QUONTA_TEST_EXPECTED_PICTURES) + "/" + GetParam().name + ".png";
    const Image expected = readPng(expectedPath);
    // Checked first, because a missing expected picture has no pixels to index in the loop below.
    ASSERT_EQ(expected.width, WIDTH) << "missing or wrong " << expectedPath;
    ASSERT_EQ(drawn.width, WIDTH);
    int differing = 0;
    for (std::size_t i = 0; i < drawn.pixels.size(); ++i) {
        differing += drawn.pixels[i] != expected.pixels[i];
    }
    EXPECT_EQ(differing, 0) << "see " << outputFile(std::string(GetParam().name) + ".png");
}

// Channels of two pictures differing by more than 48 in at most 2% of the
// pixels: rasterisers differ at edges, never in what is drawn where.
void expectClose(const Image& rendered, const Image& reference, const std::string& what)
{
    // A fatal failure leaves only this function, so the caller goes on to its next comparison.
    ASSERT_EQ(rendered.width, reference.width) << what;
    ASSERT_EQ(rendered.height, reference.height) << what;
    int far = 0;
    for (std::size_t i = 0; i < reference.pixels.size(); ++i) {
        int worst = 0;
        // Shifts 0, 8 and 16 pick blue, green and red; alpha is left out. The channel with the
        // largest difference decides for the pixel.
        for (int shift = 0; shift < 24; shift += 8) {
            const int a = (rendered.pixels[i] >> shift) & 0xFF;
            const int b = (reference.pixels[i] >> shift) & 0xFF;
            worst = std::max(worst, std::abs(a - b));
        }
        far += worst > 48;
    }
    // For 240 by 160 there are 38400 pixels, so up to 768 may be far off.
    EXPECT_LE(far, static_cast<int>(reference.pixels.size() * 0.02)) << what;
}

// A suite of its own lets the vector test be instantiated with fewer scenes than the image test.
class VectorPicturesJvmTest : public PicturesJvmTest {};

TEST_P(VectorPicturesJvmTest, PdfAndSvgRenderBackCloseToTheImage)
{
    const Image reference = readPng(drawToPng());
    const std::string base = outputFile(GetParam().name);
    // One row per format: the class that creates the surface, the file it writes and the command
    // that turns the file into a PNG. pdftoppm appends .png to the name by itself, while
    // rsvg-convert is given the full name and a white ground.
    const struct {
        const JavaClass& surfaceClass;
        std::string file;
        std::string render;
    } formats[] = {
        {java.pdf, base + ".pdf",
         std::string(QUONTA_TEST_PDFTOPPM) + " -png -r 72 -singlefile '" + base + ".pdf' '" + base + "-pdf'"},
        {java.svg, base + ".svg",
         std::string(QUONTA_TEST_RSVG_CONVERT) + " -d 72 -p 72 -b white -o '" + base + "-svg.png' '" + base + ".svg'"},
    };
    for (const auto& format : formats) {
        jlong surface = format.surfaceClass.call<jlong>("create", "(Ljava/lang/String;DD)J",
                                                        javaString(u16(format.file.c_str())), jdouble(WIDTH),
                                                        jdouble(HEIGHT));
        // Stops before drawing if the surface could not be created, with the exception's text in
        // the message.
        ASSERT_EQ(takeJavaException(), "");
        {
            Canvas canvas(java, surface);
            GetParam().draw(java, canvas);
        }
        java.surface.call("dispose", "(J)V", surface); // writes the file
        // The converter can run only after the dispose above; a missing tool or an unreadable file
        // gives a non-zero status.
        ASSERT_EQ(std::system(format.render.c_str()), 0) << format.render;
    }
    expectClose(readPng(base + "-pdf.png"), reference, "PDF, see " + base + "-pdf.png");
    expectClose(readPng(base + "-svg.png"), reference, "SVG, see " + base + "-svg.png");
}

// The last argument names each test after its scene, so that a failure shows /shapes instead of
// /0.
INSTANTIATE_TEST_SUITE_P(Scenes, PicturesJvmTest, ::testing::ValuesIn(scenes),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Scenes, VectorPicturesJvmTest, ::testing::ValuesIn(vectorScenes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vectorgraphics::test
