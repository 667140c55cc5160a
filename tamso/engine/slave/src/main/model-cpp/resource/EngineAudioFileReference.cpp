/*
 * Opens the audio file that a reference names once its fields are read, and asks the media manager
 * to keep chosen block ranges of it loaded. The reference's handle and its primer hold separate
 * counts on the same sample, and each is released on its own. New ranges go out through submit()
 * whenever they are set.
 */
#include "tmo/resource/EngineAudioFileReference.h"

#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "dsp/AudioDecoderMethod.h"
#include "tmo/resource/EngineAudioFileManagerNode.h"

namespace tmo::core {

uint32_t SamplePrimer::rangeCount() const
{
    // The list is flat, a start followed by its end: {0, 4, 10, 12} holds two ranges, and range 1
    // runs from 10 to 12. An odd last value is not counted.
    return uint32_t(reference.getBlockRangesToPrime().size() / 2);
}

int32_t SamplePrimer::rangeStart(uint32_t i) const
{
    return reference.getBlockRangesToPrime()[2 * std::size_t(i)];
}

int32_t SamplePrimer::rangeEnd(uint32_t i) const
{
    return reference.getBlockRangesToPrime()[2 * std::size_t(i) + 1];
}

void SamplePrimer::submit()
{
    if (sample == nullptr) {
        return;
    }
    // An empty list withdraws an earlier request; if none was made, nothing is sent.
    if (rangeCount() > 0) {
        engine::MediaManager::requestUpdateSampleBlockRangesToLoad(sample, *this);
        submitted = true;
    } else if (submitted) {
        engine::MediaManager::requestRemoveSampleBlockRangesToLoad(sample, *this);
        submitted = false;
    }
}

EngineAudioFileReference::~EngineAudioFileReference()
{
    if (primer.sample != nullptr) {
        if (primer.hasSubmitted()) {
            primer.setSample(nullptr);
        } else {
            // Nothing was submitted: only the count goes.
            std::exchange(primer.sample, nullptr)->releaseReference();
        }
    }
    if (handle != nullptr) {
        std::exchange(handle, nullptr)->releaseReference();
    }
}

void EngineAudioFileReference::afterRead(const modrix::core::ReadOptions& options)
{
    EngineAudioFileReferenceBase::afterRead(options);
    // A second read keeps the sample already open, so the file is not requested twice and no count
    // is lost.
    if (handle != nullptr) {
        return;
    }
    const auto& methods = dsp::AudioDecoderMethod::getRegisteredMethods();
    const int32_t index = getAudioDecoderMethodIndex();
    // The index comes from the document, so a bad one is logged and leaves the reference without a
    // sample; submit() then does nothing.
    if (index < 0 || std::size_t(index) >= methods.size()) {
        base::core::StringBuilder line;
        line << "Audio file reference " << getFilePath() << " names no audio decoder method: " << index;
        base::core::System::err()->println(line.toString());
        return;
    }
    handle = engine::MediaManager::requestOpenSample(getFilePath(), uint64_t(getByteOffsetToStartOfAudioFile()),
                                                     methods[std::size_t(index)]);
    // The primer takes its own count; its ranges follow as they are now.
    handle->addReference();
    primer.sample = handle;
    primer.submit();
}

void EngineAudioFileReference::setBlockRangesToPrime(const std::vector<int>& value)
{
    EngineAudioFileReferenceBase::setBlockRangesToPrime(value);
    primer.submit();
}

EngineObjectNode* EngineAudioFileReference::instantiateNode()
{
    return new EngineAudioFileReferenceNode(this);
}

} // namespace tmo::core
