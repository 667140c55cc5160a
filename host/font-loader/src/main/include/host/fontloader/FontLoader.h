#pragma once

// FontLoader: cairo font faces made from font files and font bytes through one
// process-wide FreeType library.
//
// Life cycle: init() once, then loads from any thread; each load answers a new
// cairo font face (one reference, owned by the caller) that owns its FreeType
// face and, for bytes, a private copy of them. Destroying the cairo font face
// (cairo_font_face_destroy, from any thread) frees the FreeType face and the
// copy once cairo no longer uses them.
// Threads: FreeType's library is not thread-safe for opening and closing faces,
// so every FT_New_Face, FT_New_Memory_Face and FT_Done_Face (and init) runs
// under one mutex.

#include <cairo.h>

#include <cstddef>
#include <string>

namespace host::fontloader {

// Makes the FreeType library and keeps it for the process; a later call keeps
// that library (its faces stay valid, nothing is made twice). Returns false
// when FreeType cannot be initialised.
bool init();

// Face 0 of the file at `utf8Path` (FreeType's file name), or null when there
// is no library yet or FreeType cannot open it.
cairo_font_face_t* loadFromPath(const std::string& utf8Path);

// Face 0 of a copy of `length` bytes, or null when there is no library yet or
// FreeType refuses the bytes.
cairo_font_face_t* loadFromData(const void* bytes, std::size_t length);

} // namespace host::fontloader
