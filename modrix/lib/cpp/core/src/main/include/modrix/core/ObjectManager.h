#pragma once

// ObjectManager: the owner of one tree of model objects and the only way
// work reaches it.
//
// Aims: work arrives as actions that run one at a time on the manager's
// thread, each inside an event. While an event is open, strong relationship
// changes report which objects enter and leave the tree; the manager keeps an
// object-id map of every object in the tree (ids are the objects' own; the
// manager never assigns one); objects that leave for good stay alive until
// the event ends; objects taken out for a move keep their ids and stay alive
// until they are inserted again.
//
// Order of one event (`execute`): the outermost event's `onEventBegin`, each
// listener's `eventBegun`; pending end-of-event actions; the action; the
// end-of-event actions it added; then each listener's `eventEnded`, the
// release of the objects that left the tree and, at depth 0, `onEventEnd`.
// An action that throws still ends its event the same way before the
// exception leaves `execute`, so one failing change never wedges the tree.
//
// Threads: actions, events, tree changes, the id map, users and locks belong
// to the owner thread and take no lock. `post`, `postLambda`,
// `requestShutdown`, `waitForShutdown` and `shutdown` may be called from any
// thread. The process-wide root map is guarded by its own lock.
//
// Life cycle: construct, `setRoot` (or a subclass's attach), post work,
// `shutdown`, release. The last release detaches the manager from its tree.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Thread.h"
#include "modrix/core/ObjectIdMap.h"

namespace modrix::core {

class Member;
class ModelElement;
class ModelObject;
class ObjectManagerAction;
class ObjectManagerListener;
class ObjectManagerModelChangeListener;
class OneToManyRelationship;
class OneToOneRelationship;
class User;

class ObjectManager : public ObjectIdMap {
public:
    static constexpr uint32_t INVARIANT_CHECK_INTERVAL_MS = 200;

    ObjectManager();
    ~ObjectManager() override;

    // Last release: detaches from the tree and the root map, drops users,
    // listeners, moved and released objects and pending end-of-event actions.
    bool onLastReference() override;

    // Owner thread. The object mapped to `id`, or null.
    ModelObject* getObjectById(uint32_t id) override;
    // Owner thread (or before any work). Holds `root`, enters it in the root
    // map, registers the tree and listens to every relationship change in it.
    virtual void setRoot(ModelObject* root);
    // Owner thread. A new user whose name is made unique among the users
    // ("user", "user2", "user3", ...), with the next user id.
    virtual User* addUser(const base::core::String& name);
    // Owner thread. Appends `user` (held) and makes this its manager.
    virtual void addUser(User* user);
    virtual void removeUser(User* user);
    // Any thread. Queues `action` (owned by the queue from now on) to run in
    // its own event on the owner thread.
    virtual void post(ObjectManagerAction* action) = 0;
    // Any thread but the owner thread. Runs `action` (still the caller's) in
    // an event on the owner thread and waits until it has run; an exception
    // of the action is rethrown here.
    virtual void executeAndWait(ObjectManagerAction* action);
    // Owner thread. Runs `action` in an event (see the order above); an
    // exception passes out after the event has ended.
    virtual void execute(ObjectManagerAction* action);
    // Any thread. True on the thread that owns the tree.
    virtual bool isOnOwnerThread() = 0;
    // Owner thread. Hook of managers that check their thread; nothing here.
    virtual void enableOwnerThreadCheck();
    // Owner thread. Open and close one event (nesting allowed).
    virtual void beginEvent();
    virtual void endEvent();
    // Owner thread. Run when the outermost event opens and closes; nothing here.
    virtual void onEventBegin();
    virtual void onEventEnd();
    // Owner thread. Runs queued work on the calling thread.
    virtual void processEvents() = 0;
    // Any thread. Posts one shutdown action (once).
    virtual void requestShutdown();
    // Any thread but the owner thread. Waits until the shutdown has run.
    virtual void waitForShutdown();
    // Any thread. On the owner thread shuts down at once; elsewhere requests
    // the shutdown and waits for it.
    virtual void shutdown();
    // Owner thread. Tells the listeners, then marks the manager shut down.
    virtual void doShutdown();
    // Owner thread. Appends / removes a listener (held), in order.
    virtual void addListener(ObjectManagerListener* listener);
    virtual void removeListener(ObjectManagerListener* listener);
    // Owner thread, inside an event, before the change. Only strong
    // relationships concern the manager; the others are ignored.
    virtual void recordToOneChange(OneToOneRelationship& member, ModelObject* newValue, bool release);
    virtual void recordInsertion(OneToManyRelationship& member, ModelObject* inserted);
    virtual void recordRemoval(OneToManyRelationship& member, ModelObject* removed, uint64_t index, bool release);
    virtual void recordClear(OneToManyRelationship& member);
    // Owner thread. Runs the full check when it is due (every 200 ms at most);
    // answers true. An InvariantFailedException passes out.
    virtual bool checkInvariantsIfDue();
    virtual bool shouldCheckInvariants();
    virtual uint32_t getInvariantCheckInterval();
    // Owner thread. Validates every object reachable from the root through
    // any relationship, each once, values before their owner.
    virtual void checkAllInvariants();
    // Owner thread. Every listener's `managerShutDown`.
    virtual void notifyShutdown();
    // Owner thread. A user took or gave up a lock; the listeners are told.
    virtual void lockAcquired(User& user, ModelElement* target);
    virtual void lockReleased(User& user, ModelElement* target);

