#pragma once
// engine::File — one operating-system file handle with the engine's open modes; engine::RiffFile is the file
// member of a sample file.
//
// Modes: 2 creates or truncates for writing (others may read the growing file), 1 opens an existing file for
// reading and writing, anything else opens an existing file for reading. Every failure throws
// base::core::IOException; a failed open leaves the file closed (mode 4). One thread at a time.

#include "base/core/String.h"

#include <cstdint>

namespace engine {

class File {
public:
    enum Mode : std::int32_t { readOnly = 0, readWrite = 1, writeOnly = 2, closed = 4 };
    enum Origin : std::int32_t { fromStart = 1, fromEnd = 2, fromCurrent = 0 };

    File() noexcept = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // Closes the handle.
    virtual ~File();

    // Opens `path` in `openMode` and records its size; `openFlags` is kept as passed. Throws IOException
    // "Could not open File: " + path (the file is then closed).
    void open(const base::core::String& path, std::int32_t openMode, std::int32_t openFlags);
    // Writes all `count` bytes. Throws IOException with the system's text for the error.
    void write(const void* bytes, std::uint32_t count);
    // Moves the position; from the start adds baseOffset. Throws IOException "Error seeking to position in file".
    void seek(std::int64_t offset, std::int32_t origin);
    // Flushes the file to the disk. Throws IOException "Could not flush file: " + the system's text.
    void flush();
    // Closes the handle (nothing when closed); mode becomes 4.
    void close() noexcept;
    bool isOpen() const noexcept { return handle >= 0; }

    std::int32_t mode = closed;
    std::int32_t flags = 0;
    std::int64_t sizeAtOpen = 0;
    int handle = -1; // the file descriptor, -1 when closed
    std::int64_t baseOffset = 0;
    std::int64_t position = -1; // the handle's offset after our own seeks and writes; -1 when unknown
};

class RiffFile : public File {};

} // namespace engine
