/*
 * Gives a plug-in instance its view of an audio block: channel pointers, events, parameter changes
 * and transport. The first channels of each direction and the records lie in the shared memory
 * slot of one audio thread, while further channels get private buffers here. Binding to a thread
 * index moves the shared pointers to that slot, so it has to come before the block is read or
 * processed. The direct variant hands start, process and stop straight to its instance.
 */
#include "plugin/PluginAudioContext.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginIOState.h"
#include "plugin/PluginInstance.h"

namespace plugin {

namespace {

std::int32_t channelCount(const PluginAudioBusList& buses)
{
    std::int32_t count = 0;
    for (const auto& bus : buses) {
        count += bus->getChannelCount();
    }
    return count;
}

// The counts lie in shared memory that another process may write, so they are held to the size of
// the array: with a capacity of 100, -1 gives 0 and 500 gives 100. A null pointer counts as no
// records.
std::int32_t clampCount(const std::int32_t* count, std::int32_t capacity)
{
    if (count == nullptr) {
        return 0;
    }
    return std::clamp(*count, 0, capacity);
}

} // namespace

PluginAudioContext::PluginAudioContext(bool, bool, std::int32_t blockSize, const PluginIOState& ioState)
    : blockSize(blockSize), roundedBlockSize((static_cast<std::int64_t>(std::max(blockSize, 0)) + 3) & ~3LL)
{
    // The channels below SHARED_CHANNELS stay null until the first repoint().
    inputs.assign(static_cast<std::size_t>(channelCount(ioState.getInputBuses())), nullptr);
    outputs.assign(static_cast<std::size_t>(channelCount(ioState.getOutputBuses())), nullptr);
    for (auto* list : {&inputs, &outputs}) {
        for (std::size_t i = SHARED_CHANNELS; i < list->size(); ++i) {
            // A block of 441 frames is rounded up to 444, which takes 1776 bytes; aligned_alloc
            // wants a multiple of the alignment, so 1792 are requested. A block size of 0 still
            // gets four floats.
            const std::size_t bytes = static_cast<std::size_t>(std::max<std::int64_t>(roundedBlockSize, 4) * 4);
            void* buffer = std::aligned_alloc(32, (bytes + 31) & ~static_cast<std::size_t>(31));
            if (buffer == nullptr) {
                throw std::bad_alloc();
            }
            std::fill_n(static_cast<float*>(buffer), bytes / 4, 0.0f);
            privateBuffers.push_back(static_cast<float*>(buffer));
            (*list)[i] = static_cast<float*>(buffer);
        }
    }
}

PluginAudioContext::~PluginAudioContext()
{
    for (float* buffer : privateBuffers) {
        std::free(buffer);
    }
}

// Unbinding leaves mappedIndex as it is, so coming back to the same thread needs no repointing.
void PluginAudioContext::bindToAudioThread(std::int32_t index)
{
    currentIndex = index;
    if (index != mappedIndex) {
        repoint(index);
    }
}

void PluginAudioContext::unbindFromAudioThread()
{
    currentIndex = -1;
}

// Needs the shared memory to be mapped and the index to be one of its contexts. Channels from
// SHARED_CHANNELS on keep their private buffers.
void PluginAudioContext::repoint(std::int32_t index)
{
    std::uint8_t* base = PluginAudioThreadContextManager::getBaseAddress() + index * PluginAudioThreadContextManager::CONTEXT_SIZE;
    const auto sharedInputs = std::min<std::size_t>(inputs.size(), SHARED_CHANNELS);
    for (std::size_t i = 0; i < sharedInputs; ++i) {
        inputs[i] = reinterpret_cast<float*>(base + static_cast<std::int64_t>(i) * CHANNEL_BYTES);
    }
    const auto sharedOutputs = std::min<std::size_t>(outputs.size(), SHARED_CHANNELS);
    for (std::size_t i = 0; i < sharedOutputs; ++i) {
        outputs[i] = reinterpret_cast<float*>(base + OUTPUT_AUDIO + static_cast<std::int64_t>(i) * CHANNEL_BYTES);
    }
    inputEventCount = reinterpret_cast<std::int32_t*>(base + INPUT_EVENT_COUNT);
    inputEvents = reinterpret_cast<PluginEventRecord*>(base + INPUT_EVENTS);
    outputEventCount = reinterpret_cast<std::int32_t*>(base + OUTPUT_EVENT_COUNT);
    outputEvents = reinterpret_cast<PluginEventRecord*>(base + OUTPUT_EVENTS);
    parameterChangeCount = reinterpret_cast<std::int32_t*>(base + PARAMETER_CHANGE_COUNT);
    parameterChanges = reinterpret_cast<PluginParameterChangeRecord*>(base + PARAMETER_CHANGES);
    transport = reinterpret_cast<PluginTransportInfo*>(base + TRANSPORT);
    mappedIndex = index;
    // Runs last, so bind() sees a context whose pointers and mappedIndex all belong to the new
    // slot.
    if (nativeContext) {
        nativeContext->bind(*this);
    }
}

std::int32_t PluginAudioContext::getInputEventCount() const
{
    return clampCount(inputEventCount, EVENT_CAPACITY);
}

std::int32_t PluginAudioContext::getParameterChangeCount() const
{
    return clampCount(parameterChangeCount, PARAMETER_CHANGE_CAPACITY);
}

void PluginAudioContext::sortInputEventsIfNeeded()
{
    if (!needsSorting) {
        return;
    }
    needsSorting = false;
    // Insertion sort: in place, no allocation, and the blocks are nearly sorted.
    const std::int32_t count = getInputEventCount();
    // Only a strictly later record moves up, so records with equal offsets keep their order:
    // offsets 0, 64, 32 become 0, 32, 64 with one shift. The count was read once, so the bounds
    // hold even if the shared value changes meanwhile.
    for (std::int32_t i = 1; i < count; ++i) {
        const PluginEventRecord record = inputEvents[i];
        std::int32_t j = i - 1;
        while (j >= 0 && inputEvents[j].sampleOffset > record.sampleOffset) {
            inputEvents[j + 1] = inputEvents[j];
            --j;
        }
        inputEvents[j + 1] = record;
    }
}

DirectPluginAudioContext::DirectPluginAudioContext(bool engineSide, std::int32_t blockSize,
                                                   const PluginIOState& ioState, PluginInstance* instance)
    : PluginAudioContext(engineSide, true, blockSize, ioState), instance(instance)
{
}

void DirectPluginAudioContext::startProcessing()
{
    instance->callStartProcessing();
}

std::int32_t DirectPluginAudioContext::process(std::int32_t frameCount, bool inputActive, bool)
{
    return instance->callProcess(frameCount, inputActive);
}

void DirectPluginAudioContext::stopProcessing()
{
    instance->callStopProcessing();
}

} // namespace plugin
