/*
 * Feeds silence to process() in pieces cut from one shared zero buffer; stereo, for example, gets
 * up to 512 frames a call.
 */
#include "engine/io/SampleSink.h"

#include <algorithm>

namespace engine::io {

void SampleSink::processSilence(std::uint32_t frames) {
    static const float zeros[1024] = {};
    const std::uint32_t piece = channelCount == 0 ? 1024 : std::max<std::uint32_t>(1024 / channelCount, 1);
    while (frames > 0) {
        std::uint32_t n = std::min(frames, piece);
        process(zeros, n);
        frames -= n;
    }
}

} // namespace engine::io
