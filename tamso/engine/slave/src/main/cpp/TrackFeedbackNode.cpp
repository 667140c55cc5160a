/*
 * Writes a track's playback state into a shared memory record at each block, for a reader outside
 * the audio engine. The process function exists only while a record is set, so setRecord has it
 * chosen again.
 */
#include "tmo/core/TrackFeedbackNode.h"

#include <atomic>
#include <cstring>

#include "engine/core/Context.h"

namespace tmo::core {

namespace {

void store(uint8_t* at, const void* value, std::size_t bytes) noexcept
{
    // Little-endian target: the bytes in memory order, one at a time so that
    // no unaligned wide store reaches the shared page.
    const auto* from = static_cast<const uint8_t*>(value);
    for (std::size_t i = 0; i < bytes; ++i) {
        std::atomic_ref<uint8_t>(at[i]).store(from[i], std::memory_order_relaxed);
    }
}

} // namespace

engine::ProcessableAndProcessFunc TrackFeedbackNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    if (!sharedMemory) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &TrackFeedbackNode::process);
}

void TrackFeedbackNode::setRecord(SharedMemoryRecord value)
{
    record = value;
    sharedMemory = bool(value);
    updateProcessFunc();
}

void TrackFeedbackNode::process(const engine::Context* context)
{
    if (record.data == nullptr || record.size < RECORD_SIZE) {
        return;
    }
    int64_t position = 0;
    if (context != nullptr) {
        position = context->beatTimeTable != nullptr ? context->beatTimeTable[0] : context->blockBeatTime;
    }
    const uint8_t kind = uint8_t(playbackKind);
    // Beat times are fixed point with 32 fraction bits: a difference of 6442450944 becomes 1.5
    // beats. Without playback the field is 0.
    const float sinceLaunch = playbackKind != 0 ? float(double(position - launchTime) / 4294967296.0) : 0.0f;
    const uint8_t pending = followActionPending ? 1 : 0;
    const float left = float(double(beatsLeft) / 4294967296.0);
    // The fields are packed without padding, 1, 4, 4, 1 and 4 bytes, so the reader must use the
    // same offsets and some values lie unaligned.
    store(record.data + 0, &kind, 1);
    store(record.data + 1, &clipCounter, 4);
    store(record.data + 5, &sinceLaunch, 4);
    store(record.data + 9, &pending, 1);
    store(record.data + 10, &left, 4);
}

} // namespace tmo::core
