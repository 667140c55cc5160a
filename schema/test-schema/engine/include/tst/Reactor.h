#pragma once

#include <string>

#include "tst/ReactorBase.h"

namespace tst {

// A hand-written root that stands for an engine object: it may have a node
// (a flag here), made on demand through the test seam (tst/TestReactions.h).
class Reactor : public ReactorBase {
public:
    Reactor() { setClassTraits(0); }

    std::string label = "?";   // names the object in the seam's log
    bool hasNode = false;
    int nodesMade = 0;
};

} // namespace tst
