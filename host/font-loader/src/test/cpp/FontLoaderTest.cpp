/*
 * Checks the loader against real FreeType and cairo: which inputs open, who owns the faces and
 * their bytes, and what repeated init and parallel loads do. One test runs in a program of its own
 * because it needs the state before init(); the others share a fixture that makes the library
 * first. Each successful load hands the test one reference, which it must destroy. The tests need
 * the DejaVu font at its fixed system path.
 */
#include "host/fontloader/FontLoader.h"

#include "support/FreshProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace host::fontloader {
namespace {

const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A file that cannot be opened gives an empty vector, not an error.
std::vector<char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The library is made once for the process: before that only in a program
// of its own.
TEST(FontLoaderBeforeInit, LoadsNothingWithoutALibrary)
{
    // Path and bytes are those of a real font, so the missing library is what makes both loads
    // answer null.
    base::core::test::inAFreshProgram([] {
        std::vector<char> bytes = readFile(dejaVu);
        EXPECT_EQ(loadFromPath(dejaVu), nullptr);
        EXPECT_EQ(loadFromData(bytes.data(), bytes.size()), nullptr);
    });
}

class FontLoaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Suite setup can run more than once in a process, for instance when tests are repeated;
        // the flag keeps init() to one call. The lambda returns void, as ASSERT_TRUE requires.
        static std::once_flag once;
        std::call_once(once, [] { ASSERT_TRUE(init()); });
    }
};

TEST_F(FontLoaderTest, OpensFontsByPathAndByBytesAndRefusesOthers)
{
    base::core::test::TempDir dir;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load below.
    std::ofstream(dir.file("text.ttf")) << "not a font at all";
    // The name holds a two-byte and a three-byte UTF-8 character, written as escapes so that the
    // source file's encoding does not matter.
    std::filesystem::copy_file(dejaVu, dir.file("Schrift-\xc3\xa4\xe2\x82\xac.ttf"));
    std::vector<char> font = readFile(dejaVu);
    std::vector<char> text(64, 'x');

    struct Case {
        const char* what;
        cairo_font_face_t* face;
        bool opens;
    };
    // All loads run while this array is built, before the first check. The "no bytes" row may pass
    // null because the loader copies nothing for length 0 and leaves the refusal to FreeType.
    const Case cases[] = {
        {"DejaVu by path", loadFromPath(dejaVu), true},
        {"non-ASCII path", loadFromPath(dir.file("Schrift-\xc3\xa4\xe2\x82\xac.ttf")), true},
        {"missing file", loadFromPath(dir.file("missing.ttf")), false},
        {"text file", loadFromPath(dir.file("text.ttf")), false},
        {"DejaVu bytes", loadFromData(font.data(), font.size()), true},
        {"text bytes", loadFromData(text.data(), text.size()), false},
        {"no bytes", loadFromData(nullptr, 0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.face != nullptr, c.opens) << c.what;
        if (c.face != nullptr) {
            EXPECT_EQ(cairo_font_face_status(c.face), CAIRO_STATUS_SUCCESS) << c.what;
            EXPECT_EQ(cairo_font_face_get_type(c.face), CAIRO_FONT_TYPE_FT) << c.what;
            cairo_font_face_destroy(c.face);
        }
    }
}

// A second init keeps the library (it leaked the first one under the leak
// checker before) and the faces made in it.
TEST_F(FontLoaderTest, InitAgainKeepsTheLibraryAndItsFaces)
{
    cairo_font_face_t* before = loadFromPath(dejaVu);
    ASSERT_NE(before, nullptr);
    // Succeeds through the early return for an existing library; `before` still belongs to that
    // library.
    EXPECT_TRUE(init());
    cairo_font_face_t* after = loadFromPath(dejaVu);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(cairo_font_face_status(before), CAIRO_STATUS_SUCCESS);
    cairo_font_face_destroy(before);
    cairo_font_face_destroy(after);
}

TEST_F(FontLoaderTest, OneFileTwiceGivesTwoFaces)
{
    cairo_font_face_t* first = loadFromPath(dejaVu);
    cairo_font_face_t* second = loadFromPath(dejaVu);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each load opens its own FreeType face, so nothing is shared by path and each result needs
    // its own destroy.
    EXPECT_NE(first, second);
    cairo_font_face_destroy(first);
    cairo_font_face_destroy(second);
}

// A face made from bytes reads its own copy: the caller's buffer may go at once.
TEST_F(FontLoaderTest, FaceFromBytesOutlivesTheCallersBuffer)
{
    // Held by pointer so that the buffer can be freed while the face lives on.
    auto bytes = std::make_unique<std::vector<char>>(readFile(dejaVu));
    cairo_font_face_t* face = loadFromData(bytes->data(), bytes->size());
    ASSERT_NE(face, nullptr);
    // Zeroing before freeing makes a face that still read this memory fail, where intact leftovers
    // could hide the mistake.
    std::fill(bytes->begin(), bytes->end(), 0);
    bytes.reset();

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 64, 32);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, 20);
    cairo_move_to(cr, 2, 24);
    // Drawing makes FreeType read glyph outlines, and so the font bytes, after the caller's buffer
    // is gone.
    cairo_show_text(cr, "Ag");
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    // Pending drawing must reach the image before its memory is read directly.
    cairo_surface_flush(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    int inked = 0;
    // A8 holds one byte per pixel and a new surface starts at 0, so a non-zero byte is ink. Stride
    // times height covers whole rows, at least 64 * 32 = 2048 bytes.
    for (int i = 0; i < cairo_image_surface_get_stride(surface) * 32; ++i) {
        inked += pixels[i] != 0;
    }
    EXPECT_GT(inked, 20);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(face);
}

// FreeType opens and closes faces of one library under one lock: eight
// threads loading and destroying faces at once stay clean under the sanitizers.
TEST_F(FontLoaderTest, ThreadsLoadAndDestroyFacesConcurrently)
{
    const std::vector<char> font = readFile(dejaVu);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // `t` is copied because the loop changes it while threads start; the font and the counter
        // are shared by reference, the font for reading only.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                cairo_font_face_t* face =
                    (i + t) % 2 == 0 ? loadFromPath(dejaVu) : loadFromData(font.data(), font.size());
                if (face == nullptr) {
                    ++failures;
                    continue;
                }
                cairo_font_face_destroy(face);
            }
        });
    }
    // Joining comes before the count is read and before the locals the threads refer to are
    // destroyed.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace host::fontloader
