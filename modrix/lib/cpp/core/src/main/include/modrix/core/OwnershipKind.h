#pragma once

#include "base/core/String.h"

namespace modrix::core {

// The three ownership kinds of relationships, as process-wide constant
// strings. A relationship definition points at one of them and code tests a
// kind by identity with these constants, never by comparing text.
//   weak:   the owner's field holds no reference;
//   shared: the field holds one;
//   strong: the field holds one and the value is a child of the owner's tree.
struct OwnershipKind {
    // Any thread. Made on first use, before any schema module; live to exit.
    static const base::core::String* weak();
    static const base::core::String* shared();
    static const base::core::String* strong();
};

} // namespace modrix::core
