/*
 * Turns reactions into lines of `log`, so that a test can compare plain text. Message collects its
 * arguments through the add methods and writes one line on send; the child functions write theirs
 * at once. Both depend on canReach, which reads the shared `managerPresent` flag and the object's
 * `hasNode`.
 */
#include "tst/TestReactions.h"

#include <cstdio>

namespace tst::reactions {

bool managerPresent = false;
std::vector<std::string> log;

namespace {

bool canReach(const Reactor& object)
{
    return managerPresent && object.hasNode;
}

std::string number(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

void makeNode(Reactor& object)
{
    if (!object.hasNode) {
        object.hasNode = true;
        ++object.nodesMade;
    }
}

// Deliverability is settled here: a node or manager that appears before send no longer changes it.
Message::Message(Reactor& object, uint32_t messageId)
    : mObject(object), mId(messageId), mDeliverable(canReach(object))
{
}

void Message::addFloat(float value)
{
    // Nine significant digits tell any two floats apart; doubles need the seventeen used below.
    add(4, number("%.9g", value));
}

void Message::addDouble(double value)
{
    add(5, number("%.17g", value));
}

void Message::addBeats(double value)
{
    // Beats become fixed point with 32 fractional bits, truncated toward zero: 1.5 is written as
    // "10:6442450944".
    add(10, std::to_string(static_cast<int64_t>(value * 4294967296.0)));
}

void Message::addNode(Reactor* target, bool make)
{
    if (target != nullptr && make && mDeliverable) {
        makeNode(*target);
    }
    // Without `make`, a target that has no node is written as "8:null".
    add(8, target != nullptr && target->hasNode ? target->label : "null");
}

void Message::add(int tag, const std::string& value)
{
    mArguments += " " + std::to_string(tag) + ":" + value;
}

void Message::send()
{
    if (mDeliverable) {
        // Forwards (0x40000000 + member id) read best in hexadecimal.
        char id[16];
        std::snprintf(id, sizeof id, mId >= 0x40000000u ? "%#x" : "%u", mId);
        log.push_back("message " + mObject.label + " " + id + mArguments);
    }
}

void addChild(Reactor& owner, uint32_t kind, Reactor* item, uint64_t index)
{
    if (item == nullptr || !canReach(owner)) {
        return;
    }
    // Made only after the owner check, so an add that is not delivered leaves the item's
    // `nodesMade` unchanged.
    makeNode(*item);
    log.push_back("add " + owner.label + " " + std::to_string(kind) + " " + item->label + " " +
                  std::to_string(index));
}

void removeChild(Reactor& owner, uint32_t kind, Reactor* item, uint64_t index)
{
    if (item == nullptr || !item->hasNode || !canReach(owner)) {
        return;
    }
    log.push_back("remove " + owner.label + " " + std::to_string(kind) + " " + item->label + " " +
                  std::to_string(index));
}

void clearChildren(Reactor& owner, uint32_t kind)
{
    if (canReach(owner)) {
        log.push_back("clear " + owner.label + " " + std::to_string(kind));
    }
}

} // namespace tst::reactions
