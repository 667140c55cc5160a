// Both audio decoders over arbitrary bytes, read as openFile reads a file
// (through a 1024-byte buffered stream): the header walk, then reads of every
// form and size until the end, and seeks back and past the end. Only
// IOExceptions may come out; no header may drive a large allocation (run with
// -malloc_limit_mb=32); a read never returns more frames than asked.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/core/BufferedInputStream.h"
#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "dsp/AudioDecoderMethod.h"

namespace {

constexpr uint32_t kMaxFramesPerRead = 4096;
// Reads per input: enough to reach the end of every seed, few enough that a
// header declaring a huge count cannot stall the run.
constexpr int kMaxReads = 2000;

void exercise(dsp::AudioFrameReader& reader, const uint8_t* data, size_t size)
{
    const uint32_t channels = reader.channelCount;
    std::vector<float> floats(size_t(kMaxFramesPerRead) * channels);
    std::vector<int16_t> shorts(size_t(kMaxFramesPerRead) * channels);
    std::vector<std::vector<float>> planar(channels, std::vector<float>(kMaxFramesPerRead + 7));
    std::vector<float*> pointers;
    for (auto& channel : planar) {
        pointers.push_back(channel.data());
    }
    (void)reader.getFrameCount();
    (void)reader.getArtist();
    (void)reader.getAlbum();
    (void)reader.getTrackNumber();
    // The input's last bytes steer the read sizes and seek targets.
    const uint8_t steer = size > 0 ? data[size - 1] : 0;
    int zeroes = 0;
    for (int i = 0; i < kMaxReads && zeroes < 3; ++i) {
        const uint32_t ask = 1 + (uint32_t(steer) * 37 + uint32_t(i) * 101) % kMaxFramesPerRead;
        uint32_t n = 0;
        switch ((steer + i) % 3) {
        case 0: n = reader.readSomeInterleavedFloatFrames(floats.data(), ask); break;
        case 1: n = reader.readSomeInterleaved16BitFrames(shorts.data(), ask, 8 + (steer + i) % 9); break;
        default: n = reader.readSomePlanarFloatFrames(pointers.data(), 7, ask); break;
        }
        if (n > ask) {
            std::abort();
        }
        if (n == 0) {
            // Seek back (or beyond the end) and read on, a few times.
            ++zeroes;
            if (reader.supportsSeek()) {
                const uint64_t frames = reader.getFrameCount();
                reader.seek(zeroes == 2 ? frames + steer : (frames / (2 + steer % 7)));
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const dsp::AudioDecoderMethod* method : dsp::AudioDecoderMethod::getRegisteredMethods()) {
        try {
            base::core::SmartPtr<base::core::InputStream> memory(new base::core::MemoryInputStream(data, size));
            base::core::SmartPtr<base::core::InputStream> stream(new base::core::BufferedInputStream(memory.get(), 1024));
            base::core::SmartPtr<dsp::AudioFrameReader> reader = method->createFrameReader(stream.get());
            try {
                exercise(*reader, data, size);
            } catch (const base::core::IOException&) {
            }
            reader->close();
        } catch (const base::core::IOException&) {
        }
    }
    return 0;
}
