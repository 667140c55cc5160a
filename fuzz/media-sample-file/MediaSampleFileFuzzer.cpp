// A clip's or sample's audio file as the user's disk holds it, opened through
// the media manager as the engine opens one (queue stopped, as while
// rendering offline: every request runs at once), with a loader that wants
// block 0. The input after a header of two bytes is the file: byte 0 bit 0
// chooses FLAC over WAV, byte 1 (mod 64) is the byte offset of the audio in
// the file.
//
// Promises checked: the store's shape is the decoder's (rate, channels,
// frames), its rate is 1 Hz to 2^31 - 1 Hz and a file the decoder reads
// within that shape gets a store; block 0 holds exactly the frames the
// decoder gives from frame 0 (bit for bit), zeros after the end, the store's
// rate; a block that did not load is one the decoder cannot read either; the
// handle closes with its loader.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "FuzzSupport.h"
#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "dsp/FlacAudioDecoderMethod.h"
#include "dsp/WavAudioDecoderMethod.h"
#include "engine/dsp/SampleData.h"
#include "engine/media/MediaManager.h"
#include "engine/media/SampleBlocks.h"

namespace {

constexpr std::size_t kHeader = 2;
constexpr std::uint32_t kBlockFrames = 65536;
constexpr std::uint64_t kMostBlocks = 300;

std::string& inputPath(bool flac)
{
    static std::string paths[2];
    return paths[flac ? 1 : 0];
}

// What the decoder itself makes of the file: its shape and block 0's frames
// read from frame 0 as the store reads them (a seek, then reads until the
// block is full), or `readable` false.
struct Decoded {
    bool opened = false;
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::uint64_t frames = 0;
    bool readable = false;
    std::vector<std::vector<float>> block;
};

Decoded decode(const dsp::AudioDecoderMethod& method, const base::core::String& path, std::uint64_t offset)
{
    Decoded d;
    base::core::SmartPtr<dsp::AudioFrameReader> reader;
    try {
        reader = method.openFile(path, offset);
    } catch (const base::core::IOException&) {
        return d;
    }
    d.opened = true;
    d.channels = reader->channelCount;
    d.rate = reader->sampleRate;
    d.frames = reader->getFrameCount();
    if (d.channels == 0 || d.channels > engine::SampleData::kMaxEntries) {
        reader->close();
        return d;
    }
    const std::uint32_t toRead = std::uint32_t(std::min<std::uint64_t>(d.frames, kBlockFrames));
    d.block.assign(d.channels, std::vector<float>(kBlockFrames));
    std::vector<float*> channels;
    for (auto& c : d.block) {
        channels.push_back(c.data());
    }
    try {
        if (toRead > 0) {
            reader->seek(0);
        }
        std::uint32_t done = 0;
        while (done < toRead) {
            const std::uint32_t got = reader->readSomePlanarFloatFrames(channels.data(), done, toRead - done);
            if (got == 0 || got > toRead - done) {
                break;
            }
            done += got;
        }
        d.readable = done == toRead;
    } catch (const base::core::IOException&) {
    }
    try {
        reader->close();
    } catch (const base::core::IOException&) {
    }
    return d;
}

void check(bool promise)
{
    if (!promise) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (bool flac : {false, true}) {
        char name[] = "/tmp/fuzz-media-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            std::abort();
        }
        close(fd);
        unlink(name);
        inputPath(flac) = std::string(name) + (flac ? ".flac" : ".wav");
    }
    std::atexit([] {
        unlink(inputPath(false).c_str());
        unlink(inputPath(true).c_str());
    });
    engine::MediaQueue::instance().setRunning(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (inputPath(false).empty()) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    if (size < kHeader) {
        return 0;
    }
    const bool flac = (data[0] & 1) != 0;
    const std::uint64_t offset = data[1] % 64;
    const std::string& path = inputPath(flac);
    if (!quonta::fuzz::writeInputFile(path, data + kHeader, size - kHeader)) {
        return 0;
    }
    const dsp::AudioDecoderMethod& method = flac ? static_cast<const dsp::AudioDecoderMethod&>(
                                                       dsp::FlacAudioDecoderMethod::instance())
                                                 : dsp::WavAudioDecoderMethod::instance();
    const base::core::String name(path.c_str());
    const Decoded expected = decode(method, name, offset);
    // The store walks its chain of block chunks from the start for every block of every pass, so a header
    // declaring some billion frames costs a second per input and shows nothing a few hundred blocks do not.
    if (expected.frames > kMostBlocks * kBlockFrames && expected.frames <= (std::uint64_t(1) << 32)) {
        return 0;
    }

    engine::MedaItem* handle = engine::MediaManager::requestOpenSample(name, offset, &method);
    engine::SampleDataRangeLoader loader;
    loader.setSample(handle);
    handle->releaseReference();
    loader.setBlockRange(0, 0);
    engine::SampleBlocks* store = handle->blocks();

    const bool shapeFits = expected.opened && expected.rate >= 1 && expected.rate <= 0x7FFFFFFFu &&
                           expected.channels <= engine::SampleData::kMaxEntries &&
                           expected.frames <= (std::uint64_t(1) << 32);
    check((store != nullptr) == shapeFits);
    if (store != nullptr) {
        check(store->channelCount == expected.channels);
        check(store->sampleRate == float(expected.rate));
        check(store->frameCount.load() == expected.frames);
        check(store->blockCount.load() == (expected.frames + kBlockFrames - 1) / kBlockFrames);
        if (store->blockCount.load() > 0 && expected.channels > 0) {
            engine::SampleBlock& first = store->entry(0);
            check(first.loaded);
            const engine::SampleData* block = first.data.load();
            // A block that loaded is the decoder's frames, one that did not is one the decoder fails on too.
            check((block != nullptr) == expected.readable);
            if (block != nullptr) {
                // The store's rate as a block's signed 32-bit rate.
                const float rate = float(expected.rate);
                check(block->sampleRate == (rate >= 2147483648.0f ? 0x7FFFFFFF : std::int32_t(rate)));
                check(block->channels == expected.channels && block->frames == kBlockFrames);
                const std::uint32_t inFile = std::uint32_t(std::min<std::uint64_t>(expected.frames, kBlockFrames));
                for (std::uint32_t c = 0; c < expected.channels; ++c) {
                    check(std::memcmp(block->channelData[c], expected.block[c].data(), inFile * sizeof(float)) == 0);
                    for (std::uint32_t i = inFile; i < kBlockFrames; ++i) {
                        check(block->channelData[c][i] == 0.0f);
                    }
                }
            }
        }
    }
    loader.setSample(nullptr);
    check(engine::MediaManager::getOpenSampleCount() == 0);
    return 0;
}
