/*
 * Manages one object tree: it indexes the objects by id, runs actions as events, and looks after
 * listeners, users and shutdown. The record methods keep the index in step with strong
 * relationships and act before a change is stored. Objects leaving the tree are held in maps of
 * moved or released objects, so that they do not die in the middle of an event. mMutex guards the
 * shutdown flags and a process-wide map with its own lock finds the manager of a root; the rest is
 * used without a lock and must stay on the thread that runs the events.
 */
#include "modrix/core/ObjectManager.h"

#include <algorithm>
#include <unordered_set>

#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/Member.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ObjectManagerAction.h"
#include "modrix/core/ObjectManagerListener.h"
#include "modrix/core/ObjectManagerModelChangeListener.h"
#include "modrix/core/Relationship.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/User.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

namespace {

// Which manager owns which tree. Device-notification threads look managers
// up while the event thread enters and removes roots, so it is locked.
struct RootMap {
    std::mutex mutex;
    std::map<ModelObject*, ObjectManager*> managers;
};

RootMap& rootMap()
{
    // Never deleted, so lookups and removals still work during static destruction.
    static RootMap* const map = new RootMap();
    return *map;
}

[[maybe_unused]] RootMap& madeRootMap = rootMap();

void enterRoot(ModelObject* root, ObjectManager* manager)
{
    RootMap& map = rootMap();
    std::lock_guard<std::mutex> lock(map.mutex);
    // Replaces an earlier entry, so the last manager to enter a root owns it.
    map.managers[root] = manager;
}

// Only this manager's own entry: another manager may have taken the root over.
void removeRoot(ModelObject* root, ObjectManager* manager)
{
    RootMap& map = rootMap();
    std::lock_guard<std::mutex> lock(map.mutex);
    auto it = map.managers.find(root);
    if (it != map.managers.end() && it->second == manager) {
        map.managers.erase(it);
    }
}

bool isStrong(Relationship& member)
{
    return member.getRelationshipDefinition()->isStrong();
}

int64_t monotonicMillis()
{
    // Whole milliseconds, rounded down: 2500000 ns gives 2.
    return static_cast<int64_t>(base::core::System::currentTimeNanos(false) / 1000000u);
}

} // namespace

ObjectManager::ObjectManager()
{
    mObjectsById.reserve(8);
}

ObjectManager::~ObjectManager() = default;

// The ties to the tree are cut here because the destructor does none of this work itself.
bool ObjectManager::onLastReference()
{
    detachFromTree();
    return true;
}

void ObjectManager::detachFromTree()
{
    // The listener has to come off the root while both pointers are still set, since the registry
    // knows it by a bare pointer. A second call finds everything empty and changes nothing.
    if (mRoot) {
        if (mChangeListener) {
            mRoot->removeChangeListener(mChangeListener.get());
        }
        removeRoot(mRoot.get(), this);
    }
    // Moved objects that never came back still carry the listener; it is about
    // to go, so they must not keep pointing at it.
    if (mChangeListener) {
        for (auto& [object, held] : mMovedObjects) {
            object->removeChangeListener(mChangeListener.get());
        }
    }
    mRoot = nullptr;
    mListeners.clear();
    for (const SmartPtr<User>& user : mUsers) {
        // Locks are dropped before the user list is cleared, because a lock holds a reference to
        // its user.
        user->dropLocks();
    }
    mUsers.clear();
    mChangeListener = nullptr;
    // Letting objects go can run their destructors. Swapping into a local first means the member
    // is already empty if one of them leads back to this manager.
    HeldObjects moved;
    moved.swap(mMovedObjects);
    moved.clear();
    HeldObjects released;
    released.swap(mReleasedObjects);
    released.clear();
    mArrivedObjects.clear();
    mEndOfEventActions.clear();
    mObjectsById.clear();
}

ModelObject* ObjectManager::getObjectById(uint32_t id)
{
    auto it = mObjectsById.find(id);
    return it == mObjectsById.end() ? nullptr : it->second;
}

