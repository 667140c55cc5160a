// The event atoms' classes as registered, read against their member tables
// transcribed here as data: superclasses, each class's own members in order
// with ids, kinds, transient flags and traits, the counter's required value
// relationship, and the classes that add none.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AtomMemberTables.h"

namespace tmo::common_atoms {
namespace {

using test::Kind;
using test::isKind;

struct MemberRow {
    const char* name;
    int32_t id;
    Kind kind;
    bool transient;
};

struct ClassRow {
    const char* name;
    int32_t id;
    const char* superclass;
    std::vector<MemberRow> own;
};

const ClassRow kClasses[] = {
    {"clock_atom", 1171, "tamso_core.atom", {}},
    {"event_switch_atom", 321, "tamso_core.atom", {}},
    {"arpeggiator_atom", 1232, "tamso_core.abstract_arpeggiator_component",
     {{"transport_time_alignment_delay", 5323, Kind::int32, true}, {"fix_tamso_26939", 12381, Kind::boolValue, false}}},
    {"note_to_mpe_midi_component", 3391, "tamso_core.component", {}},
    {"int_event_atom", 359, "tamso_core.atom", {{"event_value", 749, Kind::int32, false}}},
    {"decimal_event_filter_atom", 400, "tamso_core.atom",
     {{"comparison", 842, Kind::enumValue, false}, {"comparison_value", 843, Kind::doubleValue, false}}},
    {"impulse_atom", 355, "tamso_core.atom", {}},
    {"gate_detector_atom", 1235, "tamso_core.atom", {}},
    {"note_event_to_decimal_event_atom", 787, "tamso_core.atom", {}},
    {"step_sequencer_atom", 1170, "tamso_core.atom", {{"transport_time_alignment_delay", 5324, Kind::int32, true}}},
    {"event_repeater_atom", 414, "tamso_core.atom", {}},
    {"int_counter_atom", 326, "tamso_core.atom", {{"value", 731, Kind::toOne, false}}},
    {"timer_atom", 358, "tamso_core.atom", {}},
};

using EventAtomsSchemaTest = test::RegisteredModel;

TEST_F(EventAtomsSchemaTest, OwnMembersFollowTheirSuperclassesInTableOrder)
{
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.name);
        modrix::core::ClassDefinition* c = find(std::string("tamso_common_atoms.") + row.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->getClassId(), row.id);
        EXPECT_FALSE(c->isAbstract());
        modrix::core::ClassDefinition* super = find(row.superclass);
        ASSERT_EQ(c->getSuperclass(), super);
        const auto& members = c->getMembers();
        const std::size_t inherited = super->getMembers().size();
        ASSERT_EQ(members.size(), inherited + row.own.size());
        for (std::size_t i = 0; i < row.own.size(); ++i) {
            const MemberRow& m = row.own[i];
            SCOPED_TRACE(m.name);
            modrix::core::MemberDefinition* d = members[inherited + i].get();
            EXPECT_EQ(d->getName().toStdString(), m.name);
            EXPECT_EQ(d->getMemberId(), m.id);
            EXPECT_EQ(c->getMemberById(m.id), d);
            EXPECT_TRUE(isKind(d, m.kind));
            auto* property = dynamic_cast<modrix::core::PropertyDefinition*>(d);
            ASSERT_NE(property, nullptr);
            EXPECT_EQ(property->isTransient(), m.transient);
            // Attributes are reducible and publish generically; the
            // relationship is settable.
            EXPECT_EQ(d->getClassTraits(), m.kind == Kind::toOne ? 5 : 3);
        }
    }
}

TEST_F(EventAtomsSchemaTest, TheCountersValueIsAStrongRequiredIntegerValue)
{
    modrix::core::ClassDefinition* counter = find("tamso_common_atoms.int_counter_atom");
    auto* value = dynamic_cast<modrix::core::OneToOneRelationshipDefinition*>(counter->getMemberById(731));
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->isRequired());
    EXPECT_EQ(value->getTargetClass(), find("tamso_core.integer_value"));
    EXPECT_EQ(value->getOwnershipKind()->toStdString(), "strong");
}

} // namespace
} // namespace tmo::common_atoms
