/*
 * Orders strings by String::compare; equal strings yield false, as ordered containers require.
 */
#include "modrix/core/CodePointOrder.h"

namespace modrix::core {

bool CodePointOrder::operator()(const base::core::String& left, const base::core::String& right) const
{
    return left.compare(right) < 0;
}

} // namespace modrix::core