// Enters the new root in the process-wide map, indexes its whole tree and then hangs a fresh
// change listener on it. The root must not be null.
void ObjectManager::setRoot(ModelObject* root)
{
    if (mRoot && mRoot.get() != root) {
        // The earlier tree must not keep reaching a listener that is dropped
        // below, nor be found as this manager's tree.
        if (mChangeListener) {
            mRoot->removeChangeListener(mChangeListener.get());
        }
        removeRoot(mRoot.get(), this);
    }
    mRoot = root;
    enterRoot(root, this);
    registerObjectTree(root);
    // Matters when the same root is set again: it still carries the listener that is replaced
    // next. On a new root the removal finds nothing.
    if (mChangeListener && mRoot) {
        mRoot->removeChangeListener(mChangeListener.get());
    }
    mChangeListener = new ObjectManagerModelChangeListener(this);
    root->addChangeListener(mChangeListener.get());
}

// Keeps names unique by adding a number, starting at 2. With `guest` and `guest2` taken, another
// `guest` becomes `guest3`.
User* ObjectManager::addUser(const String& name)
{
    String candidate = name;
    int32_t suffix = 2;
    auto taken = [this](const String& text) {
        return std::any_of(mUsers.begin(), mUsers.end(),
                           [&text](const SmartPtr<User>& user) { return user->getName().equals(text); });
    };
    while (taken(candidate)) {
        base::core::StringBuilder text;
        text << name << suffix++;
        candidate = text.toString();
    }
    SmartPtr<User> user(new User(this, candidate, mNextUserId++));
    mUsers.push_back(user);
    return user.get();
}

// Takes in a user made elsewhere and keeps its name as it is, without the search for a free one.
void ObjectManager::addUser(User* user)
{
    mUsers.push_back(SmartPtr<User>(user));
    user->setObjectManager(this);
}

void ObjectManager::removeUser(User* user)
{
    auto it = std::find_if(mUsers.begin(), mUsers.end(), [user](const SmartPtr<User>& u) { return u.get() == user; });
    if (it != mUsers.end()) {
        // A lock holds its user: a user that leaves with locks would never go.
        (*it)->dropLocks();
        mUsers.erase(it);
    }
}

// Posts the action, blocks until it has run and rethrows its failure in the calling thread. The
// thread that runs posted actions must not call this, or it would wait for work that only it can
// do.
void ObjectManager::executeAndWait(ObjectManagerAction* action)
{
    // Shared with the posted action, so it lives until both sides are done with it.
    auto completion = std::make_shared<ActionCompletion>();
    post(new ExecAndNotifyAction(action, completion));
    completion->done.acquire();
    if (completion->failure) {
        std::rethrow_exception(completion->failure);
    }
}

void ObjectManager::execute(ObjectManagerAction* action)
{
    beginEvent();
    try {
        // Actions still queued, for instance because an earlier one threw, run before the new
        // action. Those that the action adds run after it, still inside the same event.
        runEndOfEventActions();
        action->run(*this);
        runEndOfEventActions();
    } catch (...) {
        // The event ends as any other: listeners hear of it, the objects that
        // left the tree are released and the depth comes back, so later events
        // still reach depth 0.
        mRunningEndOfEventActions = false;
        endEvent();
        wakeShutdownWaiters();
        throw;
    }
    endEvent();
    wakeShutdownWaiters();
}

