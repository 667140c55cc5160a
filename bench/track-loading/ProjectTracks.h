#pragma once

// Benchmark support: the tracks of the benches' generated projects, from the
// product schema's classes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/ModelObject.h"
#include "tmo/control/MidiParameterAtom.h"
#include "tmo/core/MidiParameterContainer.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/SendModule.h"
#include "tmo/routing/TrackAudioDestination.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/track/PermanentAutomationLane.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackMixerModule.h"

namespace projectbench {

// A main track of `group`: its required parts (timeline, routing points and
// sources, device chain, recorder, meters, feedback), a mixer with two sends,
// four automation lanes and `parameters` parameters in its MIDI parameter
// container.
inline tmo::core::Track* addTrack(modrix::core::ModelObject* group, uint32_t& nextId, int parameters)
{
    using base::core::SmartPtr;
    using modrix::core::ModelObject;
    tmo::core::TamsoCoreModule& core = *tmo::core::TamsoCoreModule::instance;
    SmartPtr<ModelObject> made = tmo::test::makeWithRequiredTargets(core.trackClass.get(), nextId);
    tmo::test::storeRelationship(group, "owned_main_tracks", made.get());
    tmo::test::storeRelationship(group, "tracks", made.get());
    auto* track = static_cast<tmo::core::Track*>(made.get());
    for (int s = 0; s < 2; ++s) {
        SmartPtr<ModelObject> send = tmo::test::makeWithRequiredTargets(core.sendModuleClass.get(), nextId);
        tmo::test::storeRelationship(track->getMixer(), "sends", send.get());
    }
    for (int l = 0; l < 4; ++l) {
        SmartPtr<ModelObject> lane = tmo::test::makeWithRequiredTargets(core.permanentAutomationLaneClass.get(), nextId);
        tmo::test::storeRelationship(track, "automation_lanes", lane.get());
    }
    for (int p = 0; p < parameters; ++p) {
        SmartPtr<ModelObject> parameter = tmo::test::makeWithRequiredTargets(core.midiParameterAtomClass.get(), nextId);
        tmo::test::storeRelationship(track->getMidiParameterContainer(), "parameters", parameter.get());
    }
    return track;
}

// Routing between the tracks: each one's first send returns into the next one's input.
inline void routeSendsToTheNextTrack(const std::vector<tmo::core::Track*>& tracks)
{
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        tmo::test::storeRelationship(tracks[t]->getMixer()->getSendsAt(0), "return_summation_point",
                                     tracks[(t + 1) % tracks.size()]->getInputSummationPoint());
    }
}

} // namespace projectbench
