/*
 * Turns the bytes of a Windows cursor file into one premultiplied ARGB image with its hot spot.
 * readCursorFile checks the directory, orders the usable entries from largest to smallest and
 * passes each resource to decodePng or decodeBitmap, chosen by its first eight bytes, until one
 * decodes. Both decoders return rows top-down without padding and leave the hot spot unset,
 * because it stands in the directory entry. No state is kept between calls, and failure is
 * reported as an empty optional.
 */
#include "host/windowsystem/CursorFile.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace host::windowsystem {
namespace {

// Both decoders refuse a larger side, which also keeps y * width + x well inside an int.
constexpr int MAX_SIDE = 256;
constexpr std::size_t MAX_ENTRIES = 64;

// Little-endian fields of a byte range whose bounds the caller checked.
uint32_t u16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
// Bytes are widened before the shift: p[3] << 24 on a plain int would overflow from 0x80 on.
uint32_t u32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t premultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    // Adding 127 rounds to nearest: c = 255 with a = 128 gives 32767 / 255 = 128. The result
    // cannot exceed a, so no channel spills into its neighbour.
    auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (scale(r) << 16) | (scale(g) << 8) | scale(b);
}

// Read state for cairo's PNG callback; position stays at or below size, so size - position cannot
// wrap.
struct Range {
    const uint8_t* data;
    std::size_t size;
    std::size_t position;
};

cairo_status_t readRange(void* closure, unsigned char* out, unsigned int length)
{
    auto* range = static_cast<Range*>(closure);
    // A request that goes past the end fails as a whole, with nothing copied and the position
    // unchanged.
    if (length > range->size - range->position) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(out, range->data + range->position, length);
    range->position += length;
    return CAIRO_STATUS_SUCCESS;
}

std::optional<CursorImage> decodePng(const uint8_t* data, std::size_t size)
{
    Range range{data, size, 0};
    // On failure cairo still returns a surface object, one in an error state, so the status is
    // tested rather than the pointer and the destroy below runs on every path.
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(&readRange, &range);
    std::optional<CursorImage> image;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        const int width = cairo_image_surface_get_width(surface);
        const int height = cairo_image_surface_get_height(surface);
        const cairo_format_t format = cairo_image_surface_get_format(surface);
        // Other cairo formats lay their pixels out differently, and the 32-bit reads below would
        // misinterpret them.
        if (width >= 1 && height >= 1 && width <= MAX_SIDE && height <= MAX_SIDE
            && (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
            // Cairo requires a flush before its pixel memory is read directly.
            cairo_surface_flush(surface);
            CursorImage result;
            result.width = width;
            result.height = height;
            result.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            const unsigned char* rows = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            for (int y = 0; y < height; ++y) {
                // The stride is in bytes and may exceed width * 4, so the row is found in bytes
                // before the cast.
                const auto* row = reinterpret_cast<const uint32_t*>(rows + static_cast<std::ptrdiff_t>(y) * stride);
                for (int x = 0; x < width; ++x) {
                    // ARGB32 is already premultiplied and is copied as it is; the top byte of
                    // RGB24 is undefined, so it is forced to opaque.
                    const uint32_t p = row[x];
                    result.pixels[static_cast<std::size_t>(y * width + x)] =
                        format == CAIRO_FORMAT_RGB24 ? (p | 0xFF000000u) : p;
                }
            }
            image = std::move(result);
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

std::optional<CursorImage> decodeBitmap(const uint8_t* data, std::size_t size)
{
    // The fixed fields read below lie within the first 40 bytes.
    if (size < 40) {
        return std::nullopt;
    }
    const uint32_t headerSize = u32(data);
    const auto width = static_cast<int32_t>(u32(data + 4));
    const auto doubledHeight = static_cast<int32_t>(u32(data + 8));
    const uint32_t bitCount = u16(data + 14);
    const uint32_t compression = u32(data + 16);
    const uint32_t coloursUsed = u32(data + 32);
    // The stored height counts the colour rows and the mask rows together, so a 32-pixel cursor
    // says 64. A zero or negative size fails here, before it can reach the unsigned arithmetic
    // below.
    if (headerSize < 40 || headerSize > size || width < 1 || width > MAX_SIDE || doubledHeight < 2
        || doubledHeight > 2 * MAX_SIDE || compression != 0) {
        return std::nullopt;
    }
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) {
        return std::nullopt;
    }
    const int height = doubledHeight / 2;
    const std::size_t paletteCapacity = bitCount <= 8 ? (std::size_t{1} << bitCount) : 0;
    // Zero colours used means a full palette: 16 entries at 4 bits. A larger count than the depth
    // can index is cut to that capacity.
    const std::size_t paletteCount =
        paletteCapacity == 0 ? 0 : (coloursUsed == 0 ? paletteCapacity : std::min<std::size_t>(coloursUsed, paletteCapacity));
    // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words,
    // 16 bytes.
    const std::size_t colourStride = ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4;
    const std::size_t maskStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
    const std::size_t paletteOffset = headerSize;
    const std::size_t colourOffset = paletteOffset + paletteCount * 4;
    // This is also the end of the colour rows, so a maskOffset beyond size means the colours
    // themselves are cut short.
    const std::size_t maskOffset = colourOffset + colourStride * static_cast<std::size_t>(height);
    const bool haveMask = maskOffset + maskStride * static_cast<std::size_t>(height) <= size;
    // Without its mask only a 32-bit image, which carries alpha, is usable.
    if (maskOffset > size || (!haveMask && bitCount != 32)) {
        return std::nullopt;
    }
    // A 32-bit image whose alpha bytes are all zero would be invisible if taken literally. It is
    // treated as having no alpha: its pixels become opaque and the mask, if there is one, decides.
    bool anyAlpha = false;
    if (bitCount == 32) {
        for (int y = 0; y < height && !anyAlpha; ++y) {
            const uint8_t* row = data + colourOffset + colourStride * static_cast<std::size_t>(y);
            for (int x = 0; x < width && !anyAlpha; ++x) {
                anyAlpha = row[x * 4 + 3] != 0;
            }
        }
    }
    CursorImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up.
        const std::size_t stored = static_cast<std::size_t>(height - 1 - y);
        const uint8_t* row = data + colourOffset + colourStride * stored;
        const uint8_t* maskRow = haveMask ? data + maskOffset + maskStride * stored : nullptr;
        for (int x = 0; x < width; ++x) {
            uint32_t r = 0, g = 0, b = 0, a = 255;
            if (bitCount >= 24) {
                const uint8_t* p = row + static_cast<std::size_t>(x) * (bitCount / 8);
                b = p[0];
                g = p[1];
                r = p[2];
                a = bitCount == 32 && anyAlpha ? p[3] : 255;
            } else {
                // Pixels are packed from the high bits down. At 4 bits, x = 3 starts at bit 12:
                // byte 1, shift 8 - 4 - 4 = 0, the low half.
                const std::size_t bit = static_cast<std::size_t>(x) * bitCount;
                const uint32_t shift = 8 - bitCount - (bit % 8);
                const uint32_t index = (row[bit / 8] >> shift) & ((1u << bitCount) - 1);
                // An index past a shortened palette reads no entry and stays opaque black.
                if (index < paletteCount) {
                    const uint8_t* entry = data + paletteOffset + index * 4;
                    b = entry[0];
                    g = entry[1];
                    r = entry[2];
                }
            }
            if (maskRow != nullptr && !anyAlpha && ((maskRow[x / 8] >> (7 - x % 8)) & 1) != 0) {
                // A masked pixel is transparent; one that would invert the
                // screen (a colour under the mask) is drawn black instead,
                // which X cursors cannot invert.
                const bool inverts = (r | g | b) != 0;
                r = g = b = 0;
                a = inverts ? 255 : 0;
            }
            image.pixels[static_cast<std::size_t>(y * width + x)] = premultiplied(a, r, g, b);
        }
    }
    return image;
}

} // namespace

