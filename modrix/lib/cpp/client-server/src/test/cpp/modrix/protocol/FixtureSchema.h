#pragma once

// A small schema shaped like generated schema code, for applying requests to
// a managed tree and for merging changes:
//
//   fixture.part (300)   "on" bool (301, reducible), "level" int32 (302,
//                        reducible), "count" int32 (303, not reducible),
//                        "offset" int64 (304), "gain" float (305), "time"
//                        double (306), "label" string (307), all reducible;
//                        "mode" enum (308), "levels" int16 array (309, the
//                        peer may not change it), "curve" float array (310);
//                        "children" strong to-many (311), "slot" movable
//                        strong to-one (312), "link" weak to-one (313);
//                        operations "resize" (314, one int32), "nudge" (315,
//                        reducible, one int32), "stop" (316, supersedes
//                        "nudge", no arguments), "adopt" (317, one part)
//   fixture.other (320)  concrete, no members of its own
//   fixture.mode         enum (330): "fast" = 2, "slow" = 5

#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/EnumDefinition.h"
#include "modrix/core/EnumValue.h"
#include "modrix/core/FloatAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/core/Relationship.h"
#include "modrix/core/StringAttributeDefinition.h"

namespace modrix::protocol::fixture {

// What reached the objects from the peer, in order ("level 7", "resize 3").
std::vector<std::string>& appliedLog();

class ModeValue final : public core::EnumValue {
public:
    using EnumValue::EnumValue;
    base::core::String getEnumName() const override { return base::core::String("fixture.mode"); }
    int32_t getEnumTypeId() const override { return 330; }
};

class ModeDefinition final : public core::EnumDefinition {
public:
    ModeDefinition();
    static ModeValue FAST;
    static ModeValue SLOW;
};

class PartClass final : public core::ObjectClassDefinition {
public:
    PartClass() : ObjectClassDefinition(base::core::String("part"), 300) {}
    bool isAbstract() const override { return false; }
    core::ModelObject* newInstance() override;
    void linkSuperclass() override;
    void defineProperties() override;

    base::core::SmartPtr<core::BoolAttributeDefinition> on;
    base::core::SmartPtr<core::Int32AttributeDefinition> level;
    base::core::SmartPtr<core::Int32AttributeDefinition> count;
    base::core::SmartPtr<core::Int64AttributeDefinition> offset;
    base::core::SmartPtr<core::FloatAttributeDefinition> gain;
    base::core::SmartPtr<core::DoubleAttributeDefinition> time;
    base::core::SmartPtr<core::StringAttributeDefinition> label;
    base::core::SmartPtr<core::EnumAttributeDefinition> mode;
    base::core::SmartPtr<core::Int16ArrayAttributeDefinition> levels;
    base::core::SmartPtr<core::FloatArrayAttributeDefinition> curve;
    base::core::SmartPtr<core::OneToManyRelationshipDefinition> children;
    base::core::SmartPtr<core::MovableOneToOneRelationshipDefinition> slot;
    base::core::SmartPtr<core::OneToOneRelationshipDefinition> link;
    base::core::SmartPtr<core::OperationDefinition> resize;
    base::core::SmartPtr<core::OperationDefinition> nudge;
    base::core::SmartPtr<core::OperationDefinition> stop;
    base::core::SmartPtr<core::OperationDefinition> adopt;
};

class OtherClass final : public core::ObjectClassDefinition {
public:
    OtherClass() : ObjectClassDefinition(base::core::String("other"), 320) {}
    bool isAbstract() const override { return false; }
    core::ModelObject* newInstance() override;
    void linkSuperclass() override;
};

class FixtureModule final : public core::ModuleDefinition {
public:
    FixtureModule();
    ~FixtureModule() override;

    // Registers and links the module with `model` once.
    static void ensureRegistered(core::Model& model);
    static FixtureModule* instance;

    base::core::SmartPtr<PartClass> partClass;
    base::core::SmartPtr<OtherClass> otherClass;
    base::core::SmartPtr<ModeDefinition> modeDefinition;
};

class Part final : public core::ModelObject {
public:
    Part() = default;
    ~Part() override;

    core::ClassDefinition* getClassDefinition() const override { return FixtureModule::instance->partClass.get(); }
    void initRelationships() override;

    // Model-side setters, as the generated ones: record, store, link.
    void insertIntoChildren(Part* item, uint64_t index);
    void removeFromChildren(uint64_t index, bool releasing);
    void clearChildren();
    void setSlot(Part* target, bool release);
    void setLink(Part* target);

    bool on = false;
    int32_t level = 0;
    int32_t count = 0;
    int64_t offset = 0;
    float gain = 0;
    double time = 0;
    base::core::String label;
    core::EnumValue* mode = &ModeDefinition::FAST;
    std::vector<short> levels;
    std::vector<float> curve;
    std::vector<base::core::SmartPtr<Part>> children;
    base::core::SmartPtr<Part> slot;
    Part* link = nullptr;
    core::OneToManyRelationship childrenMember;
    core::OneToOneRelationship slotMember;
    core::OneToOneRelationship linkMember;
};

class Other final : public core::ModelObject {
public:
    core::ClassDefinition* getClassDefinition() const override { return FixtureModule::instance->otherClass.get(); }
};

// A new part with the object id given, held.
base::core::SmartPtr<Part> makePart(uint32_t objectId);
// The class object of parts.
PartClass& parts();

} // namespace modrix::protocol::fixture
