#pragma once

#include <cstdint>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/OutputStream.h"
#include "base/core/String.h"

namespace base::core {

class TextEncoding;

// An output stream that hands every write to the operating system at once
// (flush has nothing to do). Files are always created anew or truncated.
class FileOutputStream : public OutputStream {
public:
    // Does not open the file; FileOutputStream::create does both.
    explicit FileOutputStream(const String& nativePath, const TextEncoding* encoding = nullptr,
                              EndianMode mode = EndianMode::BigEndian);
    // Closes the file when it is open.
    ~FileOutputStream() override;

    // Creates (or truncates) the file at nativePath and returns a stream over
    // it: a BufferedOutputStream of bufferSize bytes when bufferSize is above
    // 0, else the file stream itself. A buffered stream must be flushed or
    // closed before release. Throws IOException "Could not open file ...".
    static SmartPtr<OutputStream> create(const String& nativePath, const TextEncoding* encoding,
                                         int bufferSize);

    // Closes a handle still open, then creates or truncates the file for writing.
    void open();

    void writeByte(uint8_t b) override;
    // Writes all count bytes or throws IOException.
    void write(const void* data, size_t count) override;
    // Closes the file; a second close does nothing.
    void close() override;

private:
    String path;
    int handle = -1;
};

} // namespace base::core
