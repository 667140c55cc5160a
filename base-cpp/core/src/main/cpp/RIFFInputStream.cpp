#include "base/core/RIFFInputStream.h"

#include <algorithm>

#include "base/core/Exception.h"

namespace base::core {

RIFFInputStream::RIFFInputStream(InputStream* source) : source(source) {
    riffId = readBigEndian32();
    riffSize = readLittleEndian32();
    formType = readBigEndian32();
    position = 12;
    readChunkHeader();
}

RIFFInputStream::~RIFFInputStream() = default;

uint32_t RIFFInputStream::readBigEndian32() {
    uint8_t b[4];
    source->readFully(b, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

uint32_t RIFFInputStream::readLittleEndian32() {
    uint8_t b[4];
    source->readFully(b, 4);
    return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | uint32_t(b[0]);
}

void RIFFInputStream::readChunkHeader() {
    char id[4];
    source->readFully(id, 4);
    int idLength = 0;
    while (idLength < 4 && id[idLength] != 0) {
        ++idLength;
    }
    // One character per byte: an id byte of 0x80 or more is not UTF-8, and
    // such a chunk must show as an unknown one, not fail the file.
    chunkId = String(id, idLength, TextEncoding::LATIN1);
    chunkSize = readLittleEndian32();
    paddedChunkSize = uint64_t(chunkSize) + (chunkSize & 1);
    position += 8;
    chunkBytesRead = 0;
}

size_t RIFFInputStream::read(void* buffer, size_t count) {
    const uint64_t remaining = chunkSize - std::min<uint64_t>(chunkBytesRead, chunkSize);
    if (remaining == 0 || count == 0) {
        return 0;
    }
    const size_t n = source->read(buffer, std::min<size_t>(count, remaining));
    position += n;
    chunkBytesRead += n;
    return n;
}

void RIFFInputStream::skip(uint64_t count) {
    if (count > paddedChunkSize - chunkBytesRead) {
        throw IOException("Skipping beyond end of current chunk");
    }
    source->skip(count);
    position += count;
    chunkBytesRead += count;
}

void RIFFInputStream::skipRestOfChunk() {
    const uint64_t rest = paddedChunkSize - chunkBytesRead;
    // A source that knows its length tells at once that the chunk runs past
    // its end; skipping there would fail with the source's own exception.
    if (rest > 0 && source->hasLength() && source->hasPosition() &&
        rest > source->getLength() - std::min(source->getPosition(), source->getLength())) {
        throw EOSException();
    }
    if (rest > 0) {
        skip(rest);
    }
    readChunkHeader();
}

void RIFFInputStream::close() {
    source->close();
}

} // namespace base::core
