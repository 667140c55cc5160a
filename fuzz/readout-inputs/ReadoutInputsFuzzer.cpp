// What readouts take from outside: the fields the user interface writes into
// a record (the size in its header, the requested columns, the handshake
// bytes), notes from plug-ins (any key, channel and kind), event times and
// values from other ports, and arrays of any payload size from a peer. The
// input is a script of chunks; each chunk changes one of those and runs the
// lightweight scope, the oscilloscope, the note observer, the note LED and
// the data array node. Nothing may be read or written outside the records,
// tables and buffers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/ReadoutFixtures.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "tmo/analysis/DataArrayComponentNode.h"
#include "tmo/analysis/LightweightOscilloscopeAtom.h"
#include "tmo/analysis/LightweightOscilloscopeNode.h"
#include "tmo/analysis/NoteLedAtom.h"
#include "tmo/analysis/NoteLedAtomNode.h"
#include "tmo/analysis/NoteObserverAtom.h"
#include "tmo/analysis/NoteObserverAtomNode.h"
#include "tmo/analysis/OscilloscopeAtom.h"
#include "tmo/analysis/OscilloscopeNode.h"
#include "tmo/core/TamsoCoreModule.h"

namespace {

using namespace tmo;

class Input {
public:
    Input(const uint8_t* data, size_t size) : at(data), end(data + size) {}
    bool empty() const { return at >= end; }
    template <class T>
    T next()
    {
        T value{};
        const size_t n = std::min(sizeof(T), size_t(end - at));
        std::memcpy(&value, at, n);
        at += n;
        return value;
    }

private:
    const uint8_t* at;
    const uint8_t* end;
};

constexpr uint32_t MAX_FRAMES = 512;
constexpr uint32_t RECORD_ROOM = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    core::TamsoCoreModule& m = (test::engineModel(), *core::TamsoCoreModule::instance);

    // Records sized by the input, inside fixed room (the header's size is the reader's word).
    const uint32_t scopeBytes = input.next<uint16_t>() % RECORD_ROOM;
    test::Readout<core::LightweightOscilloscopeNode> scope(m.lightweightOscilloscopeAtomClass.get(), scopeBytes);
    test::Readout<core::OscilloscopeNode> oscilloscope(m.oscilloscopeAtomClass.get(),
                                                        core::OscilloscopeNode::RECORD_BYTES);
    test::Readout<core::NoteObserverAtomNode> observer(m.noteObserverAtomClass.get(),
                                                       core::NoteObserverAtomNode::RECORD_BYTES);
    test::Readout<core::NoteLedAtomNode> led(m.noteLedAtomClass.get(), 4);
    // Counts outside 1 to 4 leave the scope without signals: its gate is then port 0.
    const int32_t signalCount = input.next<uint8_t>() % 6;
    const uint32_t signals = signalCount >= 1 && signalCount <= 4 ? uint32_t(signalCount) : 0;
    scope.sendInt(core::LightweightOscilloscopeNode::SIGNALS_MESSAGE, signalCount);
    observer.sendInt(1, input.next<int32_t>());

    const int32_t arraySize = int32_t(input.next<uint16_t>() % 9000);
    const uint32_t modelCount = input.next<uint16_t>() % 9000;
    std::vector<float> modelValues(modelCount, 0.5f);
    common_atoms::DataArrayComponentNode array(nullptr, arraySize, modelValues.data(), modelCount);
    const uint32_t peerBytes = input.next<uint16_t>() % 0x7FF0;
    engine::EventOutport peer(engine::PortType(0x8000 + peerBytes), 4);

