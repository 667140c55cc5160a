#pragma once

#include <cstdint>

#include "base/core/DelegatingInputStream.h"

namespace base::core {

// The bytes of a source stream from a base offset on, with a position of its
// own: position 0 here is byte `baseOffset` of the source.
//
// Every read seeks the source to this stream's position first, so several
// offset streams over one source can be read in any interleaving, each seeing
// only its own position (one thread at a time; the source's own position is
// left wherever the last read ended). Seeking and skipping only move the
// position; reads past the end return 0. Errors of the source pass unchanged.
class BaseOffsetInputStream : public DelegatingInputStream {
public:
    // Takes a reference to source (not null). With closeSource, close() closes
    // the source too; otherwise the source stays open for other users.
    BaseOffsetInputStream(InputStream* source, std::uint64_t baseOffset, bool closeSource);

    // One byte through read(); EOSException at the end.
    std::uint8_t readByte() override;
    // Seeks the source to baseOffset + position and reads at most count bytes.
    std::size_t read(void* buffer, std::size_t count) override;
    // The source's resident bytes at baseOffset + position, read at that
    // position without seeking the source.
    std::size_t readResident(void* buffer, std::size_t count) override;
    std::size_t readResidentAt(std::uint64_t position, void* buffer, std::size_t count) override;
    void willReadAt(std::uint64_t position, std::size_t count) override;
    // Moves the position forward; beyond the end is allowed.
    void skip(std::uint64_t count) override;
    bool hasPosition() override { return true; }
    std::uint64_t getPosition() override { return mPosition; }
    // The source's length minus the base offset, 0 when the source is shorter.
    std::uint64_t getLength() override;
    bool canSeek() override { return true; }
    // Sets the position; beyond the end is allowed.
    void seek(std::uint64_t position) override { mPosition = position; }
    // Closes the source only when the stream was made with closeSource.
    void close() override;

private:
    std::uint64_t mBaseOffset;
    std::uint64_t mPosition = 0;
    bool mCloseSource;
};

} // namespace base::core
