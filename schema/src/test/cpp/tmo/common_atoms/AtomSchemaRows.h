#pragma once

// Test support: the classes of the common-atoms module read against their
// member tables transcribed as data. A row names a class, its superclass
// and its own members in order with ids, kinds and transient flags; the
// check finds the class in the registered model and holds it to the row.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

namespace tmo::common_atoms::schema_rows {

enum class Kind { toOne, int32, doubleValue, floatValue, boolValue, string, floatArray, enumValue };

struct MemberRow {
    const char* name;
    int32_t id;
    Kind kind;
    bool transient;
};

struct ClassRow {
    const char* name;
    const char* superclass;
    std::vector<MemberRow> own;
    int32_t id = 0; // 0: not checked
};

inline bool isKind(modrix::core::MemberDefinition* m, Kind kind)
{
    switch (kind) {
    case Kind::toOne: return dynamic_cast<modrix::core::OneToOneRelationshipDefinition*>(m) != nullptr;
    case Kind::int32: return dynamic_cast<modrix::core::Int32AttributeDefinition*>(m) != nullptr;
    case Kind::doubleValue: return dynamic_cast<modrix::core::DoubleAttributeDefinition*>(m) != nullptr;
    case Kind::floatValue: return dynamic_cast<modrix::core::FloatAttributeDefinition*>(m) != nullptr;
    case Kind::boolValue: return dynamic_cast<modrix::core::BoolAttributeDefinition*>(m) != nullptr;
    case Kind::string: return dynamic_cast<modrix::core::StringAttributeDefinition*>(m) != nullptr;
    case Kind::floatArray: return dynamic_cast<modrix::core::FloatArrayAttributeDefinition*>(m) != nullptr;
    case Kind::enumValue: return dynamic_cast<modrix::core::EnumAttributeDefinition*>(m) != nullptr;
    }
    return false;
}

// The registered model of the engine's schema, made per test.
class AtomSchemaTest : public ::testing::Test {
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
    // The class of `row` holds its own members after its superclass's, in
    // the row's order; answers their definitions.
    std::vector<modrix::core::MemberDefinition*> expectOwnMembers(const ClassRow& row)
    {
        std::vector<modrix::core::MemberDefinition*> own;
        modrix::core::ClassDefinition* c = find(std::string("tamso_common_atoms.") + row.name);
        EXPECT_NE(c, nullptr);
        if (c == nullptr) {
            return own;
        }
        if (row.id != 0) {
            EXPECT_EQ(c->getClassId(), row.id);
        }
        modrix::core::ClassDefinition* super = find(row.superclass);
        EXPECT_EQ(c->getSuperclass(), super);
        const auto& members = c->getMembers();
        const std::size_t inherited = super->getMembers().size();
        EXPECT_EQ(members.size(), inherited + row.own.size());
        for (std::size_t i = 0; i < row.own.size() && inherited + i < members.size(); ++i) {
            const MemberRow& m = row.own[i];
            SCOPED_TRACE(m.name);
            modrix::core::MemberDefinition* d = members[inherited + i].get();
            EXPECT_EQ(d->getName().toStdString(), m.name);
            EXPECT_EQ(d->getMemberId(), m.id);
            EXPECT_EQ(c->getMemberById(m.id), d);
            EXPECT_TRUE(isKind(d, m.kind));
            auto* property = dynamic_cast<modrix::core::PropertyDefinition*>(d);
            EXPECT_NE(property, nullptr);
            if (property != nullptr) {
                EXPECT_EQ(property->isTransient(), m.transient);
            }
            own.push_back(d);
        }
        return own;
    }
    base::core::SmartPtr<modrix::core::Model> model;
};

} // namespace tmo::common_atoms::schema_rows
