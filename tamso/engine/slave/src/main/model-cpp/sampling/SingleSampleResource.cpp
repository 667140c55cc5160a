/*
 * Turns a single sample's settings into the data object and node that play it. instantiateNode()
 * copies the current values and opens the audio file, while a later change of file reference opens
 * the new file and sends its handle to the node as a SAMPLE message. Both go through openSample,
 * which gives null if the file can't be requested.
 */
#include "tmo/sampling/SingleSampleResource.h"

#include "dsp/AudioDecoderMethod.h"
#include "engine/media/MediaManager.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/resource/EngineAudioFileReference.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/sampling/SingleSampleResourceNode.h"

namespace tmo::core {

engine::MedaItem* SingleSampleResource::openSample(EngineAudioFileReference* reference)
{
    if (reference == nullptr) {
        return nullptr;
    }
    const auto& methods = dsp::AudioDecoderMethod::getRegisteredMethods();
    const int32_t index = reference->getAudioDecoderMethodIndex();
    // The index must name a registered decoder: with three methods, 0 to 2 pass, while -1 and 3
    // give null.
    if (index < 0 || std::size_t(index) >= methods.size()) {
        return nullptr;
    }
    return engine::MediaManager::requestOpenSample(reference->getFilePath(),
                                                   uint64_t(reference->getByteOffsetToStartOfAudioFile()),
                                                   methods[std::size_t(index)]);
}

void SingleSampleResource::setEngineAudioFileReference(EngineAudioFileReference* target)
{
    // The base setter has to run first, because the new reference is read back through the getter
    // when the sample is opened.
    SingleSampleResourceBase::setEngineAudioFileReference(target);
    reactions::Message message(*this, SingleSampleResourceNode::SAMPLE);
    // The handle's reference travels with the message; the node keeps it.
    message.addPointer(message.deliverable() ? openSample(getEngineAudioFileReference()) : nullptr);
    message.send();
}

EngineObjectNode* SingleSampleResource::instantiateNode()
{
    auto* data = new SingleSampleResourceData();
    // This reference belongs to the node, whose destructor gives it back.
    data->incrementRefCount();
    data->sampleStart = getSampleStart();
    data->sampleEnd = getSampleEnd();
    data->loopStart = getLoopStart();
    data->loopEnd = getLoopEnd();
    data->loopCrossfadeLength = getLoopCrossfadeLength();
    data->keytrack = getKeytrack();
    data->rootKey = getRootKey();
    data->fineTune = float(getFineTune());
    data->gainDb = float(getGainDb());
    // An unset loop mode is passed on as 0.
    data->loopMode = getLoopMode() != nullptr ? getLoopMode()->getNumber() : 0;
    data->reverse = getReverse() ? 1 : 0;
    data->sample = openSample(getEngineAudioFileReference());
    EngineSharedMemoryHelperNode* sharedMemory = nullptr;
    if (EngineSharedMemoryHelper* helper = getEngineSharedMemoryHelper()) {
        // Stays null without a helper or if its node has another type; the node then counts voices
        // without publishing the count.
        sharedMemory = dynamic_cast<EngineSharedMemoryHelperNode*>(helper->createNode<EngineObjectNode>());
    }
    return new SingleSampleResourceNode(this, data, sharedMemory);
}

} // namespace tmo::core
