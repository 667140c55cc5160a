#pragma once
// The sample files the engine writes: their description, the extra RIFF chunks written after the sample data,
// and the abstract sample file a writer (recorder, renderer, file sink) appends frames to.

#include "engine/file/File.h"

#include "base/core/String.h"

#include <cstdint>
#include <vector>

namespace engine {

// What a file to write holds. The writer starts its own frame count at 0.
struct SampleDescription {
    // Bit-depth codes as the wave writer knows them.
    enum AudioBitDepth : std::int32_t { int8 = 0, int16 = 1, int24 = 2, int32 = 3, float32 = 4 };

    std::uint64_t frameCount = 0;
    AudioBitDepth bitDepth = int16;
    std::uint32_t channelCount = 0;
    std::uint32_t sampleRate = 0;
};

// One extra RIFF chunk: its id (the four characters in memory order, little-endian) and its payload.
class SampleFileMetaChunk {
public:
    explicit SampleFileMetaChunk(std::uint32_t chunkId) noexcept : id(chunkId) {}
    virtual ~SampleFileMetaChunk() = default;
    // Payload length in bytes.
    virtual std::uint32_t getSize() const { return std::uint32_t(data.size()); }
    // Copies the payload to `destination` (getSize bytes).
    virtual void copyTo(void* destination) const;

    const std::uint32_t id;
    std::vector<std::uint8_t> data;
};

// The warp-marker chunk "QNBM": version 1, the point count, then each point's beat and time as doubles.
class QuontaWarpMarkerChunk : public SampleFileMetaChunk {
public:
    static constexpr std::uint32_t chunkId = 0x4D424E51; // "QNBM"
    QuontaWarpMarkerChunk() noexcept : SampleFileMetaChunk(chunkId) {}
};

class SampleFile {
public:
    virtual ~SampleFile() = default;
    // Creates the file at `path` for `description`. Throws base::core::IOException.
    virtual void open(const base::core::String& path, const SampleDescription& description) = 0;
    // Completes and closes the file (nothing when closed). Throws base::core::IOException.
    virtual void close() = 0;
    // Flushes the file to the disk. Throws base::core::IOException.
    virtual void flush() = 0;
    virtual bool isOpen() const = 0;
    // Whether the file's data is compressed; none of the files written here are.
    virtual bool isCompressed() const = 0;
    virtual File& getFile() = 0;
};

class StreamingSampleFile : public SampleFile {
public:
    // Appends `frames` frames from one array per channel. Throws base::core::IOException.
    virtual void writePlanar(const float* const* channels, std::uint32_t frames) = 0;
};

} // namespace engine