std::optional<CursorImage> readCursorFile(const uint8_t* data, std::size_t size)
{
    // Type 2 marks a cursor; an icon file, type 1, is refused.
    if (data == nullptr || size < 6 || u16(data) != 0 || u16(data + 2) != 2) {
        return std::nullopt;
    }
    const std::size_t count = u16(data + 4);
    if (count == 0 || count > MAX_ENTRIES || 6 + count * 16 > size) {
        return std::nullopt;
    }
    struct Entry {
        int area;
        int hotX, hotY;
        std::size_t offset, length;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* e = data + 6 + i * 16;
        // The size byte cannot hold 256, so zero stands for it. These sizes serve for ordering
        // alone; the decoders read the real ones.
        const int width = e[0] == 0 ? 256 : e[0];
        const int height = e[1] == 0 ? 256 : e[1];
        const std::size_t length = u32(e + 8);
        const std::size_t offset = u32(e + 12);
        // As offset is below size, the subtraction cannot wrap. A bad entry is skipped and the
        // others are still tried.
        if (offset >= size || length == 0 || length > size - offset) {
            continue;
        }
        entries.push_back(Entry{width * height, static_cast<int>(u16(e + 4)), static_cast<int>(u16(e + 6)), offset,
                                length});
    }
    // Entries of equal area keep their file order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.area > b.area; });
    static constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Entry& entry : entries) {
        const uint8_t* resource = data + entry.offset;
        const bool png = entry.length >= 8 && std::memcmp(resource, PNG_SIGNATURE, 8) == 0;
        std::optional<CursorImage> image =
            png ? decodePng(resource, entry.length) : decodeBitmap(resource, entry.length);
        if (image) {
            // Clamped against the decoded size, not the directory's: a hot spot at 40 in a
            // 32-pixel image becomes 31. Both sides are at least 1, so the range is valid.
            image->hotX = std::clamp(entry.hotX, 0, image->width - 1);
            image->hotY = std::clamp(entry.hotY, 0, image->height - 1);
            return image;
        }
    }
    return std::nullopt;
}

} // namespace host::windowsystem
