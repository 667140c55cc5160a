#pragma once

#include "base/core/Object.h"

namespace modrix::core {

// The common base of model objects and member instances, and what a model
// path resolves to. Code that receives one tells the kind by a dynamic test.
class ModelElement : public base::core::Object {};

} // namespace modrix::core
