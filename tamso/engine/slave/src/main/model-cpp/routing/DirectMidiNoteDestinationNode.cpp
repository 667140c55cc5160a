#include "tmo/routing/DirectMidiNoteDestinationNode.h"

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/NoteState.h"
#include "engine/port/PortType.h"
#include "midiserver/MidiProvider.h"
#include "tmo/routing/DirectMidiNoteDestination.h"
#include "tmo/routing/SelectableNoteSourceNode.h"

namespace tmo::core {

namespace {

constexpr uint16_t CHANNEL_BUFFER_CAPACITY = 16;

} // namespace

DirectMidiNoteDestinationNode::DirectMidiNoteDestinationNode(EngineObject* destination)
    : NoteDestinationNode(destination), converter(std::make_unique<Converter>(*this))
{
    for (auto& buffer : channelBuffers) {
        buffer.reset(engine::EventBufferBase::create(engine::port_type::kNoteEvents, CHANNEL_BUFFER_CAPACITY));
    }
    if (auto* model = dynamic_cast<DirectMidiNoteDestination*>(destination)) {
        portIndex = model->getMidiDeviceIndex();
        deviceName = model->getMidiDeviceName();
    }
    if (portIndex >= 0 && portIndex < 512) {
        ::openMidiOutputPort(deviceName, portIndex);
        opened = true;
    }
}

DirectMidiNoteDestinationNode::~DirectMidiNoteDestinationNode()
{
    if (opened) {
        ::closeMidiOutputPort(portIndex);
    }
}

engine::ProcessableAndProcessFunc DirectMidiNoteDestinationNode::chooseProcessFunc(engine::ProcessableOptions* options)
{
    return engine::ProcessableAndProcessFunc::of(this, &DirectMidiNoteDestinationNode::process);
}

int64_t DirectMidiNoteDestinationNode::stampOf(const engine::Context& context, int32_t offset) noexcept
{
    const int64_t rate = int64_t(context.sampleRate);
    if (rate <= 0) {
        return context.blockTime;
    }
    const int64_t frames = int64_t(offset) + int64_t(context.deviceBlockLength) + int64_t(context.chunkOffset);
    return context.blockTime + frames * 1'000'000'000 / rate;
}

void DirectMidiNoteDestinationNode::process(const engine::Context* context)
{
    if (portIndex == -1 || !opened || sources.empty()) {
        return;
    }
    for (EngineObjectNode* node : sources) {
        auto* source = static_cast<NoteSourceNode*>(node);
        const engine::EventBufferBase* notes = source->resolveNotes();
        if (notes == nullptr) {
            continue;
        }
        auto* selectable = dynamic_cast<SelectableNoteSourceNode*>(source);
        const int32_t sourceChannel = selectable != nullptr ? selectable->midiChannel : -1;
        for (auto& buffer : channelBuffers) {
            buffer->clear();
        }
        for (uint32_t i = 0; i < notes->count; ++i) {
            engine::NoteEvent event = notes->event<engine::NoteEvent>(i);
            if (sourceChannel != -1) {
                event.channel = sourceChannel;
            }
            if (!engine::isNoteInRange(event)) {
                continue;
            }
            channelBuffers[std::size_t(event.channel)]->append(event);
        }
        current = context;
        converter->convert(*context);
        current = nullptr;
    }
}

void DirectMidiNoteDestinationNode::Converter::sendMidi(int32_t time, uint8_t status, uint8_t data1, uint8_t data2)
{
    if (owner.portIndex < 0 || owner.current == nullptr) {
        return;
    }
    const uint32_t word = uint32_t(status) | uint32_t(data1 & 0x7f) << 8 | uint32_t(data2 & 0x7f) << 16;
    ::sendMidiShortMessage(owner.portIndex, word, stampOf(*owner.current, time));
}

void DirectMidiNoteDestinationNode::Converter::sendData(int32_t time, const void* data, int32_t size)
{
    if (owner.portIndex < 0 || owner.current == nullptr || size <= 0) {
        return;
    }
    ::sendMidiBytes(owner.portIndex, static_cast<const uint8_t*>(data), uint32_t(size), stampOf(*owner.current, time));
}

const engine::EventBufferBase* DirectMidiNoteDestinationNode::Converter::getInputEvents(int32_t channel,
                                                                                        bool* filterByChannel)
{
    if (filterByChannel != nullptr) {
        *filterByChannel = false;
    }
    return channel >= 0 && channel < 16 ? owner.channelBuffers[std::size_t(channel)].get() : nullptr;
}

} // namespace tmo::core
