#pragma once

// BufferWriterAtom: owns one shared buffer per voice, which its processors
// record into and buffer readers read back. Buffers are made on demand, in
// voice order, and sized once: a later change of "buffer_length", the channel
// count or "oversample" applies to buffers made afterwards. Model thread.

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "tmo/audio/SharedAudioBuffer.h"
#include "tmo/common_atoms/BufferWriterAtomBase.h"

namespace tmo::common_atoms {

class BufferWriterAtom : public BufferWriterAtomBase {
public:
    BufferWriterAtom() { setClassTraits(4); }

    // Makes the buffers up to `index` that are missing; throws std::bad_alloc.
    void ensureBuffer(int index);
    // The buffer of voice `index`, made when missing; null for a negative index.
    SharedAudioBuffer* bufferFor(int index);

    // Interleaved channels of new buffers: 2 for a stereo signal ("stereo" or
    // "parent", or "octa" when oversampled), else 1.
    std::uint32_t bufferChannels() const;

    std::vector<base::core::SmartPtr<SharedAudioBuffer>> buffers;
};

} // namespace tmo::common_atoms
