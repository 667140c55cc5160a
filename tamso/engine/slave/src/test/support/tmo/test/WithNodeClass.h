#pragma once
// Test classes whose objects carry a plain test node: a reaction test registers one per real class, so the
// records a change queues can be checked without the real node classes.

#include "base/core/String.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/ModelObject.h"
#include "tmo/test/RecordingNodeManager.h"

#include <cstdint>

namespace tmo::test {

// A model object of class T with a plain test node.
template <class T>
class WithNode final : public T {
public:
    explicit WithNode(modrix::core::ClassDefinition* c) : mClass(c) {}
    // Released outside an engine the object forgets its node (no graph owns
    // it here), so the test object deletes the node it made. Released while
    // a node manager is live, the object queued the node's deletion: the
    // manager deletes it, and then this object.
    ~WithNode() override
    {
        if (!this->isNodeDeletionPending()) {
            delete mMade;
        }
    }
    modrix::core::ClassDefinition* getClassDefinition() const override { return mClass; }
    core::EngineObjectNode* instantiateNode() override
    {
        ++made;
        return mMade = new TestNode(this);
    }
    int made = 0;

private:
    modrix::core::ClassDefinition* mClass;
    core::EngineObjectNode* mMade = nullptr;
};

// The class object of a test class whose objects are WithNode<T>: the real
// class's members, a name and id of its own.
template <class T, class C>
class WithNodeClass final : public C {
public:
    WithNodeClass(const char* name, int32_t id, C* superclass)
        : C(base::core::String(name), id), mSuperclass(superclass)
    {
    }
    bool isAbstract() const override { return false; }
    modrix::core::ModelObject* newInstance() override { return new WithNode<T>(this); }
    void linkSuperclass() override { this->setSuperclass(mSuperclass); }

private:
    C* mSuperclass;
};

// How many nodes a test object of WithNode<T> has made.
template <class T>
int madeNodes(T* object)
{
    return static_cast<WithNode<T>*>(object)->made;
}

} // namespace tmo::test
