#pragma once

// What a track's recorder must hear before an object leaves the track: the
// recorder forgets every reference it holds to the object or to anything
// inside it, and learns when the object's node is deleted, so that nothing it
// recorded still points at a removed parameter or device. Temporal events
// (clips, notes) are not reported.
//
// Object-manager thread, inside an event.

namespace modrix::core {
class ModelObject;
}

namespace tmo::core {

class TrackRecorder;

// `recorder` may be none (a track without one); then nothing happens.
void registerChildObject(TrackRecorder* recorder, modrix::core::ModelObject* object);

} // namespace tmo::core
