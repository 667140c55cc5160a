#pragma once
// engine::WaveSampleFile — the writer of every WAV file the system produces (recordings, renders, file sinks).
//
// Layout: an 80-byte header ("RIFF"/"WAVE", a 28-byte "JUNK" chunk that keeps the room for "ds64", "fmt ",
// "data"), the frame-interleaved samples from byte 80, a pad byte when the data size is odd, then the extra
// chunks (the warp markers "QNBM" among them). Files above 4294967295 bytes take the RF64 form ("RF64",
// "ds64" with the true sizes, both 32-bit sizes 0xFFFFFFFF); the header never changes its length.
// While a file is written its header carries the recording id ("RREC", or "RR64"), so that readers can
// follow a growing file; close rewrites it with the final id, first in the recording form with the final
// sizes, so a reader never sees a header of another length.
// Life cycle: constructed closed -> open (recording header) -> writeFrames / writePlanar, addWarpMarker ->
// close (finishWriting, recording header, final header, handle closed). Destroyed while open, the file keeps
// its recording header. One thread at a time.

#include "engine/file/SampleFile.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

// Any thread. `count` samples in the wave file's little-endian form of `bitDepth` (8-bit unsigned, 16-, 24- and
// 32-bit signed rounded to nearest with halves away from zero and clamped, floats unchanged); answers the bytes
// written to `out`, 0 for a code outside 0..4.
std::size_t encodeSamples(const float* samples, std::size_t count, SampleDescription::AudioBitDepth bitDepth,
                          std::uint8_t* out) noexcept;

// Any thread. Appends the warp point (beat, seconds) to `points` unless it does not pass the last one in both
// values; a last point that lies on the straight line through the point before it and the new one (within
// 5e-5 s) is replaced.
void appendWarpPoint(std::vector<std::pair<double, double>>& points, double beat, double seconds);

class WaveSampleFile : public StreamingSampleFile {
public:
    static constexpr std::uint32_t headerSize = 80;

    // Closed, no warp points, no extra chunks, bit-depth code 5 (none).
    WaveSampleFile();
    // Closes the handle without finishing the file.
    ~WaveSampleFile() override;

    // Takes the description, starts the frame count at 0, creates the file and writes the recording header.
    // Throws base::core::IOException "Could not open File: " + path, or "Unsupported bit depth: " + the code
    // for a code outside 0..4 (nothing is created then).
    void open(const base::core::String& path, const SampleDescription& description) override;
    // When open: finishWriting, writeHeader(false), writeHeader(true), then closes the handle.
    void close() override;
    void flush() override;
    bool isOpen() const override { return file.isOpen(); }
    bool isCompressed() const override { return false; }
    File& getFile() override { return file; }
    // Appends `frames` frames, converted to the file's format. On a failed write the frame count is unchanged.
    void writePlanar(const float* const* channels, std::uint32_t frames) override;
    void writeFrames(const float* interleaved, std::uint32_t frames);

    // Collects a warp point; points not after the last one in both values are ignored, and a point that lies
    // on the straight line through the two before it (within 5e-5 s) replaces the middle one.
    void addWarpMarker(double beat, double seconds);
    // Pads odd data, turns two or more warp points into a "QNBM" chunk and writes the extra chunks.
    void finishWriting();
    // Rewrites the 80-byte header at offset 0: the final ids when `final`, else the recording ids.
    void writeHeader(bool final);

    std::uint32_t bytesPerSample() const noexcept;
    // Channel count x frames written x bytes per sample.
    std::uint64_t dataSize() const noexcept;

    SampleDescription description;
    std::uint64_t framesWritten = 0;
    RiffFile file;
    std::vector<std::pair<double, double>> warpPoints; // (beat, seconds), strictly increasing in both
    std::vector<std::unique_ptr<SampleFileMetaChunk>> extraChunks;

private:
    template <class Source>
    void appendFrames(const Source& source, std::uint32_t frames);
    std::vector<std::uint8_t> conversion;
};

} // namespace engine
