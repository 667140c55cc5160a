#pragma once

#include <cstdint>

#include "base/core/AbstractInputStream.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace base::core {

// Walks the chunks of a RIFF file (WAV and its relatives) over any source stream.
//
// Construction reads the 12-byte file header and the first chunk header; the
// stream is then positioned at the first chunk's body. Reading ends where the
// current chunk's data ends (the pad byte of an odd-sized chunk is never
// delivered); skipRestOfChunk moves to the next chunk. Nothing here checks the
// file kind or the chunk ids: the reader of the chunks decides. The end of the
// chunk list shows as EOSException from skipRestOfChunk, and so does a chunk
// that claims more bytes than the source holds: sizes are kept in 64 bits, so
// a next header is only ever read where the current chunk really ends.
class RIFFInputStream : public AbstractInputStream {
public:
    // Takes a reference to source, positioned at the file header. Throws
    // EOSException when the source ends inside the file or first chunk header.
    explicit RIFFInputStream(InputStream* source);
    ~RIFFInputStream() override;

    // Up to count bytes of the current chunk's data; 0 at the end of the chunk.
    size_t read(void* buffer, size_t count) override;
    // Skips within the current chunk (the pad byte included). Throws IOException
    // "Skipping beyond end of current chunk" and skips nothing past its padded end.
    void skip(uint64_t count) override;
    bool hasPosition() override { return true; }
    // Bytes consumed from the source since the file header began.
    uint64_t getPosition() override { return position; }
    // Closes the source.
    void close() override;

    // Leaves the current chunk and reads the next chunk header; EOSException
    // when the source ends there (the end of the chunk list) or ends before the
    // current chunk does.
    void skipRestOfChunk();

    // File bytes 0-3 as a big-endian number ("RIFF" is 0x52494646).
    uint32_t riffId = 0;
    // File bytes 4-7, little endian.
    uint32_t riffSize = 0;
    // File bytes 8-11 as a big-endian number ("WAVE" is 0x57415645).
    uint32_t formType = 0;
    // The current chunk's id, cut at the first NUL byte, one character per
    // byte (Latin-1).
    String chunkId;
    // The current chunk's size field.
    uint32_t chunkSize = 0;
    // chunkSize rounded up to the next even number (0x100000000 for 0xffffffff).
    uint64_t paddedChunkSize = 0;

private:
    void readChunkHeader();
    uint32_t readBigEndian32();
    uint32_t readLittleEndian32();

    SmartPtr<InputStream> source;
    uint64_t position = 0;
    uint64_t chunkBytesRead = 0;
};

} // namespace base::core
