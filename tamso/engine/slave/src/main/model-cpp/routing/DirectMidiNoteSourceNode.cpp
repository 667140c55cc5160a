#include "tmo/routing/DirectMidiNoteSourceNode.h"

#include "midiserver/MidiProvider.h"
#include "tmo/routing/DirectMidiNoteSource.h"

namespace tmo::core {

DirectMidiNoteSourceNode::DirectMidiNoteSourceNode(EngineObject* source) : NoteSourceNode(source)
{
    if (auto* model = dynamic_cast<DirectMidiNoteSource*>(source)) {
        deviceName = model->getMidiDeviceName();
        deviceIndex = model->getMidiDeviceIndex();
    }
    if (deviceIndex >= 0 && deviceIndex < 512) {
        ::openMidiInputPort(deviceName, uint32_t(deviceIndex));
        opened = true;
    }
}

DirectMidiNoteSourceNode::~DirectMidiNoteSourceNode()
{
    if (opened) {
        ::closeMidiInputPort(uint32_t(deviceIndex));
    }
}

} // namespace tmo::core