    std::vector<std::unique_ptr<test::AudioInput>> audio;
    for (int i = 0; i < 8; ++i) {
        audio.push_back(std::make_unique<test::AudioInput>(MAX_FRAMES, 1));
        audio.back()->setCompressed({0.0f});
    }
    engine::DiscreteParameterOutport gate(26, 8), columns(25, 8), mode(25, 8);
    engine::EventOutport trigger(8, 8), notes(12, 8);
    for (uint32_t s = 0; s < signals; ++s) {
        scope.node->connectInport(s, &audio[s]->port);
    }
    for (auto* readout : std::initializer_list<engine::Processable*>{scope.node, oscilloscope.node, observer.node,
                                                                      led.node}) {
        engine::Arguments yes;
        yes.addBool(true);
        readout->processMessage(0, &yes);
    }
    oscilloscope.node->connectInport(core::OscilloscopeNode::frequencyInput, &audio[4]->port);
    oscilloscope.node->connectInport(core::OscilloscopeNode::holdOffInput, &audio[5]->port);
    oscilloscope.node->connectInport(core::OscilloscopeNode::triggerModeInput, &mode);
    oscilloscope.node->connectInport(core::OscilloscopeNode::notes, &notes);
    oscilloscope.node->connectInport(core::OscilloscopeNode::traceA, &audio[6]->port);
    oscilloscope.node->connectInport(core::OscilloscopeNode::traceB, &audio[7]->port);
    observer.node->connectInport(0, &notes);
    led.node->connectInport(0, &notes);
    array.connectInport(0, &peer);
    array.updateProcessFunc();

    for (int chunk = 0; chunk < 64 && !input.empty(); ++chunk) {
        const uint32_t frames = 1 + input.next<uint16_t>() % MAX_FRAMES;
        switch (input.next<uint8_t>() % 8) {
        case 0: // the reader's fields
            scope.put<uint32_t>(4, input.next<uint32_t>());
            scope.put<uint8_t>(0, input.next<uint8_t>());
            oscilloscope.put<uint8_t>(0, input.next<uint8_t>() % 3);
            break;
        case 1: { // notes of any key, channel and kind
            engine::NoteEvent event{};
            event.time = input.next<int32_t>();
            event.type = input.next<int32_t>();
            event.channel = input.next<int32_t>();
            event.key = input.next<int32_t>();
            event.velocity = input.next<float>();
            notes.getBuffer()->append(event);
            break;
        }
        case 2: // gate, trigger and samples per column
            gate.getBuffer()->clear();
            gate.getBuffer()->append(engine::BoolEvent{input.next<int32_t>(), (input.next<uint8_t>() & 1) != 0});
            trigger.getBuffer()->append(engine::Event{input.next<int32_t>(), 0});
            columns.getBuffer()->clear();
            columns.getBuffer()->append(engine::IntEvent{input.next<int32_t>(), input.next<int32_t>()});
            scope.node->connectInport(signals, &gate);
            scope.node->connectInport(signals + 1, &trigger);
            scope.node->connectInport(signals + 2, &columns);
            break;
        case 3: // control inputs
            audio[4]->setCompressed({input.next<float>()});
            audio[5]->setCompressed({input.next<float>()});
            mode.getBuffer()->clear();
            mode.getBuffer()->append(engine::IntEvent{engine::kCarriedOver, input.next<int32_t>()});
            break;
        case 4: // signals
            for (int i : {0, 1, 6, 7}) {
                audio[size_t(i)]->setCompressed({input.next<float>()});
            }
            break;
        case 5: { // a peer's array of its own size
            std::byte* slot = peer.getBuffer()->append();
            if (slot != nullptr) {
                std::memset(slot, input.next<uint8_t>(), peer.getBuffer()->elementSize);
            }
            break;
        }
        case 6: { // the model's array of any length
            const uint32_t count = input.next<uint16_t>() % 9000;
            float* values = count != 0 ? static_cast<float*>(engine::alignedAllocate(count * 4, 32)) : nullptr;
            for (uint32_t i = 0; i < count; ++i) {
                values[i] = float(i);
            }
            engine::Arguments message;
            message.addInt(int32_t(count));
            message.addPointer(values);
            array.processMessage(0, &message);
            break;
        }
        default: { // the processing delay
            engine::Context context = test::blockContext(frames, true);
            context.totalProcessingDelay = input.next<int32_t>();
            observer.run(context);
            break;
        }
        }
        const engine::Context context = test::blockContext(frames, (chunk & 1) != 0);
        scope.run(context);
        oscilloscope.run(context);
        observer.run(context);
        led.run(context);
        if (!array.processFunc.isEmpty()) {
            array.processFunc.call(&context);
        }
        notes.getBuffer()->clear();
        trigger.getBuffer()->clear();
        peer.getBuffer()->clear();
    }
    return 0;
}
