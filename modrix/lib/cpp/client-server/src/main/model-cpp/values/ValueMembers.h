#pragma once

// How the hand-written value classes are made.

#include "base/core/SmartPtr.h"
#include "modrix/core/ModelObject.h"
#include "modrix/protocol/ProtocolModel.h"

namespace modrix::protocol::detail {

// Any thread. A new, empty value holding one reference, its relationship
// members bound. A value's class object lives in the protocol model, which
// is built here if nothing has needed it yet.
template <class Value>
base::core::SmartPtr<Value> newValue()
{
    ProtocolModel::getInstance();
    base::core::SmartPtr<Value> value(new Value());
    value->initRelationships();
    return value;
}

} // namespace modrix::protocol::detail
