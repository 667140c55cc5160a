#pragma once

// DirectMidiInputMappings: the direct mappings of one MIDI input. While the
// object belongs to the engine configuration, each of its mappings is
// registered with the input (when that input is open): in the input's list
// offered first when the mapping's control id is 2^56 or more, else in the
// other. Removing a mapping, clearing the list, leaving the configuration
// and releasing the object unregister what is registered, so no removed
// mapping keeps receiving the input's messages. "Object Manager" thread.

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "tmo/engine_configuration/DirectMidiInputMappingsBase.h"
#include "tmo/hardware/HardwareControllerEvent.h"

namespace MidiSystem {
class MidiInputDispatch;
}

namespace tmo::engine_configuration {

class DirectMidiInputMapping;

class DirectMidiInputMappings : public DirectMidiInputMappingsBase {
public:
    DirectMidiInputMappings() { setClassTraits(0); }
    ~DirectMidiInputMappings() override;

    void insertIntoMappings(DirectMidiInputMapping* item, uint64_t index) override;
    void removeFromMappings(DirectMidiInputMapping* item, uint64_t index, bool releasing) override;
    void clearMappings() override;

    // The object joins `configuration`: registers every mapping. Leaving
    // unregisters them all.
    void joinConfiguration(core::HardwareControllerEventHost* configuration);
    void leaveConfiguration();

    // The open input whose index is `midiInputId`, or null.
    static MidiSystem::MidiInputDispatch* openInput(int32_t midiInputId) noexcept;

private:
    void registerMapping(DirectMidiInputMapping* mapping);
    void unregisterMapping(DirectMidiInputMapping* mapping);

    core::HardwareControllerEventHost* mConfiguration = nullptr;
    // Each registered mapping with the reference its registration holds.
    std::vector<base::core::SmartPtr<DirectMidiInputMapping>> mRegistered;
};

} // namespace tmo::engine_configuration
