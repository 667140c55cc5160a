#pragma once

#include <cstdint>

#include "base/core/AbstractInputStream.h"
#include "base/core/String.h"

namespace base::core {

class TextEncoding;

// An input stream over one file, opened by its native path. One thread at a time.
class FileInputStream : public AbstractInputStream {
public:
    // Does not open the file yet; call open. Encoding null means UTF-8.
    explicit FileInputStream(const String& nativePath, const TextEncoding* encoding = nullptr,
                             EndianMode mode = EndianMode::BigEndian);
    // Closes the file when it is open.
    ~FileInputStream() override;

    // Opens an existing file for reading. Throws IOException
    // "Could not open file for random access: " + path.
    void open();

    // One system read of up to count bytes; 0 at the end of the file. count 0
    // returns 0 even when closed. Throws IOException when closed or when the
    // system read fails (a failure is never taken for the end of the file).
    size_t read(void* buffer, size_t count) override;
    // The bytes at position when the page cache holds them (or is reading
    // them in already), leaving the file's position alone; 0 when it does
    // not, when closed, or where the system cannot tell (Linux before 6.5).
    // Starts no disk read, but for one case: a read elsewhere than where the
    // last one ended, right after one that found its whole range in memory
    // (and no plain read since, nor in the run of reads it continued),
    // takes the bytes in memory up to the first missing page without asking
    // first, which on a file that has left memory since starts the read of
    // the rest of its range.
    size_t readResidentAt(uint64_t position, void* buffer, size_t count) override;
    // Starts the disk reads of the range's pages that are not in memory, in
    // pieces of kWillReadPiece bytes, each a request of its own; returns
    // without waiting for them.
    void willReadAt(uint64_t position, size_t count) override;
    // Moves forward by count bytes; beyond the end is allowed. Throws IOException.
    void skip(uint64_t count) override;
    bool hasPosition() override { return true; }
    uint64_t getPosition() override;
    bool hasLength() override { return true; }
    uint64_t getLength() override;
    bool canSeek() override { return true; }
    // Sets the position from the file's start. Throws IOException.
    void seek(uint64_t position) override;
    // Closes the file; a second close does nothing.
    void close() override;

    const String& getPath() const { return path; }

private:
    void checkOpen() const;

    // Whether the page cache holds (or is reading in) every page of the range.
    bool holdsEveryPage(uint64_t position, size_t count);
    // The bytes of the range the page cache holds before its first missing
    // page (or one on its way in), without waiting; 0 on failure.
    size_t readWithoutWaiting(uint64_t position, void* buffer, size_t count);
    // Reads the rest of a range the page cache holds after its first `done`
    // bytes, waiting for pages on their way in; what it read in all.
    size_t readHeld(uint64_t position, void* buffer, size_t count, size_t done);

    String path;
    int handle = -1;
    // Cleared once the system has no page cache statistics.
    bool cacheStatistics = true;
    // Cleared once the system cannot read without waiting.
    bool nowaitReads = true;
    // The last resident read found every page of its range in memory, no
    // plain read came after it, and none in the run of reads it continued.
    bool residentBefore = false;
    // A plain read in the current run: reads that each start where a read
    // before ended, plain or resident.
    bool plainReadInRun = false;
    // Where the next plain read starts (the file's position).
    uint64_t plainEnd = 0;
    // Where the last resident read ended, and up to where from there the
    // page cache was found to hold the file (0: not known).
    uint64_t residentEnd = UINT64_MAX;
    uint64_t heldUntil = 0;
    static constexpr size_t kHeldAhead = size_t(2) << 20;
    static constexpr size_t kWillReadPiece = 64 * 1024;
};

} // namespace base::core
