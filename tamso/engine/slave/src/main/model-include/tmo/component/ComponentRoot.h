#pragma once

// What the components below a root module ask of it: on the model side the
// voice count their channels follow, the reservation made before an edit
// rewires the root's node and the notice that their connections changed;
// on the audio side the notice that an atom's voice processors were
// replaced. The root generic module and its node, in the device area above,
// implement them.

#include <cstdint>

namespace tmo::core {

class ComponentRoot {
public:
    // How many voices the components below it run when they are effectively
    // polyphonic.
    virtual int32_t getVoiceCount() const = 0;
    // Called before an edit that rewires the root's node is published.
    virtual void reserveForRewiring() = 0;
    // The connections between its components changed: the node rewires them.
    virtual void connectionsChanged() = 0;

protected:
    ~ComponentRoot() = default;
};

class ComponentRootNode {
public:
    // Audio thread. A component's ports were replaced (new processors).
    virtual void voiceLayoutChanged() = 0;

protected:
    ~ComponentRootNode() = default;
};

} // namespace tmo::core
