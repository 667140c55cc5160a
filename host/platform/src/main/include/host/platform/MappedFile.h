#pragma once

// A whole file mapped into memory for the Java user interface (read-only or
// read-write, shared with the file: writes reach it).
//
// The mapping outlives the descriptor, which is closed at once. Another
// program that truncates the file while it is mapped makes access past the new
// end fault (SIGBUS); the Java side maps only files this program owns.

#include <cstdint>
#include <string>

namespace host::platform {

struct MappedFile {
    void* address;
    int64_t length;

    // The existing file at the UTF-8 path, mapped whole; null when it cannot
    // be opened (missing, not allowed, or read-only when writable is asked),
    // is empty or not a regular file, or cannot be mapped.
    static MappedFile* map(const std::string& path, bool writable) noexcept;
    // Unmaps and frees; nothing for null.
    static void unmap(MappedFile* file) noexcept;
};

} // namespace host::platform
