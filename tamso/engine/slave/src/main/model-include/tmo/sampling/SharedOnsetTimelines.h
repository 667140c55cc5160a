#pragma once

// SharedOnsetTimelines: the onset timelines the document shares; kept alive
// by the document state's node. Its node (SharedOnsetTimelinesNode) starts
// with the nodes of the timelines listed when it is made; afterwards the
// schema's reactions mirror the list into the node's children of kind 0 like
// a timeline's events. Object-manager thread, inside events.

#include "tmo/core/SharedOnsetTimelinesBase.h"

namespace tmo::core {

class SharedOnsetTimelines : public SharedOnsetTimelinesBase {
public:
    SharedOnsetTimelines() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
