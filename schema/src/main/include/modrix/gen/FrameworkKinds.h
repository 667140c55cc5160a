#pragma once

// The framework classes that generated members derive from, one name per
// kind. Generated code and the schema tools name the kinds only through
// these aliases.

#include "modrix/core/Int32Attribute.h"
#include "modrix/core/UUIDAttribute.h"
#include "modrix/gen/PendingAttributeKinds.h"

namespace modrix::gen::fw {

using BoolAttributeDefinition = pending::BoolAttributeDefinition;
using Int32AttributeDefinition = pending::Int32AttributeDefinition;
using Int64AttributeDefinition = pending::Int64AttributeDefinition;
using FloatAttributeDefinition = pending::FloatAttributeDefinition;
using DoubleAttributeDefinition = pending::DoubleAttributeDefinition;
using StringAttributeDefinition = pending::StringAttributeDefinition;
using UUIDAttributeDefinition = pending::UUIDAttributeDefinition;
using EnumAttributeDefinition = pending::EnumAttributeDefinition;
using ByteArrayAttributeDefinition = pending::ByteArrayAttributeDefinition;
using BoolArrayAttributeDefinition = pending::BoolArrayAttributeDefinition;
using Int16ArrayAttributeDefinition = pending::Int16ArrayAttributeDefinition;
using Int32ArrayAttributeDefinition = pending::Int32ArrayAttributeDefinition;
using Int64ArrayAttributeDefinition = pending::Int64ArrayAttributeDefinition;
using FloatArrayAttributeDefinition = pending::FloatArrayAttributeDefinition;
using DoubleArrayAttributeDefinition = pending::DoubleArrayAttributeDefinition;
using StringArrayAttributeDefinition = pending::StringArrayAttributeDefinition;

using BoolAttribute = pending::Holder<BoolAttributeDefinition>;
using Int32Attribute = core::Int32Attribute;
using Int64Attribute = pending::Holder<Int64AttributeDefinition>;
using FloatAttribute = pending::Holder<FloatAttributeDefinition>;
using DoubleAttribute = pending::Holder<DoubleAttributeDefinition>;
using StringAttribute = pending::Holder<StringAttributeDefinition>;
using UUIDAttribute = pending::Holder<UUIDAttributeDefinition>;
using EnumAttribute = pending::Holder<EnumAttributeDefinition>;
using ByteArrayAttribute = pending::Holder<ByteArrayAttributeDefinition>;
using BoolArrayAttribute = pending::Holder<BoolArrayAttributeDefinition>;
using Int16ArrayAttribute = pending::Holder<Int16ArrayAttributeDefinition>;
using Int32ArrayAttribute = pending::Holder<Int32ArrayAttributeDefinition>;
using Int64ArrayAttribute = pending::Holder<Int64ArrayAttributeDefinition>;
using FloatArrayAttribute = pending::Holder<FloatArrayAttributeDefinition>;
using DoubleArrayAttribute = pending::Holder<DoubleArrayAttributeDefinition>;
using StringArrayAttribute = pending::Holder<StringArrayAttributeDefinition>;

} // namespace modrix::gen::fw
