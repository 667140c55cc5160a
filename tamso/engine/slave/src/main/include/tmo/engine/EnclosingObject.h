#pragma once

// The nearest object of class T that holds `object`, the object itself
// first, then its owners up to the root; null when there is none. An area
// that must not include T's own header (a lower layer asking for an object of
// a higher one) names a base of T that it may see.
//
// Owner's thread (the model's).

#include "modrix/core/ModelObject.h"

namespace tmo::core {

template <class T>
T* enclosingObject(modrix::core::ModelObject* object)
{
    for (modrix::core::ModelObject* up = object; up != nullptr; up = up->getParent()) {
        if (auto* found = dynamic_cast<T*>(up)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace tmo::core
