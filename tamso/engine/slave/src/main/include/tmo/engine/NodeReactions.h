#pragma once

// The node seam of the generated reactions (schema/README.md, "Node
// reactions"): the generated setters, list operations and handlers decide
// which record a change posts; this seam decides whether it can be queued.
//
// Rules: nothing is queued, and no node is made, unless a node manager is
// current and the owner has a node. A child that is added has its node made
// (an add never carries a null child); a child without a node is not removed
// (it was never added); a message keeps its null node arguments.
//
// Threads: the "Object Manager" thread, inside an event (as EngineObject).

#include <cstdint>

#include "tmo/engine/EngineObject.h"

namespace engine {
class ArgumentsToNode;
}

namespace tmo::core::reactions {

// Whether records of `object` can be queued now.
bool canReach(const EngineObject& object);

// A position in beats as 32.32 fixed point, truncated toward zero. A value
// with no image (NaN, infinite, beyond the range) saturates at the int64
// limits, NaN gives 0; the model keeps the value it was given.
int64_t beatsToFixedPoint(double beats);

// A level in dB as the linear gain 10^(dB/20): the power of two taken in
// double precision, then narrowed (the model side and the processors that
// read the level at construction agree to the bit).
float decibelsToGain(double decibels);

// One node message of an object: arguments are taken only when the message
// can be delivered, and the record is handed over by `send`.
class Message {
public:
    Message(EngineObject& object, uint32_t messageId);
    ~Message();
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    void addBool(bool value);
    void addInt32(int32_t value);
    void addInt64(int64_t value);
    void addFloat(float value);
    void addDouble(double value);
    // A musical position in beats, as 32.32 fixed point (truncated toward zero).
    void addBeats(double beats);
    // A level in dB as its linear gain (decibelsToGain), a float.
    void addDecibelGain(double decibels);
    // A pointer whose target and ownership the message id defines (tag 7);
    // the record frees nothing.
    void addPointer(void* target);
    // The target's node (tag 8), made first when `make` says so; null for
    // no target or a target without a node.
    void addNode(EngineObject* target, bool make);
    // A reference-counted object (tag 12): the record holds one reference.
    void addObject(base::core::Object* target);
    void send();
    // Whether the record will be queued: a caller that hands over memory
    // with the message makes it only then.
    bool deliverable() const { return mDeliverable; }

private:
    engine::ArgumentsToNode* arguments();

    EngineObject& mObject;
    uint32_t mId;
    bool mDeliverable;
    bool mSent = false;
    engine::ArgumentsToNode* mArguments = nullptr;
};

// The item's node, made when it has none; nothing is queued (whoever uses
// the node wires it). Made only when records of an engine-object owner can
// be queued; under a plain model object, when a node manager is current.
void makeNode(EngineObject& owner, EngineObject* item);
void makeNode(modrix::core::ModelObject& owner, EngineObject* item);

void addChild(EngineObject& owner, uint32_t kind, EngineObject* item, uint64_t index);
void removeChild(EngineObject& owner, uint32_t kind, EngineObject* item, uint64_t index);
void clearChildren(EngineObject& owner, uint32_t kind);

} // namespace tmo::core::reactions
