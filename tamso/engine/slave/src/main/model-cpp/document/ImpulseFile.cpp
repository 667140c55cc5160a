#include "tmo/document/ImpulseFile.h"

#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "base/core/Exception.h"
#include "dsp/AudioDecoderMethod.h"

namespace tmo::core {

namespace {

void reportFailure(const base::core::String& path, const std::string& message)
{
    std::fprintf(stderr, "Error loading Impulse %s: %s\n", path.toStdString().c_str(), message.c_str());
    std::fflush(stderr);
}

} // namespace

base::core::SmartPtr<engine::SampleData> loadImpulseFile(const base::core::String& path)
{
    try {
        const dsp::AudioDecoderMethod* method = dsp::AudioDecoderMethod::forFileName(path, true);
        base::core::SmartPtr<dsp::AudioFrameReader> reader = method->openFile(path, 0);
        // No audio runs at 0 Hz or at 2^31 Hz and beyond: such a rate is a
        // corrupt header, and the sample data's rate is a signed 32-bit
        // number, which would turn it negative.
        const std::uint32_t rate = reader->sampleRate;
        if (rate < 1 || rate > std::uint32_t(std::numeric_limits<std::int32_t>::max())) {
            reader->close();
            throw base::core::IOException("Unsupported sample rate " + std::to_string(rate) + " Hz");
        }
        const std::uint64_t frames = reader->getFrameCount();
        base::core::SmartPtr<engine::SampleData> data(
            new engine::SampleData(std::int32_t(rate), frames, reader->channelCount, 1));
        float* channels[engine::SampleData::kMaxEntries] = {};
        for (std::uint32_t c = 0; c < reader->channelCount; ++c) {
            channels[c] = data->channel(0, c);
        }
        std::uint64_t read = 0;
        while (read < frames) {
            const std::uint64_t left = frames - read;
            const auto ask = std::uint32_t(std::min<std::uint64_t>(left, std::numeric_limits<std::uint32_t>::max()));
            // The arrays are addressed from the frame offset on; offsets past
            // 32 bits move the pointers instead.
            float* at[engine::SampleData::kMaxEntries] = {};
            for (std::uint32_t c = 0; c < reader->channelCount; ++c) {
                at[c] = channels[c] + read;
            }
            const std::uint32_t got = reader->readSomePlanarFloatFrames(at, 0, ask);
            if (got == 0) {
                throw base::core::IOException(base::core::String("End of stream"));
            }
            read += got;
        }
        reader->close();
        return data;
    } catch (const base::core::Exception& e) {
        reportFailure(path, e.getMessage().toStdString());
    } catch (const std::bad_alloc&) {
        // A header that claims more frames than memory holds.
        reportFailure(path, "bad allocation");
    } catch (const std::invalid_argument& e) {
        // A channel count the sample data cannot hold.
        reportFailure(path, e.what());
    }
    return nullptr;
}

} // namespace tmo::core
