#pragma once

#include "modrix/core/ModelChangeListener.h"

namespace modrix::core {

class ObjectManager;

// The listener an object manager registers on the root of its tree: turns
// changes of strong relationships into attach and detach calls on the
// manager; other ownership kinds are ignored.
class ObjectManagerModelChangeListener : public ModelChangeListener {
public:
    // `manager` is a plain link: the manager owns this listener.
    explicit ObjectManagerModelChangeListener(ObjectManager* manager) : mManager(manager) {}

    void recordToOneChange(OneToOneRelationship& member, ModelObject* newValue, bool release) override;
    void recordInsertion(OneToManyRelationship& member, ModelObject* inserted) override;
    void recordRemoval(OneToManyRelationship& member, ModelObject* removed, uint64_t index, bool release) override;
    void recordClear(OneToManyRelationship& member) override;

    ObjectManager* getManager() const { return mManager; }

private:
    ObjectManager* mManager;
};

} // namespace modrix::core