void ObjectManager::runEndOfEventActions()
{
    mRunningEndOfEventActions = true;
    // Taken one at a time, so actions that a running action adds run in this
    // same pass, each exactly once, and a throwing one leaves the rest queued.
    while (!mEndOfEventActions.empty()) {
        std::vector<std::unique_ptr<base::core::Runnable>> batch;
        // The swap leaves an empty queue for running actions to add to; the outer loop picks those
        // up next.
        batch.swap(mEndOfEventActions);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            std::unique_ptr<base::core::Runnable> runnable = std::move(batch[i]);
            try {
                runnable->run();
            } catch (...) {
                // Rebuilds the queue in order. If the batch is a, b, c and b throws after adding
                // d, then c and d stay queued and b is gone.
                std::vector<std::unique_ptr<base::core::Runnable>> rest;
                for (std::size_t j = i + 1; j < batch.size(); ++j) {
                    rest.push_back(std::move(batch[j]));
                }
                for (auto& added : mEndOfEventActions) {
                    rest.push_back(std::move(added));
                }
                mEndOfEventActions.swap(rest);
                throw;
            }
        }
    }
    mRunningEndOfEventActions = false;
}

// Runs after each event. A waiter tests mShutDown again under this mutex, so an extra wake-up
// changes nothing.
void ObjectManager::wakeShutdownWaiters()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mShutDown) {
        mShutdownCondition.notify_all();
    }
}

void ObjectManager::enableOwnerThreadCheck() {}

// The depth rises after the listeners are told, while endEvent lowers it before telling them, so
// the outermost event is seen at depth 0 at both ends.
void ObjectManager::beginEvent()
{
    if (mEventDepth == 0) {
        onEventBegin();
    }
    // Copied so that a listener may add or remove listeners while being told; the copy's
    // references keep them alive through the loop.
    std::vector<SmartPtr<ObjectManagerListener>> listeners = mListeners;
    for (const SmartPtr<ObjectManagerListener>& listener : listeners) {
        listener->eventBegun(*this);
    }
    ++mEventDepth;
}

void ObjectManager::endEvent()
{
    --mEventDepth;
    std::vector<SmartPtr<ObjectManagerListener>> listeners = mListeners;
    for (const SmartPtr<ObjectManagerListener>& listener : listeners) {
        listener->eventEnded(*this);
    }
    // Objects released during the event lose this reference only now, after the listeners have
    // heard of its end. The swap lets a destructor that releases further objects fill a fresh map.
    HeldObjects released;
    released.swap(mReleasedObjects);
    released.clear();
    std::vector<SmartPtr<ModelObject>> arrived;
    arrived.swap(mArrivedObjects);
    arrived.clear();
    if (mEventDepth == 0) {
        onEventEnd();
    }
}

void ObjectManager::onEventBegin() {}

void ObjectManager::onEventEnd() {}

// Only the first request posts the action. It is posted with mMutex held, so `post` must not lock
// that mutex. Once the flag is set, runAtEndOfEvent takes no more work.
void ObjectManager::requestShutdown()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mShutdownRequested) {
        return;
    }
    mShutdownRequested = true;
    post(new ShutdownAction(this));
}

void ObjectManager::waitForShutdown()
{
    std::unique_lock<std::mutex> lock(mMutex);
    // The condition is tested before waiting, so a call after the shutdown returns at once.
    mShutdownCondition.wait(lock, [this] { return mShutDown; });
}

// The owner thread shuts down directly, because waiting for a posted action would block the thread
// that has to run it. Other threads post the request and wait.
void ObjectManager::shutdown()
{
    if (isOnOwnerThread()) {
        {
            // The inner scope frees the mutex before doShutdown locks it again; std::mutex cannot
            // be locked twice by one thread.
            std::lock_guard<std::mutex> lock(mMutex);
            mShutdownRequested = true;
        }
        doShutdown();
        return;
    }
    requestShutdown();
    waitForShutdown();
}

void ObjectManager::doShutdown()
{
    // Listeners are told without the mutex held, so they may call isShutDown, which still answers
    // false to them. Waiters wake only after every listener has been told.
    notifyShutdown();
    std::lock_guard<std::mutex> lock(mMutex);
    mShutDown = true;
    mShutdownCondition.notify_all();
}

bool ObjectManager::isShutDown()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mShutDown;
}

void ObjectManager::addListener(ObjectManagerListener* listener)
{
    mListeners.push_back(SmartPtr<ObjectManagerListener>(listener));
}

