#include "host/fontloader/FontLoader.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace host::fontloader {
namespace {

std::mutex& freeTypeMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Guarded by freeTypeMutex.
FT_Library library = nullptr;

// What a cairo font face of ours owns: its FreeType face and, for a face made
// from bytes, the block FreeType reads them from.
struct OwnedFace {
    FT_Face face = nullptr;
    unsigned char* data = nullptr;
};

const cairo_user_data_key_t ownedFaceKey{};

void destroyOwnedFace(void* owned)
{
    auto* face = static_cast<OwnedFace*>(owned);
    {
        std::lock_guard lock(freeTypeMutex());
        FT_Done_Face(face->face);
    }
    std::free(face->data);
    delete face;
}

// Wraps `owned` (its face open) in a cairo font face that frees it when cairo
// is done with it. Null when cairo cannot make one; `owned` is freed then.
cairo_font_face_t* wrap(OwnedFace* owned)
{
    cairo_font_face_t* fontFace = cairo_ft_font_face_create_for_ft_face(owned->face, 0);
    if (cairo_font_face_status(fontFace) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(fontFace);
        destroyOwnedFace(owned);
        return nullptr;
    }
    if (cairo_font_face_set_user_data(fontFace, &ownedFaceKey, owned, &destroyOwnedFace) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(fontFace);
        destroyOwnedFace(owned);
        return nullptr;
    }
    return fontFace;
}

} // namespace

bool init()
{
    std::lock_guard lock(freeTypeMutex());
    // A second call keeps the first library: faces made in it may still be
    // in use, and a second library would be lost when it was replaced.
    if (library != nullptr) {
        return true;
    }
    FT_Library made = nullptr;
    if (FT_Init_FreeType(&made) != 0) {
        return false;
    }
    library = made;
    return true;
}

cairo_font_face_t* loadFromPath(const std::string& utf8Path)
{
    auto owned = std::make_unique<OwnedFace>();
    {
        std::lock_guard lock(freeTypeMutex());
        if (library == nullptr || FT_New_Face(library, utf8Path.c_str(), 0, &owned->face) != 0) {
            return nullptr;
        }
    }
    return wrap(owned.release());
}

cairo_font_face_t* loadFromData(const void* bytes, std::size_t length)
{
    auto owned = std::make_unique<OwnedFace>();
    owned->data = static_cast<unsigned char*>(std::malloc(length > 0 ? length : 1));
    if (owned->data == nullptr) {
        return nullptr;
    }
    if (length > 0) {
        std::memcpy(owned->data, bytes, length);
    }
    {
        std::lock_guard lock(freeTypeMutex());
        if (library == nullptr
            || FT_New_Memory_Face(library, owned->data, static_cast<FT_Long>(length), 0, &owned->face) != 0) {
            std::free(owned->data);
            return nullptr;
        }
    }
    return wrap(owned.release());
}

} // namespace host::fontloader
