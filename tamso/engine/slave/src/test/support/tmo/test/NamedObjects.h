#pragma once
// Test support for reaction tests: the objects of one case by name, each with a plain test node or without,
// and the text of the records a recording node manager took, with nodes named after their objects.

#include <map>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::test {

class NamedObjects {
public:
    // A new object of model class T (its relationships bound), held until the end of the case.
    template <class T>
    T* add(const std::string& name, bool withNode)
    {
        base::core::SmartPtr<WithTestNode<T>> object(new WithTestNode<T>());
        object->initRelationships();
        if (withNode) {
            object->template createNode<core::EngineObjectNode>();
        }
        mNames[object.get()] = name;
        mHeld.push_back(base::core::SmartPtr<core::EngineObject>(object.get()));
        return object.get();
    }

    // The name of the object whose node `node` is; "null", or "?" for a node of no object here.
    std::string nameOfNode(const void* node) const;

    // "message router 1 3:1", "add send 0 mixer 0", "remove ...", "clear send 0", "free".
    std::vector<std::string> describe(const std::vector<NodeRecord>& records) const;

private:
    std::map<core::EngineObject*, std::string> mNames;
    std::vector<base::core::SmartPtr<core::EngineObject>> mHeld;
};

} // namespace tmo::test
