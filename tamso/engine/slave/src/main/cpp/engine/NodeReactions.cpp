/*
 * Passes changes on engine objects to their nodes as messages and child-list edits. A Message
 * gathers typed values into one argument record, which send() hands over through the object; a
 * record still unsent at destruction goes to the node manager to be freed. The free functions
 * create nodes and queue the adding, removing and clearing of children. Where the object has no
 * node or no node manager is active, they leave the node side untouched.
 */
#include "tmo/engine/NodeReactions.h"

#include "engine/core/Arguments.h"
#include "tmo/engine/NodeManager.h"

#include <cmath>
#include <limits>

namespace tmo::core::reactions {

// Works as a power of two: 20 dB gives 2^3.32, a gain of 10, and -20 dB gives 0.1.
float decibelsToGain(double decibels)
{
    // 0.16609640474436813 is log2(10) / 20.
    return float(std::exp2(decibels * 0.16609640474436813));
}

// Scales by 2^32, so 1.5 beats becomes 6442450944. What is left below one unit is cut toward zero,
// and values out of range are clamped.
int64_t beatsToFixedPoint(double beats)
{
    const double scaled = beats * 4294967296.0;
    // Both range checks below are false for NaN, and casting NaN to an integer is undefined, so it
    // has to be caught first.
    if (std::isnan(scaled)) {
        return 0;
    }
    // 2^63 is exact in a double; anything at or beyond it has no int64 image.
    if (scaled >= 9223372036854775808.0) {
        return std::numeric_limits<int64_t>::max();
    }
    if (scaled <= -9223372036854775808.0) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(scaled);
}

bool canReach(const EngineObject& object)
{
    return object.getNode() != nullptr && activeNodeManager() != nullptr;
}

// Whether the message can be delivered is decided once, here. If it cannot, the add methods
// allocate no record and send() does nothing.
Message::Message(EngineObject& object, uint32_t messageId)
    : mObject(object), mId(messageId), mDeliverable(canReach(object))
{
}

Message::~Message()
{
    // Records leave in the order they were taken: one that was never sent
    // is freed through the queue too.
    if (!mSent && mArguments != nullptr) {
        if (NodeManager* manager = activeNodeManager()) {
            manager->queueArgumentsToFree(mArguments);
        } else {
            releaseArgumentsToNode(mArguments);
        }
    }
}

engine::ArgumentsToNode* Message::arguments()
{
    if (mArguments == nullptr) {
        mArguments = new engine::ArgumentsToNode();
    }
    return mArguments;
}

void Message::addBool(bool value)
{
    if (mDeliverable) {
        arguments()->addBool(value);
    }
}

void Message::addInt32(int32_t value)
{
    if (mDeliverable) {
        arguments()->addInt(value);
    }
}

void Message::addInt64(int64_t value)
{
    if (mDeliverable) {
        arguments()->addInt64(value);
    }
}

void Message::addFloat(float value)
{
    if (mDeliverable) {
        arguments()->addFloat(value);
    }
}

void Message::addDouble(double value)
{
    if (mDeliverable) {
        arguments()->addDouble(value);
    }
}

void Message::addBeats(double beats)
{
    if (mDeliverable) {
        arguments()->addBeatTime(beatsToFixedPoint(beats));
    }
}

void Message::addDecibelGain(double decibels)
{
    addFloat(decibelsToGain(decibels));
}

void Message::addPointer(void* target)
{
    if (mDeliverable) {
        arguments()->addPointer(target);
    }
}

// A null target still adds a null pointer, so the values after it keep their positions in the
// record.
void Message::addNode(EngineObject* target, bool make)
{
    if (!mDeliverable) {
        return;
    }
    EngineObjectNode* node = nullptr;
    if (target != nullptr) {
        node = make ? target->createNode<EngineObjectNode>() : target->getNode();
    }
    arguments()->addSenderPointer(node);
}

void Message::addObject(base::core::Object* target)
{
    if (mDeliverable) {
        arguments()->addObject(target);
    }
}

// Add the values first. The record is passed on once and the pointer dropped, so the destructor
// does not free it; a message without values passes null.
void Message::send()
{
    if (mDeliverable && !mSent) {
        mSent = true;
        mObject.sendMessageToNode(mId, mArguments);
        mArguments = nullptr;
    }
}

void makeNode(EngineObject& owner, EngineObject* item)
{
    if (item != nullptr && canReach(owner)) {
        item->createNode<EngineObjectNode>();
    }
}

// There is no owner node to check here, so an active manager is enough.
void makeNode(modrix::core::ModelObject&, EngineObject* item)
{
    if (item != nullptr && activeNodeManager() != nullptr) {
        item->createNode<EngineObjectNode>();
    }
}

void addChild(EngineObject& owner, uint32_t kind, EngineObject* item, uint64_t index)
{
    if (item == nullptr || !canReach(owner)) {
        return;
    }
    EngineObjectNode* child = item->createNode<EngineObjectNode>();
    if (child != nullptr) {
        activeNodeManager()->queueAddChildNode(owner.getNode(), kind, child, index);
    }
}

// Unlike addChild, this does not create a node for the item: without one there is nothing to
// remove.
void removeChild(EngineObject& owner, uint32_t kind, EngineObject* item, uint64_t index)
{
    if (item == nullptr || item->getNode() == nullptr || !canReach(owner)) {
        return;
    }
    activeNodeManager()->queueRemoveChildNode(owner.getNode(), kind, item->getNode(), index);
}

void clearChildren(EngineObject& owner, uint32_t kind)
{
    if (canReach(owner)) {
        activeNodeManager()->queueClearChildNodes(owner.getNode(), kind);
    }
}

} // namespace tmo::core::reactions
