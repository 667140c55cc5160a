// The event atoms' classes as registered, read against their member tables
// transcribed here as data: class ids, superclasses, each class's own
// members in order with ids, kinds, transient flags and traits, the
// counter's required value relationship, and the classes that add none.

#include <gtest/gtest.h>

#include "AtomSchemaRows.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"

namespace tmo::common_atoms {
namespace {

using namespace schema_rows;

const ClassRow kClasses[] = {
    {"clock_atom", "tamso_core.atom", {}, 1171},
    {"event_switch_atom", "tamso_core.atom", {}, 321},
    {"arpeggiator_atom", "tamso_core.abstract_arpeggiator_component",
     {{"transport_time_alignment_delay", 5323, Kind::int32, true}, {"fix_tamso_26939", 12381, Kind::boolValue, false}},
     1232},
    {"note_to_mpe_midi_component", "tamso_core.component", {}, 3391},
    {"int_event_atom", "tamso_core.atom", {{"event_value", 749, Kind::int32, false}}, 359},
    {"decimal_event_filter_atom", "tamso_core.atom",
     {{"comparison", 842, Kind::enumValue, false}, {"comparison_value", 843, Kind::doubleValue, false}}, 400},
    {"impulse_atom", "tamso_core.atom", {}, 355},
    {"gate_detector_atom", "tamso_core.atom", {}, 1235},
    {"note_event_to_decimal_event_atom", "tamso_core.atom", {}, 787},
    {"step_sequencer_atom", "tamso_core.atom", {{"transport_time_alignment_delay", 5324, Kind::int32, true}}, 1170},
    {"event_repeater_atom", "tamso_core.atom", {}, 414},
    {"int_counter_atom", "tamso_core.atom", {{"value", 731, Kind::toOne, false}}, 326},
    {"timer_atom", "tamso_core.atom", {}, 358},
};

class EventAtomsSchemaTest : public AtomSchemaTest {};

TEST_F(EventAtomsSchemaTest, OwnMembersFollowTheirSuperclassesInTableOrder)
{
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(find(std::string("tamso_common_atoms.") + row.name)->isAbstract());
        const auto own = expectOwnMembers(row);
        for (std::size_t i = 0; i < own.size(); ++i) {
            // Attributes are reducible and publish generically; the
            // relationship is settable.
            EXPECT_EQ(own[i]->getClassTraits(), row.own[i].kind == Kind::toOne ? 5 : 3) << row.own[i].name;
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
