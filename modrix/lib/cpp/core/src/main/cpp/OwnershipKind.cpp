#include "modrix/core/OwnershipKind.h"

namespace modrix::core {

using base::core::String;

const String* OwnershipKind::weak()
{
    static const String* const kind = new String("weak");
    return kind;
}

const String* OwnershipKind::shared()
{
    static const String* const kind = new String("shared");
    return kind;
}

const String* OwnershipKind::strong()
{
    static const String* const kind = new String("strong");
    return kind;
}

namespace {
// Made before any schema module.
[[maybe_unused]] const String* const madeKinds[] = {OwnershipKind::weak(), OwnershipKind::shared(),
                                                    OwnershipKind::strong()};
} // namespace

} // namespace modrix::core
