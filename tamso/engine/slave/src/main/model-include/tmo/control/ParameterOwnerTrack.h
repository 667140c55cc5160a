#pragma once

// ParameterOwnerTrack and ParameterOwnerTrackNode: what a value atom and its
// node ask of the track they lie in, which the track area implements.
//
// On the model thread a parameter node made below a track registers with
// the track (ParameterOwnerTrack, the model object), which hands it the
// track's node at once or when that node is made; the atom also sends the
// track's node to its node when it is attached below a track. On the audio
// thread the node asks that node (ParameterOwnerTrackNode) for the recorder
// that takes its automation changes and whether the track monitors its
// input automatically.

namespace modrix::core {
class ModelObject;
}

namespace tmo::core {

class ValueAtomNode;
class ValueChangeRecorder;

class ParameterOwnerTrack {
public:
    // A parameter node made below this track: it gets the track's node now,
    // or waits for it.
    virtual void registerParameterNode(ValueAtomNode* node) = 0;
    // A waiting parameter node is deleted before the track's node is made.
    virtual void forgetParameterNode(ValueAtomNode* node) noexcept = 0;

    // The track `object` lies in (itself when it is one), or none.
    static ParameterOwnerTrack* enclosing(modrix::core::ModelObject* object);

protected:
    ~ParameterOwnerTrack() = default;
};

class ParameterOwnerTrackNode {
public:
    // The recorder of the track's automation, or none.
    virtual ValueChangeRecorder* getValueChangeRecorder() const noexcept = 0;
    // Whether the track's automatic monitoring is on right now.
    virtual bool isAutoMonitoring() const noexcept = 0;

protected:
    ~ParameterOwnerTrackNode() = default;
};

} // namespace tmo::core
