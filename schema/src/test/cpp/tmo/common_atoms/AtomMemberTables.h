/*
 * Decides whether a member definition has the dynamic type that a kind stands for, and gives tests
 * a model with the engine's schema modules registered in it. GoogleTest runs SetUp before the test
 * body, so a test built on the fixture can call find at once, take a member from the class it gets
 * and hand that to isKind. The kind check itself needs no fixture and keeps no state.
 */
#pragma once

// Test support for the atom classes' member tables: the member kinds a
// table names, whether a registered definition is of that kind, and a
// fixture holding the registered engine model.

#include <gtest/gtest.h>

#include <string>

#include "RegisterSchemaModules.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/FloatAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"

namespace tmo::common_atoms::test {

enum class Kind { toOne, int32, doubleValue, floatValue, boolValue, enumValue, string, floatArray };

inline bool isKind(modrix::core::MemberDefinition* m, Kind kind)
{
    // Each case answers through dynamic_cast, so a null member gives false for any kind rather
    // than an error. Kind::int32, for instance, holds for an Int32AttributeDefinition or a class
    // derived from it.
    switch (kind) {
    case Kind::toOne: return dynamic_cast<modrix::core::OneToOneRelationshipDefinition*>(m) != nullptr;
    case Kind::int32: return dynamic_cast<modrix::core::Int32AttributeDefinition*>(m) != nullptr;
    case Kind::doubleValue: return dynamic_cast<modrix::core::DoubleAttributeDefinition*>(m) != nullptr;
    case Kind::floatValue: return dynamic_cast<modrix::core::FloatAttributeDefinition*>(m) != nullptr;
    case Kind::boolValue: return dynamic_cast<modrix::core::BoolAttributeDefinition*>(m) != nullptr;
    case Kind::enumValue: return dynamic_cast<modrix::core::EnumAttributeDefinition*>(m) != nullptr;
    case Kind::string: return dynamic_cast<modrix::core::StringAttributeDefinition*>(m) != nullptr;
    case Kind::floatArray: return dynamic_cast<modrix::core::FloatArrayAttributeDefinition*>(m) != nullptr;
    }
    // Reached when kind holds a value outside the enumerators, which a cast can produce; the
    // answer is then no match.
    return false;
}

// The engine's model, registered anew for each test.
class RegisteredModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = new modrix::core::Model();
        quonta::schema::registerSchemaModules(*model);
    }
    modrix::core::ClassDefinition* find(const std::string& qualified)
    {
        return model->findClass(base::core::String(qualified.c_str()));
    }
    base::core::SmartPtr<modrix::core::Model> model;
};

} // namespace tmo::common_atoms::test