    // Owner thread, inside an event. Registers `object` and its descendants,
    // or ends the move of an object taken out with release false.
    virtual void attachObject(ModelObject* object);
    // Owner thread, inside an event. Release true: unregisters the subtree and
    // keeps it alive until the event ends. False: keeps it registered and
    // alive for a move, still listening to changes inside it.
    virtual void detachObject(ModelObject* object, bool release);
    // Owner thread. Map and unmap the ids of `object` and its descendants.
    void registerObjectTree(ModelObject* object);
    void unregisterObjectTree(ModelObject* object);

    // Any thread. Wraps `function` in an action and posts it.
    void postLambda(std::function<void()> function);
    // Owner thread. Runs `function` before the current event's `execute`
    // returns (or at the next one); dropped once shutdown was requested.
    void runAtEndOfEvent(std::function<void()> function);

    // Any thread. The manager of the tree that holds `object` (from a member:
    // its owner's tree), or null.
    static ObjectManager* findObjectManager(ModelObject* object);
    static ObjectManager* findObjectManager(Member* member);

    // Owner thread.
    ModelObject* getRoot() const noexcept { return mRoot.get(); }
    int32_t getEventDepth() const noexcept { return mEventDepth; }
    const std::vector<base::core::SmartPtr<User>>& getUsers() const noexcept { return mUsers; }
    bool isMoving(ModelObject* object) const { return mMovedObjects.count(object) != 0; }
    bool isReleasing(ModelObject* object) const { return mReleasedObjects.count(object) != 0; }
    std::size_t getRegisteredObjectCount() const noexcept { return mObjectsById.size(); }
    // Any thread.
    bool isShutDown();

protected:
    // Owner thread. Lets go of the tree, its users, listeners and held
    // objects (the last release of the manager does it too); a manager whose
    // objects must go on their own thread calls it while shutting down.
    void detachFromTree();

private:
    using HeldObjects = std::map<ModelObject*, base::core::SmartPtr<ModelObject>>;

    void runEndOfEventActions();
    void wakeShutdownWaiters();

    base::core::SmartPtr<ModelObject> mRoot;
    std::unordered_map<uint32_t, ModelObject*> mObjectsById;
    std::vector<base::core::SmartPtr<ObjectManagerListener>> mListeners;
    std::vector<base::core::SmartPtr<User>> mUsers;
    base::core::SmartPtr<ObjectManagerModelChangeListener> mChangeListener;
    int32_t mNextUserId = 0;
    std::mutex mMutex;
    std::condition_variable mShutdownCondition;
    bool mShutdownRequested = false;
    bool mShutDown = false;
    int32_t mEventDepth = 0;
    HeldObjects mMovedObjects;
    HeldObjects mReleasedObjects;
    // Moved objects that came back in the current event, held to its end.
    std::vector<base::core::SmartPtr<ModelObject>> mArrivedObjects;
    bool mInvariantsChecked = false;
    int64_t mLastInvariantCheck = 0;
    bool mRunningEndOfEventActions = false;
    std::vector<std::unique_ptr<base::core::Runnable>> mEndOfEventActions;
};

} // namespace modrix::core
