#pragma once

// The node seam of the test schema's generated reactions: it writes what the
// engine's seam would queue as lines of text, with the same rules of
// delivery. A record goes out only while a manager is present
// (`managerPresent`) and the addressed object has a node; a message's
// target or an added child has its node made when asked; removing a nodeless
// child queues nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "tst/Reactor.h"

namespace tst::reactions {

extern bool managerPresent;
// "message <object> <id> <arguments>", "add <owner> <kind> <item> <index>",
// "remove ...", "clear <owner> <kind>"; arguments as "<tag>:<value>".
extern std::vector<std::string> log;

void makeNode(Reactor& object);

class Message {
public:
    Message(Reactor& object, uint32_t messageId);

    void addBool(bool value) { add(3, value ? "true" : "false"); }
    void addInt32(int32_t value) { add(1, std::to_string(value)); }
    void addInt64(int64_t value) { add(2, std::to_string(value)); }
    void addFloat(float value);
    void addDouble(double value);
    void addBeats(double value);
    void addNode(Reactor* target, bool make);
    void send();

private:
    void add(int tag, const std::string& value);

    Reactor& mObject;
    uint32_t mId;
    bool mDeliverable;
    std::string mArguments;
};

void addChild(Reactor& owner, uint32_t kind, Reactor* item, uint64_t index);
void removeChild(Reactor& owner, uint32_t kind, Reactor* item, uint64_t index);
void clearChildren(Reactor& owner, uint32_t kind);

} // namespace tst::reactions
