/*
 * Runs one voice of a compiled zinth component inside the engine. The constructor checks the
 * descriptor's port tables, creates the voice and builds one port per table entry; wirePorts then
 * fills the pointer arrays that the compiled function receives. Each process call refreshes the
 * inputs, zeroes the output event counts, calls the function, and carries its output mask and
 * counts back into the engine's buffers. When construction stops early, voiceInstance stays empty
 * and chooseProcessFunc offers no function, because process uses the voice without testing it.
 */
#include "tmo/math/ZinthAtomProcessor.h"

#include <algorithm>
#include <cstring>

#include "base/core/Assertions.h"
#include "engine/core/AlignedClass.h"
#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/math/ZinthAtom.h"
#include "tmo/math/ZinthAtomNode.h"

namespace tmo::common_atoms {

namespace {

// What an unconnected audio input reads: silence, compressed.
alignas(32) const uint8_t silence[512] = {};

constexpr uint32_t CUSTOM_EVENTS = 0x8000;
constexpr uint32_t VALUE_EVENTS = 0x10000;

// The flag tables may be shorter than the port tables they describe; a missing entry reads as
// false.
bool bit(const std::vector<bool>& bits, std::size_t i)
{
    return i < bits.size() && bits[i];
}

// Only these two port kinds carry events here. Any other port, or null, gives null, and process
// then passes an empty record.
const engine::EventBufferBase* eventsOf(const engine::Inport* inport)
{
    if (const auto* plain = dynamic_cast<const engine::EventInport*>(inport)) {
        return plain->getEvents();
    }
    if (const auto* value = dynamic_cast<const engine::DiscreteParameterInport*>(inport)) {
        return value->getEvents();
    }
    return nullptr;
}

// Whether every port number of the tables is given once and lies below `count`.
bool numbersFit(std::initializer_list<const std::vector<int32_t>*> tables, std::size_t count)
{
    // The caller passes the tables' combined size as count, so distinct numbers below it fill
    // every place exactly once. With count 3, {0, 2} and {1} fit, while {0, 2} and {2} do not. No
    // port pointer is therefore left unset.
    std::vector<bool> seen(count, false);
    for (const std::vector<int32_t>* table : tables) {
        for (int32_t number : *table) {
            if (number < 0 || std::size_t(number) >= count || seen[std::size_t(number)]) {
                return false;
            }
            seen[std::size_t(number)] = true;
        }
    }
    return true;
}

} // namespace

ZinthAtomProcessor::ZinthAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument*)
{
    auto* atom = dynamic_cast<ZinthAtom*>(layout->atom);
    if (atom == nullptr) {
        return;
    }
    node = dynamic_cast<ZinthAtomNode*>(atom->getNode());
    zinth::ComponentInterface* instance = atom->getCurrentInstance();
    const zinth::ComponentInterface::Descriptor* d = instance != nullptr ? instance->getDescriptor() : nullptr;
    if (d == nullptr) {
        return;
    }
    const std::size_t inportCount = d->audioInputIndices.size() + d->eventInputIndices.size();
    const std::size_t outportCount = d->audioOutputIndices.size() + d->eventOutputIndices.size();
    // The compiled code addresses its ports by these numbers: a table that
    // names one twice or beyond the count makes no voice.
    if (!numbersFit({&d->audioInputIndices, &d->eventInputIndices}, inportCount) ||
        !numbersFit({&d->audioOutputIndices, &d->eventOutputIndices}, outportCount) ||
        d->audioOutputChannelCounts.size() < d->audioOutputIndices.size() ||
        d->eventOutputEventSizes.size() < d->eventOutputIndices.size()) {
        return;
    }
    // The voice is created only after the tables have passed, so a non-empty voiceInstance also
    // means that the port numbers can be used as indexes unchecked.
    voiceInstance = instance->createVoiceInstance();
    inports.resize(inportCount);
    outports.resize(outportCount);
    const uint32_t frames = engine::defaultOutportCapacity(layout->oversampling);
    for (std::size_t i = 0; i < d->audioInputIndices.size(); ++i) {
        inports[std::size_t(d->audioInputIndices[i])].reset(bit(d->audioInputIsDouble, i) ? new engine::Audio64Inport()
                                                                                         : new engine::AudioInport());
    }
    for (std::size_t k = 0; k < d->audioOutputIndices.size(); ++k) {
        const auto channels = uint32_t(d->audioOutputChannelCounts[k]);
        outports[std::size_t(d->audioOutputIndices[k])].reset(
            bit(d->audioOutputIsDouble, k) ? new engine::Audio64Outport(frames, channels)
                                           : new engine::AudioOutport(frames, channels));
    }
    for (std::size_t j = 0; j < d->eventInputIndices.size(); ++j) {
        inports[std::size_t(d->eventInputIndices[j])].reset(bit(d->eventInputIsValue, j)
                                                                ? static_cast<engine::Inport*>(new engine::DiscreteParameterInport())
                                                                : new engine::EventInport());
    }
    for (std::size_t i = 0; i < d->eventOutputIndices.size(); ++i) {
        // The three parts share no bits, since the size is masked to 15 bits. A value output with
        // 24-byte events gets 0x8000 + 0x18 + 0x10000 = 0x18018.
        const uint32_t type = CUSTOM_EVENTS + uint32_t(d->eventOutputEventSizes[i] & 0x7FFF) +
                              (bit(d->eventOutputIsValue, i) ? VALUE_EVENTS : 0);
        outports[std::size_t(d->eventOutputIndices[i])].reset(engine::Outport::create(engine::PortType(type), frames));
        // Compiled code fills an output up to the largest 16-bit count, growing it on the audio thread.
        if (engine::EventBufferBase* buffer = eventBufferOf(d->eventOutputIndices[i])) {
            buffer->reserveRoom(MAX_EVENTS);
        }
    }
    // The records copy each buffer's data pointer and capacity, so wiring has to follow the
    // reservation above.
    wirePorts();
    // Value outputs get their first contents here, before any block has run.
    if (d->initValueOutports != nullptr && !eventOutputs.empty()) {
        d->initValueOutports(voiceInstance->getInstanceState(), eventOutputs.data());
        for (std::size_t i = 0; i < eventOutputs.size(); ++i) {
            if (engine::EventBufferBase* buffer = eventBufferOf(d->eventOutputIndices[i])) {
                // The buffer's count has 16 bits, so the limit is applied before the cast; a
                // larger number would wrap.
                buffer->count = uint16_t(std::min(eventOutputs[i].count, MAX_EVENTS));
            }
        }
    }
}

