#include "tmo/component/Port.h"

#include "tmo/core/ChannelCount.h"
#include "tmo/core/SignalPortBase.h"
#include "tmo/core/ZinthEventPortBase.h"

namespace tmo::core {

namespace {

constexpr engine::PortType NO_ENGINE_PORT = 30;

// A signal port's channel count (by its number) to its audio port type.
engine::PortType signalPortType(const ChannelCount* channelCount)
{
    if (channelCount == nullptr) {
        return NO_ENGINE_PORT;
    }
    switch (channelCount->getNumber()) {
    case 0: // parent: two channels
        return 1;
    case 1: // scalar
    case 2: // mono
        return 0;
    case 3: // stereo
        return 1;
    case 4: // quad
        return 2;
    case 6: // octa
        return 3;
    default: // surround 5.1 and anything else
        return NO_ENGINE_PORT;
    }
}

// The peer's event size is unbounded; only its low 16 bits enter the code.
engine::PortType zinthPortType(const ZinthEventPortBase& port)
{
    engine::PortType code = engine::port_type::kCustomFlag | (port.getEventDataSize() & 0xFFFF);
    if (port.getIsValuePort()) {
        code |= engine::port_type::kDiscreteParameterFlag;
    }
    return code;
}

// The port type of the classes whose type does not depend on their values,
// by class id (the schema's numbers, shared with the peer).
engine::PortType fixedPortType(const modrix::core::ClassDefinition* portClass)
{
    static constexpr struct {
        int32_t classId;
        engine::PortType type;
    } table[] = {
        {37, 27},   // biquad_port: biquad coefficient events
        {98, 26},   // boolean_port
        {254, 9},   // decimal_port
        {122, 25},  // indexed_port
        {219, 25},  // integer_port
        {80, 28},   // sound_port
        {3869, 24}, // wavetable_port
        {535, 14},  // note_trigger_port
        {61, 12},   // note_port
        {184, 11},  // midi_port
        {57, 8},    // trigger_port
        {1840, 4},  // double_audio_port: one channel, 64-bit
    };
    for (const modrix::core::ClassDefinition* c = portClass; c != nullptr; c = c->getSuperclass()) {
        for (const auto& row : table) {
            if (row.classId == c->getClassId()) {
                return row.type;
            }
        }
    }
    return -1;
}

} // namespace

engine::PortType Port::getEnginePortType() const
{
    const engine::PortType fixed = fixedPortType(getClassDefinition());
    if (fixed >= 0) {
        return fixed;
    }
    if (const auto* signal = dynamic_cast<const SignalPortBase*>(this)) {
        return signalPortType(signal->getChannelCount());
    }
    if (const auto* zinth = dynamic_cast<const ZinthEventPortBase*>(this)) {
        return zinthPortType(*zinth);
    }
    return NO_ENGINE_PORT;
}

} // namespace tmo::core
