#pragma once

// The framework classes that generated members derive from, one name per
// kind. Generated code and the schema tools name the kinds only through
// these aliases.

#include "modrix/core/ArrayAttribute.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttribute.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttribute.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/EnumAttribute.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/FloatAttribute.h"
#include "modrix/core/FloatAttributeDefinition.h"
#include "modrix/core/Int32Attribute.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64Attribute.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/StringAttribute.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/UUIDAttribute.h"
#include "modrix/core/UUIDAttributeDefinition.h"

namespace modrix::gen::fw {

using core::BoolAttributeDefinition;
using core::Int32AttributeDefinition;
using core::Int64AttributeDefinition;
using core::FloatAttributeDefinition;
using core::DoubleAttributeDefinition;
using core::StringAttributeDefinition;
using core::UUIDAttributeDefinition;
using core::EnumAttributeDefinition;
using core::ByteArrayAttributeDefinition;
using core::BoolArrayAttributeDefinition;
using core::Int16ArrayAttributeDefinition;
using core::Int32ArrayAttributeDefinition;
using core::Int64ArrayAttributeDefinition;
using core::FloatArrayAttributeDefinition;
using core::DoubleArrayAttributeDefinition;
using core::StringArrayAttributeDefinition;

using core::BoolAttribute;
using core::Int32Attribute;
using core::Int64Attribute;
using core::FloatAttribute;
using core::DoubleAttribute;
using core::StringAttribute;
using core::UUIDAttribute;
using core::EnumAttribute;
using core::ByteArrayAttribute;
using core::BoolArrayAttribute;
using core::Int16ArrayAttribute;
using core::Int32ArrayAttribute;
using core::Int64ArrayAttribute;
using core::FloatArrayAttribute;
using core::DoubleArrayAttribute;
using core::StringArrayAttribute;

} // namespace modrix::gen::fw
