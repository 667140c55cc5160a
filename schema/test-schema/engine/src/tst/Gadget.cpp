/*
 * Each override leaves one line in `reactions`, in call order. setCount and insertIntoParts run
 * the base version before recording; reset and wake only record.
 */
#include "tst/Gadget.h"

#include "tst/Part.h"

namespace tst {

Gadget::Gadget()
{
    // per-voice, as the class data says.
    setClassTraits(4);
}

void Gadget::setCount(int32_t value)
{
    // The base runs first, so the number after the arrow is what getCount returns once the call is
    // done.
    GadgetBase::setCount(value);
    reactions.push_back("setCount " + std::to_string(value) + " -> " + std::to_string(getCount()));
}

void Gadget::insertIntoParts(Part* item, uint64_t index)
{
    GadgetBase::insertIntoParts(item, index);
    reactions.push_back("insertIntoParts " + std::to_string(index));
}

void Gadget::reset(bool all, int32_t count, const base::core::String& label, Part* target)
{
    reactions.push_back("reset " + std::string(all ? "true" : "false") + " " + std::to_string(count) + " " +
                        label.toStdString() + " " + (target ? std::to_string(target->getSize()) : "null"));
}

void Gadget::wake()
{
    reactions.push_back("wake");
}

} // namespace tst
