#pragma once

#include <string>
#include <vector>

#include "tst/GadgetBase.h"

namespace tst {

// A hand-written engine class: it records the reactions that the generated
// accessors give it a chance to run.
class Gadget : public GadgetBase {
public:
    Gadget();

    void setCount(int32_t value) override;
    void insertIntoParts(Part* item, uint64_t index) override;
    void reset(bool all, int32_t count, const base::core::String& label, Part* target) override;
    void wake() override;

    // What the reactions saw, in order ("setCount 4 -> 4").
    std::vector<std::string> reactions;
};

} // namespace tst