ZinthAtomProcessor::~ZinthAtomProcessor()
{
    // The records that point into the port buffers go before the ports themselves, and the voice
    // goes last.
    eventInputs.clear();
    eventOutputs.clear();
    outports.clear();
    inports.clear();
    voiceInstance = nullptr;
}

engine::Outport* ZinthAtomProcessor::getOutport(engine::uint index)
{
    return index < outports.size() ? outports[index].get() : nullptr;
}

engine::Inport* ZinthAtomProcessor::getInport(engine::uint index)
{
    return index < inports.size() ? inports[index].get() : nullptr;
}

engine::ProcessableAndProcessFunc ZinthAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    if (!voiceInstance) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &ZinthAtomProcessor::process);
}

// Wiring again takes up the current data pointers and capacities of the output buffers.
void ZinthAtomProcessor::activate()
{
    active = true;
    if (voiceInstance) {
        wirePorts();
    }
}

void ZinthAtomProcessor::deactivate()
{
    active = false;
    if (!voiceInstance) {
        return;
    }
    const zinth::ComponentInterface::Descriptor* d = voiceInstance->getDescriptor();
    // stop is paired with start: a voice that has not processed since its last deactivation is not
    // stopped. Clearing started makes the next process call run start again.
    if (started && d->stop != nullptr && voiceInstance->getInstanceState() != nullptr) {
        d->stop(voiceInstance->getInstanceState());
    }
    started = false;
}

// The index is not checked; it has to come from the descriptor's tables, which the constructor
// tested. Null means that the port is not an event output.
engine::EventBufferBase* ZinthAtomProcessor::eventBufferOf(int32_t outport) const
{
    auto* port = dynamic_cast<engine::EventOutport*>(outports[std::size_t(outport)].get());
    return port != nullptr ? port->getBuffer() : nullptr;
}

void ZinthAtomProcessor::wirePorts()
{
    if (!voiceInstance) {
        return;
    }
    const zinth::ComponentInterface::Descriptor* d = voiceInstance->getDescriptor();
    // Inputs are only given their size here, because process looks up their buffers in every
    // block. Output pointers are kept from one block to the next.
    audioInputs.resize(d->audioInputIndices.size(), nullptr);
    audioOutputs.resize(d->audioOutputIndices.size(), nullptr);
    eventInputs.resize(d->eventInputIndices.size(), zinth::EventPortRecord{});
    eventOutputs.resize(d->eventOutputIndices.size(), zinth::EventPortRecord{});
    for (std::size_t k = 0; k < audioOutputs.size(); ++k) {
        auto* port = static_cast<engine::AudioOutport*>(outports[std::size_t(d->audioOutputIndices[k])].get());
        audioOutputs[k] = port->getBuffer()->samples();
    }
    for (std::size_t i = 0; i < eventOutputs.size(); ++i) {
        engine::EventBufferBase* buffer = eventBufferOf(d->eventOutputIndices[i]);
        zinth::EventPortRecord& record = eventOutputs[i];
        record = {};
        // An output without a buffer keeps an empty record, with no grow function and no capacity.
        if (buffer == nullptr) {
            continue;
        }
        record.data = buffer->data;
        record.grow = &ZinthAtomProcessor::growEventBuffer;
        record.buffer = buffer;
        record.capacity = buffer->capacity;
        record.elementSize = buffer->elementSize;
    }
}

