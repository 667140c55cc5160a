// The dynamics, envelope and modulation atoms' classes as registered, read
// against their member tables transcribed here as data: each class's own
// members in order with their ids, kinds and transient flags, and the
// classes that add none.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AtomSchemaRows.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "support/FatalStop.h"

namespace tmo::common_atoms {
namespace {

using namespace schema_rows;

// Listed in member order, not by id: 4444 and 4445 come before 734. It must be defined ahead of
// kClasses, whose transfer_function_atom row copies it during initialisation; objects in one
// source file are initialised in order of definition.
const std::vector<MemberRow> kTransferFunction = {
    {"engine_analysis_helper", 4444, Kind::toOne, true},
    {"absolute_delay_relative_to_input", 4445, Kind::int32, true},
    {"display_input_min", 734, Kind::doubleValue, false},
    {"display_input_max", 735, Kind::doubleValue, false},
    {"display_output_min", 736, Kind::doubleValue, false},
    {"display_output_max", 737, Kind::doubleValue, false},
    {"engine_level_min", 2004, Kind::doubleValue, true},
    {"engine_level_max", 2005, Kind::doubleValue, true},
};

// An empty list still checks something: the class must then have exactly as many members as its
// superclass. For lfo_atom, with two rows, the count must be the inherited one plus 2, with
// bipolar at the first index after the inherited members and transport_time_alignment_delay at the
// next. The rows leave out the class id, which stays 0 and is not compared.
const ClassRow kClasses[] = {
    {"feedback_compressor_atom", "tamso_core.atom", {}},
    {"gain_detector_atom", "tamso_core.atom", {}},
    {"transfer_function_atom", "tamso_core.atom", kTransferFunction},
    {"analog_adsr_atom", "tamso_core.atom", {}},
    {"ahdsr_atom", "tamso_core.atom", {}},
    {"exponential_decay_atom", "tamso_core.atom", {}},
    {"triangle_lfo_atom", "tamso_core.atom", {}},
    {"lfo_atom", "tamso_core.atom",
     {{"bipolar", 1750, Kind::boolValue, false}, {"transport_time_alignment_delay", 5325, Kind::int32, true}}},
    {"multiphase_lfo_atom", "tamso_core.atom", {{"num_phases", 2320, Kind::int32, false}}},
    {"pitch_bend_input_atom", "tamso_core.atom", {{"range", 729, Kind::floatValue, false}}},
    {"phasemod_oscillator_bank_atom", "tamso_core.atom",
     {{"num_operators", 3700, Kind::int32, false},
      {"additional_inputs_string", 3707, Kind::string, false},
      {"num_additional_inputs", 3708, Kind::int32, true},
      {"operator_matrix", 3702, Kind::floatArray, false},
      {"preset_identifier", 3771, Kind::string, false}}},
    {"sine_resonator_atom", "tamso_core.atom", {{"is_freq_exponential_pitch", 1926, Kind::boolValue, false}}},
};

// Adds nothing to its base; it gives these tests a suite name of their own.
class DynamicsAndModulationAtomsSchemaTest : public AtomSchemaTest {};

TEST_F(DynamicsAndModulationAtomsSchemaTest, OwnMembersFollowTheirSuperclassesInTableOrder)
{
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.name);
        // The returned definitions are not needed here. The checks inside are non-fatal, so a
        // mismatch in one row does not keep the following rows from being tried.
        expectOwnMembers(row);
    }
}

TEST_F(DynamicsAndModulationAtomsSchemaTest, TheGainComputersShareTheTransferFunctionsMembersAndItsHelperIsOptional)
{
    modrix::core::ClassDefinition* base = find("tamso_common_atoms.transfer_function_atom");
    auto* helper = dynamic_cast<modrix::core::OneToOneRelationshipDefinition*>(base->getMemberById(4444));
    ASSERT_NE(helper, nullptr);
    EXPECT_FALSE(helper->isRequired());
    EXPECT_EQ(helper->getTargetClass(), find("tamso_core.engine_shared_memory_helper"));
    // Pins the traits value of this optional relationship; the required one of int_counter_atom is
    // expected to have 5 instead.
    EXPECT_EQ(helper->getClassTraits(), 4);
    for (const char* sub : {"gain_computer_atom", "dynamics_gain_computer_atom", "gate_gain_computer_atom"}) {
        SCOPED_TRACE(sub);
        modrix::core::ClassDefinition* c = find(std::string("tamso_common_atoms.") + sub);
        // An equal count means that none of the three adds members of its own, including the two
        // that reach transfer_function_atom through gain_computer_atom.
        ASSERT_EQ(c->getMembers().size(), base->getMembers().size());
        // Each class object holds its own definitions of the inherited members.
        EXPECT_NE(c->getMemberById(734), base->getMemberById(734));
        // Confirms that the subclass's own definition exists and keeps the inherited name.
        EXPECT_EQ(c->getMemberById(734)->getName().toStdString(), "display_input_min");
    }
    EXPECT_TRUE(find("tamso_common_atoms.gain_computer_atom")->isAbstract());
    EXPECT_TRUE(base->isAbstract());
}

TEST_F(DynamicsAndModulationAtomsSchemaTest, AbstractTransferFunctionClassesRefuseInstances)
{
    QUONTA_EXPECT_FATAL_STOP(find("tamso_common_atoms.transfer_function_atom")->newInstance(),
                 "Illegal state: Cannot allocate an instance of a class that is abstract");
    // Being derived from an abstract class does not make gain_computer_atom concrete, so it must
    // refuse in the same words as its base.
    QUONTA_EXPECT_FATAL_STOP(find("tamso_common_atoms.gain_computer_atom")->newInstance(),
                 "Illegal state: Cannot allocate an instance of a class that is abstract");
}

} // namespace
} // namespace tmo::common_atoms
