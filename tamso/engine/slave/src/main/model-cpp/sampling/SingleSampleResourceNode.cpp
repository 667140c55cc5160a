/*
 * Holds the playback values of one sample in a reference-counted data object that can outlive the
 * node that made it. Messages to the node change that object in place, so other holders of the
 * data see the new values without getting a new pointer. In the other direction, the data reports
 * voice counts through its node pointer, which the node sets when constructed and clears on detach
 * or destruction.
 */
#include "tmo/sampling/SingleSampleResourceNode.h"

#include "engine/core/Arguments.h"
#include "engine/media/MediaManager.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"

namespace tmo::core {

SingleSampleResourceData::~SingleSampleResourceData()
{
    // The data owns one reference to its sample, and this is where the last one is given back.
    if (sample != nullptr) {
        sample->releaseReference();
    }
}

void SingleSampleResourceData::forEachZone(int, int, int, int, ZoneCallback callback)
{
    // There is just one zone, so the four integers are ignored and the callback runs exactly once,
    // with fixed values.
    callback(this, 1.0f, 0.0, 0.0, 0.0, 0);
}

void SingleSampleResourceData::countVoice(std::int32_t delta) noexcept
{
    // The acquire load pairs with the release stores in the node. Once the pointer is cleared,
    // later counts are dropped.
    if (SingleSampleResourceNode* owner = node.load(std::memory_order_acquire)) {
        owner->countVoice(delta);
    }
}

void SingleSampleResourceData::replaceSample(engine::MedaItem* handle) noexcept
{
    // Takes over the reference that comes with handle and releases the one held before. A null
    // handle leaves the data without a sample.
    engine::MedaItem* old = sample;
    sample = handle;
    if (old != nullptr) {
        old->releaseReference();
    }
}

SingleSampleResourceNode::SingleSampleResourceNode(EngineObject* object, SingleSampleResourceData* data,
                                                   EngineSharedMemoryHelperNode* sharedMemory)
    : SamplerResourceNode(object), data(data), sharedMemoryHelperNode(sharedMemory)
{
    data->node.store(this, std::memory_order_release);
}

SingleSampleResourceNode::~SingleSampleResourceNode()
{
    // The back pointer is cleared before the reference is dropped, because the data may live on
    // with other holders and must not call into a destroyed node.
    data->node.store(nullptr, std::memory_order_release);
    data->decrementRefCount();
}

void SingleSampleResourceNode::onDetach()
{
    data->node.store(nullptr, std::memory_order_release);
}

void SingleSampleResourceNode::countVoice(int32_t delta) noexcept
{
    // fetch_add returns the value before the change, so delta is added again to get the new count:
    // from 2 with a delta of 1 it returns 2, and 3 is published.
    const int32_t count = voiceCount.fetch_add(delta, std::memory_order_relaxed) + delta;
    if (sharedMemoryHelperNode != nullptr) {
        SharedMemoryRecordWriter(sharedMemoryHelperNode->record, 4).store<int32_t>(0, count);
    }
}

void SingleSampleResourceNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // Every message handled here reads argument 0, so one without arguments is ignored.
    if (arguments == nullptr || arguments->count == 0) {
        return;
    }
    SingleSampleResourceData& d = *data;
    switch (messageId) {
    case SAMPLE:
        d.replaceSample(static_cast<engine::MedaItem*>(arguments->getPointer(0)));
        break;
    case LOOP_MODE:
        d.loopMode = arguments->getInt(0);
        break;
    case REVERSE:
        d.reverse = arguments->getBool(0) ? 1 : 0;
        break;
    case KEYTRACK:
        d.keytrack = arguments->getDouble(0);
        break;
    case ROOT_KEY:
        d.rootKey = arguments->getInt(0);
        break;
    case FINE_TUNE:
        d.fineTune = float(arguments->getDouble(0));
        break;
    case GAIN_DB:
        d.gainDb = float(arguments->getDouble(0));
        break;
    case SAMPLE_START:
        d.sampleStart = arguments->getDouble(0);
        break;
    case SAMPLE_END:
        d.sampleEnd = arguments->getDouble(0);
        break;
    case LOOP_START:
        d.loopStart = arguments->getDouble(0);
        break;
    case LOOP_END:
        d.loopEnd = arguments->getDouble(0);
        break;
    case LOOP_CROSSFADE_LENGTH:
        d.loopCrossfadeLength = arguments->getDouble(0);
        break;
    default:
        break;
    }
}

} // namespace tmo::core
