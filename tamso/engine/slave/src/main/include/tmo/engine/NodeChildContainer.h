#pragma once

// The child lists of nodes, one per child kind. A container is changed only
// by its parent node on the audio thread, while a batch is applied; owned
// containers delete their children with themselves (on the model thread,
// when the parent node is deleted).

#include <cstddef>
#include <vector>

#include "tmo/engine/EngineObjectNode.h"

namespace tmo::core {

// Children in order; does not own them.
class NodeChildContainerBase {
public:
    NodeChildContainerBase() { children.reserve(8); }
    virtual ~NodeChildContainerBase() = default;
    NodeChildContainerBase(const NodeChildContainerBase&) = delete;
    NodeChildContainerBase& operator=(const NodeChildContainerBase&) = delete;

    std::size_t size() const noexcept { return children.size(); }
    bool empty() const noexcept { return children.empty(); }
    EngineObjectNode* at(std::size_t index) const noexcept { return children[index]; }
    auto begin() const noexcept { return children.begin(); }
    auto end() const noexcept { return children.end(); }

    // An index past the end appends.
    void insert(EngineObjectNode* child, std::size_t index)
    {
        children.insert(children.begin() + std::ptrdiff_t(index < children.size() ? index : children.size()),
                        child);
    }
    // Removes the child wherever it stands (the index is a hint); answers
    // whether it was there.
    bool remove(EngineObjectNode* child, std::size_t index)
    {
        if (index < children.size() && children[index] == child) {
            children.erase(children.begin() + std::ptrdiff_t(index));
            return true;
        }
        for (auto it = children.begin(); it != children.end(); ++it) {
            if (*it == child) {
                children.erase(it);
                return true;
            }
        }
        return false;
    }
    void clear() noexcept { children.clear(); }

protected:
    std::vector<EngineObjectNode*> children;
};

// Children in order; deletes them when it is destroyed.
class OwnedNodeChildContainerBase : public NodeChildContainerBase {
public:
    ~OwnedNodeChildContainerBase() override
    {
        for (EngineObjectNode* child : children) {
            delete child;
        }
    }
};

// Typed views of the two containers.
template <class T>
class NodeChildContainer : public OwnedNodeChildContainerBase {
public:
    T* get(std::size_t index) const noexcept { return static_cast<T*>(at(index)); }
};

template <class T>
class SharedNodeChildContainer : public NodeChildContainerBase {
public:
    T* get(std::size_t index) const noexcept { return static_cast<T*>(at(index)); }
};

} // namespace tmo::core
