#pragma once

// A processor built from a port layout as its atom's node builds it, fed by
// sources the test writes, run one chunk at a time on a test engine's
// context. Header-only: the engine's tests include it beside TestEngine.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/Processor.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/component/AtomNode.h"

namespace tmo::test {

template <class T>
struct ProcessorDeleter {
    void operator()(T* p) const { delete p; }
};
template <class T>
using MadeProcessor = std::unique_ptr<T, ProcessorDeleter<T>>;

// Built through the class's creator singleton, its routine chosen.
template <class T>
MadeProcessor<T> makeProcessor(engine::PortTypeList in, engine::PortTypeList out, tmo::core::Atom* atom = nullptr)
{
    engine::PortLayout layout;
    layout.inportTypes = std::move(in);
    layout.outportTypes = std::move(out);
    layout.oversampling = engine::getOversamplingOneX();
    layout.atom = atom;
    MadeProcessor<T> processor(engine::ProcessorCreatorSingleton<T>::getInstance()->create(&layout, nullptr));
    processor->updateProcessFunc();
    return processor;
}

// Hands `node` its port layout and one processor of class T for `voices`
// voices, as the model's port configuration does, and sets its channel
// count; answers the processor, which the node owns.
template <class T>
T* configureAtomNode(tmo::core::AbstractAtomNode& node, engine::PortTypeList in, engine::PortTypeList out,
                     std::int32_t voices)
{
    auto* layout = new engine::PortLayout();
    layout->inportTypes = std::move(in);
    layout->outportTypes = std::move(out);
    layout->oversampling = engine::getOversamplingOneX();
    layout->creator = engine::ProcessorCreatorSingleton<T>::getInstance();
    const engine::ProcessorCreationArgument argument{voices, 0};
    T* processor = engine::ProcessorCreatorSingleton<T>::getInstance()->create(layout, &argument);
    engine::ArgumentsToNode arguments;
    arguments.addPointer(layout);
    arguments.addPointer(new std::vector<engine::Processor*>{processor});
    node.processMessage(tmo::core::AbstractAtomNode::PORT_CONFIGURATION_MESSAGE, &arguments);
    node.setChannelCount(std::uint32_t(voices));
    return processor;
}

// Node message `id` with one int32 argument, delivered at once.
inline void sendIntMessage(engine::Processable& target, std::uint32_t id, std::int32_t value)
{
    engine::ArgumentsToNode arguments;
    arguments.addInt(value);
    target.processMessage(id, &arguments);
}

// An audio source: one channel (or more), constant or one value per frame.
class AudioSource {
public:
    explicit AudioSource(std::uint32_t frames, std::uint32_t channels = 1) : port(frames, channels) { constant(0.0f); }

    AudioSource& constant(float value)
    {
        engine::AudioBuffer* b = port.getBuffer();
        b->layout = 0;
        for (std::uint32_t i = 0; i < 8 && i < b->capacity * b->channels; ++i) {
            b->samples()[i] = value;
        }
        return *this;
    }
    // Frame i of every channel from f(i); channel c of frame i from f(i, c) with two arguments.
    template <class F>
    AudioSource& frames(F f)
    {
        engine::AudioBuffer* b = port.getBuffer();
        b->layout = b->channels;
        for (std::uint32_t i = 0; i < b->capacity; ++i) {
            for (std::uint32_t c = 0; c < b->channels; ++c) {
                if constexpr (std::is_invocable_v<F, std::uint32_t, std::uint32_t>) {
                    b->samples()[i * b->channels + c] = float(f(i, c));
                } else {
                    b->samples()[i * b->channels + c] = float(f(i));
                }
            }
        }
        return *this;
    }
    engine::AudioOutport port;
};

// An event source of port type `code`.
template <class E>
class EventSource {
public:
    EventSource(engine::PortType code, std::uint16_t capacity = 64) : port(code, capacity) {}
    EventSource& set(std::vector<E> events)
    {
        engine::EventBufferBase* b = port.getBuffer();
        b->clear();
        for (const E& e : events) {
            b->append(e);
        }
        return *this;
    }
    engine::EventOutport port;
};

// The outport's audio buffer.
inline const engine::AudioBuffer* audioOut(engine::Processor& p, std::uint32_t index)
{
    return static_cast<engine::AudioOutport*>(p.getOutport(index))->getBuffer();
}

// Frame i of channel 0 as a reader sees it (a compressed buffer answers its one frame).
inline float sampleAt(const engine::AudioBuffer* b, std::uint32_t i)
{
    return b->samples()[std::size_t(b->layout) * i];
}

} // namespace tmo::test