void ZinthAtomProcessor::process(const engine::Context* context)
{
    const zinth::ComponentInterface::Descriptor* d = voiceInstance->getDescriptor();
    void* state = voiceInstance->getInstanceState();
    if (!started) {
        started = true;
        if (state != nullptr && d->start != nullptr) {
            // start is told how many samples passed since the last processed block ended. If that
            // block ended at 4800 and this one begins at 9600, it receives 4800.
            d->start(state, uint32_t(context->sampleFrame - endSampleCounter));
        }
    }
    inputMask = 0;
    outputMask = 0;
    // A set bit in inputMask tells the function that the input is compressed. Connections are read
    // anew in each block, so a port may be joined or parted between blocks.
    for (std::size_t i = 0; i < audioInputs.size(); ++i) {
        const auto* inport = static_cast<const engine::AudioInport*>(inports[std::size_t(d->audioInputIndices[i])].get());
        const engine::AudioBuffer* buffer = inport->isConnected() ? inport->getBuffer() : nullptr;
        if (buffer != nullptr) {
            audioInputs[i] = buffer->samples();
            if (buffer->isCompressed()) {
                inputMask |= uint64_t(1) << (i & 63);
            }
        } else {
            // An unconnected input still gets a readable pointer, and its bit is set because the
            // silence is given in compressed form.
            audioInputs[i] = silence;
            inputMask |= uint64_t(1) << (i & 63);
        }
    }
    for (std::size_t i = 0; i < eventInputs.size(); ++i) {
        const engine::EventBufferBase* events = eventsOf(inports[std::size_t(d->eventInputIndices[i])].get());
        zinth::EventPortRecord& record = eventInputs[i];
        // Input records carry neither a grow function nor a buffer, so the function can only read
        // through them.
        record = {};
        if (events != nullptr) {
            record.data = events->data;
            record.count = events->count;
            record.capacity = events->capacity;
            record.elementSize = events->elementSize;
        }
    }
    // Only the count is reset; the data pointer and capacity stay as wirePorts or the last growth
    // left them.
    for (zinth::EventPortRecord& record : eventOutputs) {
        record.count = 0;
    }
    const int32_t status = d->process(state, audioInputs.data(), inputMask, audioOutputs.data(), &outputMask,
                                      eventInputs.data(), eventOutputs.data());
    for (std::size_t k = 0; k < audioOutputs.size(); ++k) {
        const auto h = std::size_t(d->audioOutputIndices[k]);
        // This table is indexed by port number h, while the mask below goes by the position k in
        // the audio table. With audioOutputIndices {2, 0}, position 0 reads entry 2.
        if (!bit(d->isOutputConnected, h)) {
            continue;
        }
        engine::AudioBuffer* buffer = static_cast<engine::AudioOutport*>(outports[h].get())->getBuffer();
        if ((outputMask >> (k & 63)) & 1) {
            // A set output bit gives the buffer layout 0, and its first frame is repeated through
            // the first 32 bytes. An 8-byte frame is copied to offsets 8, 16 and 24; for a 12-byte
            // frame the last copy, at 24, is cut to 8 bytes.
            buffer->layout = 0;
            const std::size_t frameBytes = std::size_t(buffer->channelCount()) * buffer->sampleSize;
            auto* bytes = reinterpret_cast<uint8_t*>(buffer->samples());
            for (std::size_t at = frameBytes; at < 32; at += frameBytes) {
                std::memcpy(bytes + at, bytes, std::min(frameBytes, 32 - at));
            }
        } else {
            buffer->layout = buffer->channelCount();
        }
    }
    for (std::size_t i = 0; i < eventOutputs.size(); ++i) {
        if (engine::EventBufferBase* buffer = eventBufferOf(d->eventOutputIndices[i])) {
            // The count is held to the capacity as well, so readers of the buffer stay within its
            // storage even if the function reports more events than fit.
            buffer->count = uint16_t(std::min(eventOutputs[i].count, std::min<uint32_t>(MAX_EVENTS, buffer->capacity)));
        }
    }
    // Kept for the gap that start is given after a later deactivation.
    endSampleCounter = context->sampleFrame + context->chunkLength;
    if (node != nullptr) {
        // Status 0 reports that the voice mask is followed and 1 that it is not; 2 leaves the
        // node's setting alone.
        if (status == 0 || status == 1) {
            node->setFollowsVoiceMask(status == 0);
        } else if (status != 2) {
            BASE_FATAL_STATE(base::core::String("Unreachable"));
        }
    }
}

void* ZinthAtomProcessor::growEventBuffer(zinth::EventPortRecord* record)
{
    // The compiled function reaches this through record.grow, with only the record at hand, so the
    // engine buffer is found through record->buffer. It asks for one more place than there is, but
    // at least 16: a capacity of 4 asks for 16, and 100 asks for 101.
    auto* buffer = static_cast<engine::EventBufferBase*>(record->buffer);
    if (buffer == nullptr || !buffer->growTo(std::max<uint32_t>(record->capacity + 1u, 16u))) {
        // Full at the largest count the buffer holds: the storage stays and the event is dropped.
        engine::EventBufferBase::countDropped(1);
        return record->data;
    }
    // Growing may move the storage, so the record must take the new pointer along with the new
    // capacity.
    record->capacity = buffer->capacity;
    record->data = buffer->data;
    return buffer->data;
}

} // namespace tmo::common_atoms
