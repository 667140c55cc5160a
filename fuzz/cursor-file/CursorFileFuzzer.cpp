// Cursor files named by the Java side: our reader checks every count, size
// and offset; an image it returns must be as large as it says.

#include "host/windowsystem/CursorFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<host::windowsystem::CursorImage> image = host::windowsystem::readCursorFile(data, size);
    if (image) {
        if (image->width < 1 || image->height < 1 || image->width > 256 || image->height > 256
            || image->pixels.size() != size_t(image->width) * size_t(image->height) || image->hotX < 0
            || image->hotY < 0 || image->hotX >= image->width || image->hotY >= image->height) {
            std::abort();
        }
        // Premultiplied: no colour above its alpha.
        for (uint32_t p : image->pixels) {
            const uint32_t a = p >> 24;
            if (((p >> 16) & 0xFF) > a || ((p >> 8) & 0xFF) > a || (p & 0xFF) > a) {
                std::abort();
            }
        }
    }
    return 0;
}