void ObjectManager::removeListener(ObjectManagerListener* listener)
{
    auto it = std::find_if(mListeners.begin(), mListeners.end(),
                           [listener](const SmartPtr<ObjectManagerListener>& l) { return l.get() == listener; });
    if (it != mListeners.end()) {
        mListeners.erase(it);
    }
}

// The member still holds the leaving object here, so it is detached before the new one is
// attached. Weak relationships own nothing and do not affect the index.
void ObjectManager::recordToOneChange(OneToOneRelationship& member, ModelObject* newValue, bool release)
{
    if (!isStrong(member)) {
        return;
    }
    if (ModelObject* current = member.getValue()) {
        detachObject(current, release);
    }
    if (newValue) {
        attachObject(newValue);
    }
}

void ObjectManager::recordInsertion(OneToManyRelationship& member, ModelObject* inserted)
{
    if (isStrong(member) && inserted) {
        attachObject(inserted);
    }
}

void ObjectManager::recordRemoval(OneToManyRelationship& member, ModelObject* removed, uint64_t index, bool release)
{
    if (isStrong(member) && removed) {
        detachObject(removed, release);
    }
}

void ObjectManager::recordClear(OneToManyRelationship& member)
{
    if (!isStrong(member)) {
        return;
    }
    uint64_t count = member.getValueCount();
    for (uint64_t i = 0; i < count; ++i) {
        if (ModelObject* element = member.getValueAt(i)) {
            // The reference is taken first and lasts until the event ends, so the element survives
            // its removal from the relationship. emplace changes nothing if the object is already
            // held.
            mReleasedObjects.emplace(element, SmartPtr<ModelObject>(element));
            unregisterObjectTree(element);
        }
    }
}

// Tells an object returning from a move from one that is new to the tree; only the new one has its
// ids registered.
void ObjectManager::attachObject(ModelObject* object)
{
    auto moved = mMovedObjects.find(object);
    if (moved != mMovedObjects.end()) {
        // The move ends: its ids stayed registered all along. The change is
        // recorded before the new holder stores the object, so the moved set's
        // reference is kept until the event ends rather than dropped here.
        if (mChangeListener) {
            object->removeChangeListener(mChangeListener.get());
        }
        mArrivedObjects.push_back(std::move(moved->second));
        mMovedObjects.erase(moved);
        return;
    }
    registerObjectTree(object);
}

// With `release` the object leaves for good: its ids go at once and it is held until the event
// ends. Otherwise it is on a move: its ids stay, and it carries the listener itself, because
// changes inside it no longer climb to the root.
void ObjectManager::detachObject(ModelObject* object, bool release)
{
    if (release) {
        mReleasedObjects.emplace(object, SmartPtr<ModelObject>(object));
        unregisterObjectTree(object);
        return;
    }
    // Adding the listener a second time would have it told twice about each change.
    if (mMovedObjects.count(object) != 0) {
        return;
    }
    if (mChangeListener) {
        object->addChangeListener(mChangeListener.get());
    }
    mMovedObjects.emplace(object, SmartPtr<ModelObject>(object));
}

// Ids have to be unique within the tree: an object registered later with the same id takes over
// the entry.
void ObjectManager::registerObjectTree(ModelObject* object)
{
    mObjectsById[object->getObjectId()] = object;
    object->foreachDescendants([this](ModelObject& descendant) { mObjectsById[descendant.getObjectId()] = &descendant; });
}

// Finds the ids by walking the subtree as it stands, so it must run while the children are still
// attached.
void ObjectManager::unregisterObjectTree(ModelObject* object)
{
    mObjectsById.erase(object->getObjectId());
    object->foreachDescendants([this](ModelObject& descendant) { mObjectsById.erase(descendant.getObjectId()); });
}

void ObjectManager::postLambda(std::function<void()> function)
{
    post(new FunctionAction(std::move(function)));
}

