#pragma once

// The byte streams the host hands a VST 3 plug-in for its state, and the
// ".vstpreset" file: "VST3", version 1, the class id as 32 hex digits and
// the offset of the chunk list, then the chunks, then "List" with
// (id, offset, size) per chunk, all little-endian.
//
// Threads: a stream is used by one thread at a time.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/core/String.h"
#include "plugin/vst3/Vst3Interfaces.h"
#include "plugin/vst3/Vst3Object.h"

namespace plugin::vst3 {

// An IBStream over bytes in memory: growing and owning them, or reading a
// range it does not own (a chunk of a preset, a raw state file). Reference
// count 1.
//
// Positions are 32-bit, as in the file stream: a seek outside 0 to
// MAX_POSITION fails with kInvalidArgument and a write that would end past
// MAX_POSITION fails with kResultFalse, both changing nothing, so a plug-in's
// far seek never makes the host allocate. A write of 0 bytes grows nothing.
// A failed write reports 0 bytes written.
class MemoryStream final : public Vst3Object<IBStream> {
public:
    static constexpr std::size_t MAX_POSITION = 0x7FFFFFFF;

    MemoryStream() = default;
    // A read-only view of size bytes at data (which may be null when size is
    // 0, as for an empty file); every write fails with kResultFalse.
    MemoryStream(const std::uint8_t* data, std::size_t size) : view(data), viewSize(size), readOnly(true) {}

    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    // kOutOfMemory when the bytes cannot grow.
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult seek(int64 pos, int32 mode, int64* result) override;
    tresult tell(int64* pos) override;

    const std::uint8_t* data() const { return readOnly ? view : bytes.data(); }
    std::size_t size() const { return readOnly ? viewSize : bytes.size(); }
    void rewind() { position = 0; }

private:
    ~MemoryStream() override = default;

    std::vector<std::uint8_t> bytes;
    const std::uint8_t* view = nullptr;
    std::size_t viewSize = 0;
    bool readOnly = false;
    std::size_t position = 0;
};

// An IBStream over an open C file with a close of its own that reports
// failure. Reference count 1; the last release closes the file silently.
class FileStreamWithCloseMethod final : public Vst3Object<IBStream> {
public:
    FileStreamWithCloseMethod(std::FILE* file, const base::core::String& path) : file(file), path(path) {}

    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult seek(int64 pos, int32 mode, int64* result) override;
    tresult tell(int64* pos) override;
    // Throws IOException "Could not close <path>: errno = <n>".
    void close();

private:
    ~FileStreamWithCloseMethod() override;

    std::FILE* file;
    base::core::String path;
};

// Main thread. Applies a ".vstpreset" held in memory: false when it is not
// one of this class (magic, class id, list, chunk bounds) or the plug-in
// refuses its component state.
bool loadVst3Preset(const std::uint8_t* data, std::size_t size, const TUID classId, IComponent* component,
                    IEditController* controller);
// Main thread. The preset of the plug-in's current state ("Comp", "Cont"
// when the controller gives one, the list); false when the component
// refuses its state.
bool saveVst3Preset(std::vector<std::uint8_t>& out, const TUID classId, IComponent* component,
                    IEditController* controller);

} // namespace plugin::vst3
