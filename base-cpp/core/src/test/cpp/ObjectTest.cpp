/*
 * Checks how counted objects live and die: the count starts at zero, SmartPtr raises and lowers
 * it, and the last release deletes the object unless its class takes that over. The helper classes
 * report their destruction through references to variables of the test, which must therefore
 * outlive the objects. Where a destroyed object is examined, it was built in storage owned by the
 * test, so its memory is still there. Two further tests let a pair of threads compete for the last
 * release, once for each root class.
 */
#include "base/core/Object.h"
#include "base/core/RefCountable.h"
#include "base/core/SmartPtr.h"
#include "base/core/Value.h"
#include "base/core/Vector.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace base::core {
namespace {

// Counts its destructions into a caller's variable.
class Tracked : public Object {
public:
    explicit Tracked(int& destroyed) : mDestroyed(destroyed) {}
    ~Tracked() override { ++mDestroyed; }

private:
    int& mDestroyed;
};

// Takes over its own deletion, as objects that must die on their owning thread do.
class Deferred : public Object {
public:
    // Returning false keeps the releasing code from deleting the object. It stays behind with a
    // count of zero, and whoever took it over must call destroy.
    bool onLastReference() override
    {
        ++lastReferenceCalls;
        return false;
    }
    int lastReferenceCalls = 0;
};

class CountedBlock : public RefCountable {
public:
    explicit CountedBlock(int& destroyed) : mDestroyed(destroyed) {}
    ~CountedBlock() override { ++mDestroyed; }

private:
    int& mDestroyed;
};

// Held by two threads, each of which writes its own mark before it lets go:
// whichever release is the last, the destructor runs once and sees both marks.
template <class Root>
class SharedByTwo : public Root {
public:
    SharedByTwo(std::atomic<int>& destroyed, std::atomic<int>& unseen) : mDestroyed(destroyed), mUnseen(unseen) {}
    ~SharedByTwo() override
    {
        // A mark that is not 1 means that the destructor ran without seeing what that holder wrote
        // before its release.
        if (marks[0] != 1 || marks[1] != 1) {
            mUnseen.fetch_add(1);
        }
        mDestroyed.fetch_add(1);
    }
    // Plain integers, not atomics: nothing but the ordering of the releases themselves makes the
    // other thread's write visible to the destructor.
    int marks[2] = {0, 0};

private:
    std::atomic<int>& mDestroyed;
    std::atomic<int>& mUnseen;
};

// Two threads release the two references of each of many objects at about
// the same time, so the last release comes now from one thread and now from
// the other.
template <class Root>
void releaseConcurrentlyFromTwoThreads()
{
    constexpr int objects = 20000;
    std::atomic<int> destroyed{0};
    std::atomic<int> unseen{0};
    std::vector<SmartPtr<SharedByTwo<Root>>> held[2];
    for (int i = 0; i < objects; ++i) {
        // The local handle goes at the end of each round, which leaves exactly two references, one
        // in each list.
        SmartPtr<SharedByTwo<Root>> object(new SharedByTwo<Root>(destroyed, unseen));
        held[0].push_back(object);
        held[1].push_back(object);
    }
    std::atomic<int> ready{0};
    auto release = [&](int side) {
        ready.fetch_add(1);
        // Each side spins until the other has arrived, so that the releases overlap as much as
        // possible.
        while (ready.load() < 2) {
        }
        for (SmartPtr<SharedByTwo<Root>>& object : held[side]) {
            // The mark must come first: once the handle is cleared, the object may already be
            // gone.
            object->marks[side] = 1;
            object = nullptr;
        }
    };
    std::thread other(release, 1);
    release(0);
    other.join();
    // A smaller number would mean objects that were never deleted, a larger one objects deleted
    // twice.
    EXPECT_EQ(destroyed.load(), objects);
    EXPECT_EQ(unseen.load(), 0);
}

// Reads and releases through a pointer to an object that has been destroyed on
// purpose; the sanitizer's type check must not stand in for the system's own.
__attribute__((no_sanitize("vptr"))) int32_t countWordOf(const Object* destroyed)
{
    return destroyed->getRefCount();
}

__attribute__((no_sanitize("vptr"))) bool tryIncrementDestroyed(const Object* destroyed)
{
    return destroyed->tryIncrementRefCount();
}

__attribute__((no_sanitize("vptr"))) void releaseDestroyed(const Object* destroyed)
{
    destroyed->decrementRefCount();
}

TEST(ObjectTest, LivesWhileReferencedAndDiesWithTheLastReference)
{
    int destroyed = 0;
    Tracked* raw = new Tracked(destroyed);
    // The raw pointer is not counted, so the object starts at 0 and the first SmartPtr brings it
    // to 1.
    EXPECT_EQ(raw->getRefCount(), 0);
    {
        SmartPtr<Tracked> first(raw);
        EXPECT_EQ(raw->getRefCount(), 1);
        // A handle of the base type shares the same count, so it keeps the object alive after the
        // first handle is reset.
        SmartPtr<Object> second(first);
        EXPECT_EQ(raw->getRefCount(), 2);
        first.reset();
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(raw->getRefCount(), 1);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectTest, DestroyedObjectCarriesTheDeletedMark)
{
    // The destructor is called by hand and frees nothing, so the count can still be read
    // afterwards from this storage.
    alignas(Tracked) unsigned char storage[sizeof(Tracked)];
    int destroyed = 0;
    Tracked* object = new (storage) Tracked(destroyed);
    object->incrementRefCount();
    object->~Tracked();
    // The count was 1 before the destructor ran. The mark replaces it rather than being added to
    // it, or the result would be 0xFF000001.
    EXPECT_EQ(static_cast<uint32_t>(countWordOf(object)), 0xFF000000u);
}

TEST(ObjectDeathTest, ReleasingADestroyedObjectIsAFailedAssertion)
{
    // The fatal stop leaves its dump files in the current directory: keep them
    // in a scratch directory.
    test::TempDir scratch;
    alignas(Tracked) static unsigned char storage[sizeof(Tracked)];
    int destroyed = 0;
    Tracked* object = new (storage) Tracked(destroyed);
    object->~Tracked();
    // The statement runs in a child process, so both the change of directory and the fatal stop
    // leave the test itself untouched.
    EXPECT_DEATH(
        {
            scratch.enter();
            releaseDestroyed(object);
        },
        "Condition: \\(mRefCount & OBJECT_WAS_DELETED_MASK\\) == 0\n"
        "Trying to call decrementRefCount\\(\\) on an object which is already deleted \\(or junk\\)"
        ".*Function: int base::core::Object::decrementRefCount\\(\\) const");
}

TEST(ObjectTest, OnLastReferenceCanTakeOverDeletion)
{
    Deferred* object = new Deferred;
    // The temporary handle takes the count from 0 to 1 and back to 0, which is one last release
    // and so one call of onLastReference.
    SmartPtr<Deferred>(object).reset();
    EXPECT_EQ(object->lastReferenceCalls, 1);
    EXPECT_EQ(object->getRefCount(), 0);
    object->destroy();
}

TEST(ObjectTest, AReferenceFromAnUncountedPointerIsTakenOnlyWhileOthersOwnTheObject)
{
    int destroyed = 0;
    Tracked* unowned = new Tracked(destroyed);
    EXPECT_FALSE(unowned->tryIncrementRefCount()) << "nobody owns it yet";
    EXPECT_EQ(unowned->getRefCount(), 0);
    {
        SmartPtr<Tracked> owner(unowned);
        ASSERT_TRUE(unowned->tryIncrementRefCount());
        EXPECT_EQ(unowned->getRefCount(), 2);
        owner.reset();
        EXPECT_EQ(destroyed, 0) << "the reference taken keeps it";
        // The reference taken above belongs to no SmartPtr and must be given back by hand; as the
        // last one, it destroys the object.
        unowned->decrementRefCount();
    }
    EXPECT_EQ(destroyed, 1);

    // An object whose last release has begun but which its class keeps for
    // later deletion, and a destroyed one.
    Deferred* kept = new Deferred;
    SmartPtr<Deferred>(kept).reset();
    // The attempt must neither revive the object nor start a second last release, so the count
    // stays 0 and the number of calls stays 1.
    EXPECT_FALSE(kept->tryIncrementRefCount());
    EXPECT_EQ(kept->getRefCount(), 0);
    EXPECT_EQ(kept->lastReferenceCalls, 1);
    kept->destroy();
    alignas(Tracked) unsigned char storage[sizeof(Tracked)];
    Tracked* gone = new (storage) Tracked(destroyed);
    gone->~Tracked();
    EXPECT_FALSE(tryIncrementDestroyed(gone));
    // The refused attempt must leave the mark as it was.
    EXPECT_EQ(static_cast<uint32_t>(countWordOf(gone)), 0xFF000000u);
}

TEST(ObjectTest, TextFormIsClassNameAndAddress)
{
    int destroyed = 0;
    SmartPtr<Tracked> object(new Tracked(destroyed));
    char address[32];
    std::snprintf(address, sizeof address, "@%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object.get())));
    std::string text = object->toString().toStdString();
    // Only the class name is sought, since the text may hold more around it; the address must
    // stand at the very end, in lower-case hexadecimal after an @.
    EXPECT_NE(text.find("Tracked"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(address)) << text;
    EXPECT_EQ(object->getObject(), object.get());
}

// The old target's destructor looks at the handle being assigned: it must
// already hold the new target.
class Observer : public Object {
public:
    Observer(SmartPtr<Object>& watched, Object*& seen, int& destroyed) : mWatched(watched), mSeen(seen), mDestroyed(destroyed) {}
    ~Observer() override
    {
        // Records what the watched handle points to at the moment of the release; this is how the
        // test sees the order of steps inside an assignment.
        mSeen = mWatched.get();
        ++mDestroyed;
    }

private:
    SmartPtr<Object>& mWatched;
    Object*& mSeen;
    int& mDestroyed;
};

TEST(SmartPtrTest, MoveAssignmentNullsTheSourceAndReleasesTheOldTargetOnceAfterwards)
{
    SmartPtr<Object> holder;
    Object* seenDuringRelease = nullptr;
    int oldDestroyed = 0;
    int newDestroyed = 0;
    // The observer watches the very handle that owns it.
    holder = SmartPtr<Object>(new Observer(holder, seenDuringRelease, oldDestroyed));
    SmartPtr<Object> source(new Tracked(newDestroyed));
    Object* newTarget = source.get();

    holder.moveAssign(std::move(source));

    EXPECT_EQ(source.get(), nullptr);
    EXPECT_EQ(oldDestroyed, 1);
    // Had the old target been released first, the observer would have seen something other than
    // the new target.
    EXPECT_EQ(seenDuringRelease, newTarget);
    // The reference moved with the handle; a copy that left the source in place would give 2.
    EXPECT_EQ(newTarget->getRefCount(), 1);
    holder.reset();
    EXPECT_EQ(newDestroyed, 1);
}

TEST(SmartPtrTest, CopyAssignmentAddsBeforeReleasing)
{
    int destroyed = 0;
    SmartPtr<Object> a(new Tracked(destroyed));
    SmartPtr<Object> b(a);
    a = b; // self-equivalent assignment must not drop the object
    EXPECT_EQ(a->getRefCount(), 2);
    b = nullptr;
    // Now a holds the only reference. Releasing before adding would take the count to 0 and
    // destroy the object in the middle of the assignment.
    a = a;
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
    // The comparisons below work between handles of different types and with a raw pointer, and go
    // by the address.
    SmartPtr<Tracked> typed(static_cast<Tracked*>(a.get()));
    EXPECT_TRUE(a == typed);
    EXPECT_TRUE(typed == a.get());
    EXPECT_TRUE(b == nullptr);
    EXPECT_FALSE(a != typed);
}

TEST(RefCountableTest, DeletedWhenTheCountReturnsToZero)
{
    int destroyed = 0;
    CountedBlock* block = new CountedBlock(destroyed);
    EXPECT_EQ(block->getRefCount(), 0);
    {
        SmartPtr<CountedBlock> a(block);
        SmartPtr<CountedBlock> b = a;
        EXPECT_EQ(block->getRefCount(), 2);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectTest, ConcurrentLastReleasesDestroyOnceAfterEveryHoldersWrites)
{
    releaseConcurrentlyFromTwoThreads<Object>();
}

TEST(RefCountableTest, ConcurrentLastReleasesDestroyOnceAfterEveryHoldersWrites)
{
    releaseConcurrentlyFromTwoThreads<RefCountable>();
}

TEST(BoxTest, VectorReleasesItsElements)
{
    int destroyed = 0;
    String text("shared text");
    {
        SmartPtr<Vector<SmartPtr<Object>>> objects(new Vector<SmartPtr<Object>>);
        objects->add(SmartPtr<Object>(new Tracked(destroyed)));
        // A null element is allowed, counts towards the size and must be passed over when the
        // vector lets go of its elements.
        objects->add(nullptr);
        SmartPtr<Vector<String>> strings(new Vector<String>);
        strings->add(text);
        strings->add(text);
        // The local variable and the two elements share one buffer, hence 3; the count falls back
        // to 1 when the vector goes.
        EXPECT_EQ(text.getBuffer()->getRefCount(), 3);
        EXPECT_EQ(objects->size(), 2);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(text.getBuffer()->getRefCount(), 1);
}

TEST(BoxTest, ValueSharesItsString)
{
    String text("abc");
    SmartPtr<Value<String>> box(new Value<String>(text));
    // Comparing the buffers' addresses shows that the text is shared, where equal content would
    // also fit a copy.
    EXPECT_EQ(box->getValue().getBuffer(), text.getBuffer());
}

} // namespace
} // namespace base::core