// Once a shutdown has been requested the function is dropped without a word. The lock covers only
// the flag, not the queue, so this belongs on the thread that runs the events.
void ObjectManager::runAtEndOfEvent(std::function<void()> function)
{
    std::unique_ptr<base::core::Runnable> runnable(new base::core::LambdaRunnable(std::move(function)));
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mShutdownRequested) {
            return;
        }
    }
    mEndOfEventActions.push_back(std::move(runnable));
}

bool ObjectManager::checkInvariantsIfDue()
{
    if (!shouldCheckInvariants()) {
        return true;
    }
    int64_t now = monotonicMillis();
    // The flag makes the first call check whatever the clock says. Later calls wait until the
    // interval has passed since the end of the last check.
    if (mInvariantsChecked && now - mLastInvariantCheck < static_cast<int64_t>(getInvariantCheckInterval())) {
        return true;
    }
    // A broken invariant leaves as an exception. The time is then not updated, so the next call
    // checks again without waiting.
    checkAllInvariants();
    // Read anew, so the time a long check takes does not count towards the pause after it.
    mLastInvariantCheck = monotonicMillis();
    mInvariantsChecked = true;
    return true;
}

bool ObjectManager::shouldCheckInvariants()
{
    return true;
}

uint32_t ObjectManager::getInvariantCheckInterval()
{
    return INVARIANT_CHECK_INTERVAL_MS;
}

// Follows all relationships and not just strong ones, so objects that are merely referred to are
// checked too. Each object is validated once, after the objects first reached through it.
void ObjectManager::checkAllInvariants()
{
    if (!mRoot) {
        return;
    }
    std::unordered_set<ModelObject*> visited;
    // A std::function, so that the lambda can call itself. An object is marked on entry, because
    // weak references can form circles that would otherwise never end.
    std::function<void(ModelObject*)> visit = [&](ModelObject* object) {
        visited.insert(object);
        for (RelationshipDefinition* relationship : object->getClassDefinition()->getRelationships()) {
            uint64_t count = relationship->getValueCount(object);
            for (uint64_t i = 0; i < count; ++i) {
                ModelObject* value = relationship->getValueAt(object, i);
                if (value && visited.count(value) == 0) {
                    visit(value);
                }
            }
        }
        object->validate();
    };
    visit(mRoot.get());
}

void ObjectManager::notifyShutdown()
{
    std::vector<SmartPtr<ObjectManagerListener>> listeners = mListeners;
    for (const SmartPtr<ObjectManagerListener>& listener : listeners) {
        listener->managerShutDown(*this);
    }
}

void ObjectManager::lockAcquired(User& user, ModelElement* target)
{
    std::vector<SmartPtr<ObjectManagerListener>> listeners = mListeners;
    for (const SmartPtr<ObjectManagerListener>& listener : listeners) {
        listener->lockAcquired(*this, user, target);
    }
}

void ObjectManager::lockReleased(User& user, ModelElement* target)
{
    std::vector<SmartPtr<ObjectManagerListener>> listeners = mListeners;
    for (const SmartPtr<ObjectManagerListener>& listener : listeners) {
        listener->lockReleased(*this, user, target);
    }
}

// Climbs to the root and looks that up, holding the lock only for the lookup. An object without a
// parent is its own root, so it gives null unless a manager has entered it.
ObjectManager* ObjectManager::findObjectManager(ModelObject* object)
{
    if (!object) {
        return nullptr;
    }
    ModelObject* root = object;
    while (ModelObject* parent = root->getParent()) {
        root = parent;
    }
    RootMap& map = rootMap();
    std::lock_guard<std::mutex> lock(map.mutex);
    auto it = map.managers.find(root);
    return it == map.managers.end() ? nullptr : it->second;
}

ObjectManager* ObjectManager::findObjectManager(Member* member)
{
    return member ? findObjectManager(member->getOwner()) : nullptr;
}

} // namespace modrix::core
