/*
 * Builds a project tree by hand: objects are made with their required targets, then linked through
 * relationship definitions looked up by name. One running id counter passes through every
 * creation, so the order of the calls fixes the ids. The result holds its root by reference and
 * the rest as raw pointers, which are good only while the root keeps the tree alive. Two further
 * helpers adjust an atom or a track.
 */
#include "tmo/test/TrackDocument.h"

#include <stdexcept>
#include <string>

#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/RelationshipDefinition.h"
#include "tmo/routing/DirectMidiNoteDestination.h"
#include "tmo/timeline/InstrumentNoteClipEvent.h"
#include "tmo/matrix/MatrixSlot.h"
#include "tmo/matrix/MatrixTrackSlots.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/control/DecimalValueType.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/core/AudioSource.h"
#include "tmo/core/MonitorMode.h"
#include "tmo/device/SendModule.h"
#include "tmo/core/PanValueAtom.h"
#include "tmo/core/TrackAudioSourceWithCompensationDelay.h"
#include "tmo/core/TrackNoteSourceWithCompensationDelay.h"
#include "tmo/routing/SendAudioSource.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/core/TrackPostFaderAudioSource.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/track/Track.h"
#include "tmo/routing/TrackAudioDestination.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/track/TrackMixerModule.h"
#include "tmo/core/TrackType.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::test {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;

namespace {

// The local reference ends with this call, so the returned pointer relies on the group's list
// having taken the track. Main tracks go into a second list, `tracks`, as well; an effect track
// goes only into the list the caller names.
core::Track* addTrack(ModelObject* group, const char* list, uint32_t& nextId, core::TrackType* type)
{
    SmartPtr<ModelObject> track = makeWithRequiredTargets(core::TamsoCoreModule::instance->trackClass.get(), nextId);
    member<modrix::core::EnumAttributeDefinition>(track.get(), "track_type")->storeValue(track.get(), type);
    storeRelationship(group, list, track.get());
    if (std::string(list) == "owned_main_tracks") {
        storeRelationship(group, "tracks", track.get());
    }
    return static_cast<core::Track*>(track.get());
}

} // namespace

void storeRelationship(ModelObject* owner, const char* name, ModelObject* target)
{
    // One call serves to-one and to-many members; a name that is missing or is no relationship
    // throws std::logic_error from the lookup.
    member<modrix::core::RelationshipDefinition>(owner, name)->storeReadValue(owner, target);
}

TrackDocument makeTrackDocument()
{
    engineModel();
    core::TamsoCoreModule& core = *core::TamsoCoreModule::instance;
    // The document takes id 1, because an object draws its id before its required targets are
    // made; a creation inserted further up shifts all later ids.
    uint32_t nextId = 1;
    TrackDocument d;
    d.root = makeWithRequiredTargets(core.tamsoDocumentClass.get(), nextId);
    d.document = static_cast<core::TamsoDocument*>(d.root.get());
    // Group and master come with the document's required targets, so they are fetched here, not
    // made.
    ModelObject* group = d.document->getTrackGroup();
    d.master = static_cast<core::TrackGroup*>(group)->getMasterTrack();
    d.audio = addTrack(group, "owned_main_tracks", nextId, core::TrackType::audio);
    d.instrument = addTrack(group, "owned_main_tracks", nextId, core::TrackType::instrument);
    d.effect = addTrack(group, "owned_effect_tracks", nextId, core::TrackType::audio);

    SmartPtr<ModelObject> destination =
        makeWithRequiredTargets(core.directMidiNoteDestinationClass.get(), nextId);
    storeRelationship(d.root.get(), "direct_midi_note_destinations", destination.get());

    SmartPtr<ModelObject> slot = makeWithRequiredTargets(core.matrixSlotClass.get(), nextId);
    SmartPtr<ModelObject> clip = makeWithRequiredTargets(core.instrumentNoteClipEventClass.get(), nextId);
    storeRelationship(slot.get(), "clip", clip.get());
    storeRelationship(d.instrument->getMatrixSlots(), "slots", slot.get());
    d.slot = static_cast<core::MatrixSlot*>(slot.get());
    d.clip = static_cast<core::InstrumentNoteClipEvent*>(clip.get());

    SmartPtr<ModelObject> send = makeWithRequiredTargets(core.sendModuleClass.get(), nextId);
    // Needs the effect track made above: the send gets that track's own input in place of the
    // target it was created with.
    storeRelationship(send.get(), "return_summation_point", d.effect->getInputSummationPoint());
    storeRelationship(d.audio->getMixer(), "sends", send.get());
    d.send = static_cast<core::SendModule*>(send.get());

    // Routing: the tracks sum into the master, the instrument's notes feed
    // the MIDI destination, the send's output sums into the effect track.
    for (core::Track* track : {d.audio, d.instrument, d.effect}) {
        // Adds one source per track, three in all; the master is left out, as it would feed its
        // own input.
        storeRelationship(d.master->getInputSummationPoint(), "sources", track->getPostFaderSourceWithDelay());
    }
    storeRelationship(destination.get(), "sources", d.instrument->getPostFxNoteSourceWithDelay());
    storeRelationship(d.effect->getInputSummationPoint(), "sources", d.send->getSendOutput());

    ModelObject* instrument = d.instrument;
    // Set through definitions found by name and kind, so a renamed or retyped member throws
    // instead of being passed over.
    member<modrix::core::BoolAttributeDefinition>(instrument, "arm")->storeValue(instrument, true);
    member<modrix::core::EnumAttributeDefinition>(instrument, "monitor_mode")
        ->storeValue(instrument, core::MonitorMode::on);
    member<modrix::core::Int32AttributeDefinition>(instrument, "pitch_bend_range_up")->storeValue(instrument, 12);
    member<modrix::core::BoolAttributeDefinition>(send.get(), "is_active")->storeValue(send.get(), false);
    return d;
}

// The cast is unchecked: the atom's value type must be a DecimalValueType. The limits sit on that
// type object, not on the atom, and go in before the value meant for them.
void setRange(core::DecimalValueAtom* atom, double lo, double hi, double value)
{
    auto* type = static_cast<core::DecimalValueType*>(atom->getValueType());
    type->setMin(lo);
    type->setMax(hi);
    atom->setValue(value);
}

void monitorInStereo(core::Track* track)
{
    track->getInputSummationPoint()->setAudioBusType(core::AudioBusType::stereo);
    // Unchecked as well: the track's post-fader source has to be an AudioSource.
    static_cast<core::AudioSource*>(track->getPostFaderSource())->setAudioBusType(core::AudioBusType::stereo);
    track->setActive(true);
    track->setCanMonitorSelectedSource(true);
    track->setMonitorMode(core::MonitorMode::on);
    setRange(track->getMixer()->getPan(), -1.0, 1.0, 0.0);
}

} // namespace tmo::test
