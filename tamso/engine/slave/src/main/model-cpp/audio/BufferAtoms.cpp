/*
 * Creates the ring buffers on the writer atom, one per voice and only when first asked for, and
 * hands them to reader nodes. A reader atom that gets a new target collects the buffers of its own
 * voices in a table and sends it to its node as BUFFER_MESSAGE.
 */
#include <cmath>

#include "engine/core/Arguments.h"
#include "tmo/audio/AudioAtomSupport.h"
#include "tmo/audio/BufferReaderAtom.h"
#include "tmo/audio/BufferWriterAtom.h"
#include "tmo/core/ChannelCount.h"

namespace tmo::common_atoms {

std::uint32_t BufferWriterAtom::bufferChannels() const
{
    const core::ChannelCount* setting = getChannelCount();
    if (getOversample()) {
        // Four of an oversampled input's channels make one ring channel, so octa yields two.
        return setting == core::ChannelCount::octa ? 2u : 1u;
    }
    return setting == core::ChannelCount::stereo || setting == core::ChannelCount::parent ? 2u : 1u;
}

void BufferWriterAtom::ensureBuffer(int index)
{
    const std::uint32_t channels = bufferChannels();
    const double rate = double(audio_atoms::engineRate()) * (getOversample() ? 4.0 : 1.0);
    const std::uint32_t size = SharedAudioBuffer::sizeFor(getBufferLength(), channels, rate);
    // Fills every index up to the one asked for, so the position in the list is the voice.
    // Existing buffers keep the size they were made with.
    while (int(buffers.size()) <= index) {
        buffers.emplace_back(new SharedAudioBuffer(channels, size));
    }
}

SharedAudioBuffer* BufferWriterAtom::bufferFor(int index)
{
    if (index < 0) {
        return nullptr;
    }
    ensureBuffer(index);
    return buffers[std::size_t(index)].get();
}

void BufferReaderAtom::setBuffer(BufferWriterAtom* target)
{
    BufferReaderAtomBase::setBuffer(target);
    base::core::SmartPtr<SharedAudioBufferTable> table;
    if (target != nullptr) {
        table = new SharedAudioBufferTable();
        // The reader's voice count decides, and bufferFor creates what the writer lacks.
        const int voices = std::max(computeChannelCount(), 1);
        for (int v = 0; v < voices; ++v) {
            table->buffers.emplace_back(target->bufferFor(v));
        }
    }
    // Sent for a null target as well: the empty table makes the processor drop its buffer.
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addObject(table.get());
    sendMessageToNode(BUFFER_MESSAGE, arguments);
}

} // namespace tmo::common_atoms
