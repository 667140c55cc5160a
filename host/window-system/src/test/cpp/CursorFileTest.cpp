/*
 * Assembles small cursor files byte by byte and compares what readCursorFile makes of them with
 * hand-computed pixels. The helpers nest: bitmapHeader starts an image, monochrome completes one,
 * and cursorFile wraps any image, bitmap or PNG, in a one-entry directory. The refusal test then
 * damages such files in one place at a time.
 */
#include "host/windowsystem/CursorFile.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace host::windowsystem {
namespace {

using Bytes = std::vector<uint8_t>;

// Least significant byte first, as the format stores numbers: 22 becomes 16 00 00 00 in hex.
void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// A cursor file with one entry holding `resource`, hot spot (hx, hy).
Bytes cursorFile(const Bytes& resource, uint8_t side, uint16_t hx, uint16_t hy)
{
    // Six bytes of directory (type 2, one entry), then the entry: sides, two zero bytes, and the
    // hot spot as two 16-bit values of which only the low byte is filled, so hx and hy must stay
    // below 256.
    Bytes b = {0, 0, 2, 0, 1, 0, side, side, 0, 0, static_cast<uint8_t>(hx), 0, static_cast<uint8_t>(hy), 0};
    put32(b, static_cast<uint32_t>(resource.size()));
    // The image starts right after the 6-byte directory and its 16-byte entry.
    put32(b, 22);
    b.insert(b.end(), resource.begin(), resource.end());
    return b;
}

// A bitmap header of `width` × `height` (stored doubled) at `bits` per pixel.
Bytes bitmapHeader(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0)
{
    Bytes b;
    put32(b, 40);
    put32(b, static_cast<uint32_t>(width));
    // The stored height counts the colour rows and the mask rows together, so 2 is written as 4.
    put32(b, static_cast<uint32_t>(height * 2));
    b.insert(b.end(), {1, 0, static_cast<uint8_t>(bits), 0});
    put32(b, compression);
    // The 20 bytes written so far are padded with zeros to the 40 the header declares.
    b.resize(40, 0);
    return b;
}

// 2 × 2 at 1 bit per pixel, palette black and white. Top row: white, black
// under the mask bit (transparent); bottom row: black, white under the mask
// bit (would invert the screen: drawn opaque black).
Bytes monochrome()
{
    Bytes r = bitmapHeader(2, 2, 1);
    r.insert(r.end(), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0});
    // Each row is padded to four bytes and the highest bit is the leftmost pixel: 0x40 is black,
    // white and 0x80 is white, black.
    r.insert(r.end(), {0x40, 0, 0, 0, 0x80, 0, 0, 0}); // colour rows, bottom-up
    r.insert(r.end(), {0x40, 0, 0, 0, 0x40, 0, 0, 0}); // mask rows, bottom-up
    return r;
}

TEST(CursorFileTest, ReadsBitmapsWithTheirMaskAndHotSpot)
{
    const Bytes file = cursorFile(monochrome(), 2, 1, 1);
    const std::optional<CursorImage> image = readCursorFile(file.data(), file.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->hotX, 1);
    EXPECT_EQ(image->hotY, 1);
    EXPECT_EQ(image->pixels, (std::vector<uint32_t>{0xFFFFFFFF, 0x00000000, 0xFF000000, 0xFF000000}));

    // 32 bits with alpha: the alpha counts (premultiplied), the mask does not.
    Bytes argb = bitmapHeader(1, 1, 32);
    // Bytes are in blue, green, red, alpha order. Premultiplied, blue becomes 255 × 128 / 255 =
    // 128, hence 0x80000080.
    argb.insert(argb.end(), {0xFF, 0, 0, 0x80}); // blue at half alpha
    argb.insert(argb.end(), {0x80, 0, 0, 0});
    const Bytes file32 = cursorFile(argb, 1, 0, 0);
    const std::optional<CursorImage> image32 = readCursorFile(file32.data(), file32.size());
    ASSERT_TRUE(image32);
    EXPECT_EQ(image32->pixels, (std::vector<uint32_t>{0x80000080}));
}

// Cairo may deliver the PNG in several pieces, so each is added to the end of the Bytes passed as
// closure.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<Bytes*>(closure)->insert(static_cast<Bytes*>(closure)->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

TEST(CursorFileTest, ReadsPngEntries)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0, 1, 0, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    Bytes png;
    cairo_surface_write_to_png_stream(surface, &append, &png);
    cairo_surface_destroy(surface);
    // The hot spot (9, 9) lies outside the 3 × 2 image on purpose.
    const Bytes file = cursorFile(png, 3, 9, 9);
    const std::optional<CursorImage> image = readCursorFile(file.data(), file.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->hotX, 2); // clamped into the image
    EXPECT_EQ(image->pixels[5], 0xFF00FF00u);
}

TEST(CursorFileTest, RefusesMalformedFiles)
{
    const Bytes good = cursorFile(monochrome(), 2, 0, 0);
    // Works on a copy, so each case differs from the good file in one byte. Offset 2 holds the
    // type, 4 the entry count and 18 the low byte of the image offset: 0xF0 points to 240 in a
    // file of 86 bytes.
    auto changed = [&](std::size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    Bytes truncated = good;
    // Cuts into the two 4-byte mask rows, while the entry still states the full size.
    truncated.resize(good.size() - 5);
    Bytes noMask24 = bitmapHeader(1, 1, 24);
    // One 3-byte pixel padded to a 4-byte row. The entry's size agrees with the data, so only the
    // absent mask row is wrong.
    noMask24.insert(noMask24.end(), {1, 2, 3, 0});
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"an icon, not a cursor", changed(2, 1)},
        {"no entries", changed(4, 0)},
        {"entry beyond the end", changed(18, 0xF0)},
        {"truncated mask", truncated},
        {"width 0", cursorFile(bitmapHeader(0, 2, 1), 2, 0, 0)},
        {"width 300", cursorFile(bitmapHeader(300, 2, 32), 2, 0, 0)},
        {"compressed", cursorFile(bitmapHeader(2, 2, 8, 1), 2, 0, 0)},
        {"16 bits", cursorFile(bitmapHeader(2, 2, 16), 2, 0, 0)},
        {"24 bits without mask", cursorFile(noMask24, 1, 0, 0)},
        {"broken PNG", cursorFile({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0}, 1, 0, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(readCursorFile(c.bytes.data(), c.bytes.size())) << c.what;
    }
}

} // namespace
} // namespace host::windowsystem
