/*
 * Keeps a musical position that moves on with each processed chunk while playing, and writes it
 * into engine contexts. processTransport records where the chunk begins and then advances;
 * fillChunkContext copies the incoming timing and overlays this node's beat position, tempo and
 * playing state.
 */
#include "tmo/core/TransportNode.h"

#include <cmath>

#include "engine/core/Context.h"

namespace tmo::core {

void TransportNode::processTransport(const engine::Context* context, int32_t delay)
{
    // Taken before the advance, so a later fillChunkContext still reports the chunk's start; when
    // stopped, both positions stay equal.
    chunkStartPosition = playPosition;
    if (!playing || context->sampleRate <= 0) {
        return;
    }
    // Beats per frame at the tempo, in 32.32 fixed point.
    const double beats = double(context->chunkLength) * tempo / (60.0 * context->sampleRate);
    // 480 frames at tempo 120 and 48000 Hz give 0.02 beats, which adds 85899346 after rounding.
    playPosition += int64_t(std::llround(beats * 4294967296.0));
}

void copyChunkTiming(const engine::Context& incoming, engine::Context& destination) noexcept
{
    destination.chunkCount = incoming.chunkCount;
    destination.chunkStartTime = incoming.chunkStartTime;
    destination.blockTime = incoming.blockTime;
    destination.deadline = incoming.deadline;
    destination.deadlineFromDevice = incoming.deadlineFromDevice;
    destination.realtime = incoming.realtime;
    destination.sampleFrame = incoming.sampleFrame;
    destination.processedFrames = incoming.processedFrames;
    destination.sampleRate = incoming.sampleRate;
    destination.inverseSampleRate = incoming.inverseSampleRate;
    destination.chunkLength = incoming.chunkLength;
    destination.deviceBlockLength = incoming.deviceBlockLength;
    destination.chunkOffset = incoming.chunkOffset;
    destination.inverseChunkLength = incoming.inverseChunkLength;
    destination.outputLatency = incoming.outputLatency;
    destination.oversamplingFactor = incoming.oversamplingFactor;
    destination.oversampling = incoming.oversampling;
    destination.latencyFrames = incoming.latencyFrames;
    destination.uiUpdateDue = incoming.uiUpdateDue;
}

void TransportNode::fillChunkContext(const engine::Context* incoming, engine::Context* destination, int32_t delay)
{
    copyChunkTiming(*incoming, *destination);
    destination->blockBeatTime = chunkStartPosition;
    destination->blockTimelineTime = chunkStartPosition;
    // A pointer to this node's own field, so the destination must not use it after the node is
    // gone; secondsPerBeat is a snapshot, 0.5 at tempo 120.
    destination->tempo = &tempo;
    destination->secondsPerBeat = 60.0 / tempo;
    destination->advancing = playing;
}

} // namespace tmo::core
