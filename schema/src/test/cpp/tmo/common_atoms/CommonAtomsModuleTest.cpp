// The common atoms' module as registered: its class and enumeration tables
// in registration order, its tree after the link step, and the members that
// subclasses share with their bases.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegisterSchemaModules.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/EnumDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "support/FatalStop.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using base::core::String;

// One expected class. The name is bare but the superclass is qualified, because a base may come
// from another module: ifft_atom descends from tamso_common_atoms.abstract_fft_atom,
// wavetable_resource from core.object. The first is compared with getName and the second with
// getQualifiedName, so a row that mixes up the two forms fails.
struct ClassRow {
    const char* name;
    // Read from the class and also looked up through the model, so two classes of the table cannot
    // share an id and both pass.
    int32_t id;
    const char* superclass; // qualified
    // Also steers the instance test, which skips rows marked true because newInstance on an
    // abstract class is expected to be a fatal stop.
    bool abstract;
};

// The module's classes in registration order, as the peer's schema has them.
const ClassRow kClasses[] = {
    {"int_delay_compensation_atom", 2016, "tamso_core.atom", false},
    {"svf_filter_atom", 578, "tamso_core.atom", false},
    {"last_voice_int_event_atom", 2076, "tamso_common_atoms.last_voice_atom", false},
    {"last_voice_atom", 2078, "tamso_core.component_with_channel_count", true},
    {"convolution_atom", 4252, "tamso_core.atom", false},
    {"note_delay_compensation_atom", 1435, "tamso_core.atom", false},
    {"feedback_atom", 4659, "tamso_core.shared_resource_atom", false},
    {"sine_atom", 375, "tamso_common_atoms.identical_ports_atom", false},
    {"vibrato_delaytime_modulation_atom", 412, "tamso_core.atom", false},
    {"bipolar_toggleable_decimal_value_atom", 1763, "tamso_core.decimal_value_atom", false},
    {"feedback_compressor_atom", 547, "tamso_core.atom", false},
    {"clock_atom", 1171, "tamso_core.atom", false},
    {"continuous_lookup_table_atom", 371, "tamso_common_atoms.lookup_table_atom", false},
    {"event_switch_atom", 321, "tamso_core.atom", false},
    {"arpeggiator_atom", 1232, "tamso_core.abstract_arpeggiator_component", false},
    {"low_or_high_cut_atom", 601, "tamso_core.atom", true},
    {"last_voice_audio_atom", 2077, "tamso_common_atoms.last_voice_atom", false},
    {"allpass_filter_atom", 363, "tamso_core.atom", false},
    {"string_panel_value", 1754, "tamso_common_atoms.panel_value", false},
    {"polyphonic_note_voice_atom", 350, "tamso_common_atoms.polyphonic_voice_atom", false},
    {"nameable_modulation_source_atom", 1929, "tamso_core.modulation_source_atom", false},
    {"polyphonic_voice_atom", 334, "tamso_common_atoms.voice_atom", true},
    {"fft_atom", 1847, "tamso_common_atoms.abstract_fft_atom", false},
    {"user_configurable_processing_delay_placeholder_component", 1438, "tamso_common_atoms.processing_delay_placeholder_component", false},
    {"diatonic_note_transpose_atom", 1159, "tamso_core.atom", false},
    {"audio_delay_atom", 339, "tamso_core.atom", false},
    {"biquad_filter_atom", 353, "tamso_core.atom", false},
    {"wavetable_resource", 3852, "core.object", false},
    {"resampler_atom", 4632, "tamso_core.atom", false},
    {"bool_delay_compensation_atom", 2017, "tamso_core.atom", false},
    {"monophonic_voice_atom", 408, "tamso_common_atoms.voice_atom", true},
    {"transport_component", 1839, "tamso_core.component", false},
    {"constant_value_atom", 314, "tamso_common_atoms.constant_atom", false},
    {"note_voice_combiner_atom", 4291, "tamso_core.atom", false},
    {"audio_switcher_atom", 401, "tamso_core.atom", false},
    {"triangle_lfo_atom", 307, "tamso_core.atom", false},
    {"pitch_class_mapping_atom", 1153, "tamso_core.atom", false},
    {"boolean_panel_value", 1751, "tamso_common_atoms.panel_value", false},
    {"sampler_resource_preview_session", 1538, "tamso_core.preview_session", false},
    {"note_to_mpe_midi_component", 3391, "tamso_core.component", false},
    {"surge_classic_oscillator_atom", 491, "tamso_core.atom", false},
    {"transfer_function_atom", 333, "tamso_core.atom", true},
    {"phasemod_oscillator_bank_atom", 778, "tamso_core.atom", false},
    {"constant_multiply_atom", 303, "tamso_common_atoms.constant_atom", false},
    {"int_event_atom", 359, "tamso_core.atom", false},
    {"scalar_capable_two_op_atom", 690, "tamso_core.atom", true},
    {"indexed_lookup_table_atom", 344, "tamso_common_atoms.lookup_table_atom", false},
    {"reciprocal_atom", 1633, "tamso_core.atom", false},
    {"bool_and_atom", 1238, "tamso_core.atom", false},
    {"processing_delay_placeholder_component", 1437, "tamso_core.component", false},
    {"constant_integer_add_atom", 4650, "tamso_common_atoms.constant_integer_value_atom", false},
    {"moving_average_filter_atom", 565, "tamso_core.atom", false},
    {"domain_converter_atom", 320, "tamso_core.atom", false},
    {"wavetable_oscillator_atom", 3867, "tamso_common_atoms.wavetable_atom", false},
    {"decimal_event_filter_atom", 400, "tamso_core.atom", false},
    {"analog_adsr_atom", 372, "tamso_core.atom", false},
    {"linear_to_ranged_log_atom", 325, "tamso_core.atom", false},
    {"panel_value", 1752, "tamso_common_atoms.panel_only_component", true},
    {"note_generator_atom", 1236, "tamso_core.atom", false},
    {"multimode_filter_atom", 312, "tamso_core.atom", false},
    {"biquad_coefficient_atom", 365, "tamso_core.atom", false},
    {"ahdsr_atom", 466, "tamso_core.atom", false},
    {"beattime_to_time_atom", 327, "tamso_core.atom", false},
    {"sample_player_atom", 330, "tamso_core.atom", false},
    {"note_trigger_atom", 1146, "tamso_core.atom", false},
    {"lookup_table_atom", 342, "tamso_core.atom", true},
    {"monophonic_note_voice_atom", 402, "tamso_common_atoms.monophonic_voice_atom", false},
    {"buffer_reader_atom", 331, "tamso_core.atom", false},
    {"impulse_atom", 355, "tamso_core.atom", false},
    {"voice_atom", 403, "tamso_core.atom", true},
    {"noise_atom", 294, "tamso_core.atom", false},
    {"int_to_bool_atom", 769, "tamso_core.atom", false},
    {"mute_atom", 395, "tamso_core.atom", false},
    {"lfo_atom", 410, "tamso_core.atom", false},
    {"lookup_table_cell", 338, "core.object", false},
    {"constant_atom", 362, "tamso_core.atom", true},
    {"panel_only_component", 328, "tamso_core.component", true},
    {"gate_detector_atom", 1235, "tamso_core.atom", false},
    {"wavetable_resource_preview_session", 3766, "tamso_core.preview_session", false},
    {"abstract_fft_atom", 1848, "tamso_core.atom", true},
    {"exponential_atom", 357, "tamso_common_atoms.identical_ports_atom", false},
    {"envelope_follower_atom", 300, "tamso_core.atom", false},
    {"int_to_audio_atom", 404, "tamso_core.atom", false},
    {"logarithm_atom", 310, "tamso_common_atoms.identical_ports_atom", false},
    {"wavetable_provider_atom", 3868, "tamso_common_atoms.wavetable_atom", false},
    {"delay_compensation_atom", 1371, "tamso_core.atom", false},
    {"constant_add_atom", 308, "tamso_common_atoms.constant_atom", false},
    {"buffer_writer_atom", 364, "tamso_core.shared_resource_atom", false},
    {"slew_rate_atom", 316, "tamso_core.atom", false},
    {"exponential_decay_atom", 398, "tamso_core.atom", false},
    {"constant_boolean_value_atom", 635, "tamso_core.atom", false},
    {"multiplexer_atom", 1188, "tamso_core.atom", false},
    {"note_event_to_decimal_event_atom", 787, "tamso_core.atom", false},
    {"note_pitch_atom", 1158, "tamso_core.atom", false},
    {"step_sequencer_atom", 1170, "tamso_core.atom", false},
    {"feedback_out_atom", 4660, "tamso_core.atom", false},
    {"impulse_resource_preset", 4257, "core.object", false},
    {"ifft_atom", 1849, "tamso_common_atoms.abstract_fft_atom", false},
    {"wavetable_resource_preset", 3853, "core.object", false},
    {"audio_voice_sum_atom", 3469, "tamso_core.atom", false},
    {"dynamics_gain_computer_atom", 335, "tamso_common_atoms.gain_computer_atom", false},
    {"button_boolean_value_atom", 3380, "tamso_core.boolean_value_atom", false},
    {"limit_range_atom", 311, "tamso_common_atoms.identical_ports_atom", false},
    {"pitch_bend_input_atom", 322, "tamso_core.atom", false},
    {"sampler_resource_component", 529, "tamso_core.component", false},
    {"data_array_component", 1870, "tamso_core.component", false},
    {"event_repeater_atom", 414, "tamso_core.atom", false},
    {"note_processing_delay_placeholder_component", 2050, "tamso_common_atoms.processing_delay_placeholder_component", false},
    {"note_range_filter_atom", 407, "tamso_core.atom", false},
    {"int_counter_atom", 326, "tamso_core.atom", false},
    {"zinth_atom", 1721, "tamso_core.atom", false},
    {"nested_allpass_filter_atom", 336, "tamso_core.atom", false},
    {"spectral_wavetable_oscillator_atom", 3870, "tamso_common_atoms.wavetable_atom", false},
    {"audio_voice_combiner_atom", 313, "tamso_core.atom", false},
    {"moving_maximum_filter_atom", 567, "tamso_core.atom", false},
    {"constant_integer_value_atom", 298, "tamso_core.atom", false},
    {"sine_resonator_atom", 413, "tamso_core.atom", false},
    {"multiphase_lfo_atom", 406, "tamso_core.atom", false},
    {"gate_gain_computer_atom", 332, "tamso_common_atoms.gain_computer_atom", false},
    {"frequency_shifter_atom", 409, "tamso_core.atom", false},
    {"impulse_resource_preview_session", 4254, "tamso_core.preview_session", false},
    {"bool_or_atom", 1239, "tamso_core.atom", false},
    {"discrete_lookup_table_atom", 360, "tamso_common_atoms.lookup_table_atom", false},
    {"identical_ports_atom", 346, "tamso_core.atom", true},
    {"gain_detector_atom", 545, "tamso_core.atom", false},
    {"gain_computer_atom", 323, "tamso_common_atoms.transfer_function_atom", true},
    {"timer_atom", 358, "tamso_core.atom", false},
    {"low_cut_atom", 599, "tamso_common_atoms.low_or_high_cut_atom", false},
    {"impulse_resource", 4253, "core.object", false},
    {"lookup_table_row", 318, "core.object", false},
    {"wavetable_atom", 3762, "tamso_core.atom", true},
    {"dynamic_silence_threshold_delay_component", 4135, "tamso_core.component", false},
};

// One expected enumeration. It holds the number of values, not their names; the single value of
// buffer_reader_mode is checked by name in the test itself.
struct EnumRow {
    const char* name;
    int32_t id;
    std::size_t values;
};

// Rows stand in the order in which the enumerations occur among the module's types, since the test
// pairs the two by position. A row put in the wrong place shifts its neighbours too, and they fail
// with it.
const EnumRow kEnums[] = {
    {"interpolation_mode", 970, 3},
    {"svf_filter_resonance_mode", 982, 2},
    {"comparison", 975, 10},
    {"buffer_writer_mode", 971, 1},
    {"polyphony_mode", 980, 5},
    {"mix_mode", 973, 2},
    {"dynamics_domain", 972, 2},
    {"spectral_wavetable_quality_mode", 3886, 3},
    {"placeholder_delay_unit", 1439, 2},
    {"spectral_wavetable_bank_mode", 3881, 13},
    {"out_of_bounds_mode", 969, 3},
    {"buffer_reader_mode", 977, 1},
    {"spectral_wavetable_num_oscillators", 3871, 6},
    {"spectral_wavetable_pm_index_mode", 3882, 2},
    {"wavetable_phase_mode", 3930, 3},
    {"noise_color", 983, 5},
    {"oversampling_quality", 4625, 10},
    {"svf_filter_nonlinearity", 981, 5},
    {"mono_mode", 3495, 2},
    {"wavetable_unison_model", 3885, 3},
    {"biquad_filter_type", 976, 8},
    {"lfo_shape", 978, 7},
};

// Gives the names in getMembers order, with inherited members ahead of a class's own. Equal
// results for two classes therefore mean the same number of members with the same names in the
// same order; they say nothing about ids or about whether the definition objects are shared.
std::vector<std::string> memberNames(modrix::core::ClassDefinition* c)
{
    std::vector<std::string> out;
    for (const auto& member : c->getMembers()) {
        out.push_back(member->getName().toStdString());
    }
    return out;
}

class CommonAtomsModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = new modrix::core::Model();
        quonta::schema::registerSchemaModules(*model);
        // Taken from the static instance pointer, and only after registration has run. The check
        // that follows is fatal, and GoogleTest does not run a test body whose SetUp failed
        // fatally, so the tests may dereference module without checking it again.
        module = TamsoCommonAtomsModule::instance;
        ASSERT_NE(module, nullptr);
    }

    // Adds the module prefix, so callers pass the bare names used in kClasses. Classes of other
    // modules, such as tamso_core.atom, have to go through model->findClass with their full name.
    modrix::core::ClassDefinition* atomClass(const char* name)
    {
        // The joined string is a temporary that lives until the end of the full expression, so the
        // pointer from c_str stays valid while the String is built and looked up.
        return model->findClass(String((std::string("tamso_common_atoms.") + name).c_str()));
    }

    // GoogleTest makes a new fixture object for each test, so a change one test makes to its
    // model, such as registering twice, does not reach the next test's model.
    SmartPtr<modrix::core::Model> model;
    // Not owned here: a copy of the static pointer, read again by SetUp for each test.
    TamsoCommonAtomsModule* module = nullptr;
};

// Walks the module's list and the table side by side. Bases are compared once registration is
// complete, because a class may stand ahead of its base: last_voice_int_event_atom is the third
// row and last_voice_atom, its base, the fourth.
TEST_F(CommonAtomsModuleTest, RegistersTheClassTableInOrder)
{
    const auto& classes = module->getClasses();
    // Fatal because the loop runs to classes.size() and indexes kClasses with the same counter; a
    // module with more classes than rows would read past the end of the array.
    ASSERT_EQ(classes.size(), std::size(kClasses));
    std::size_t abstract = 0;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const ClassRow& row = kClasses[i];
        modrix::core::ClassDefinition* c = classes[i].get();
        SCOPED_TRACE(row.name);
        EXPECT_EQ(c->getName().toStdString(), row.name);
        EXPECT_EQ(c->getClassId(), row.id);
        // Compares pointers, so the id has to lead back to this very class object and not just to
        // one with the same name.
        EXPECT_EQ(model->findClass(row.id), c);
        EXPECT_EQ(c->isAbstract(), row.abstract);
        // Fatal, since the next line dereferences the superclass. The rule covers the rows based
        // on core.object too: no class of this module may be a root.
        ASSERT_NE(c->getSuperclass(), nullptr);
        EXPECT_EQ(c->getSuperclass()->getQualifiedName().toStdString(), row.superclass);
        // A bool adds 0 or 1, so this counts the rows flagged abstract: last_voice_atom makes it
        // 1, low_or_high_cut_atom 2, and wavetable_atom, the last of them, 15.
        abstract += row.abstract;
    }
    // The total comes from the table, and the isAbstract comparison in the loop ties it to the
    // classes. Adding or removing an abstract class means changing this number as well as the row.
    EXPECT_EQ(abstract, 15u);
}

TEST_F(CommonAtomsModuleTest, RegistersTheEnumTableAfterTheClasses)
{
    std::vector<modrix::core::EnumDefinition*> enums;
    for (const auto& type : module->getTypes()) {
        // Types that are not enumerations give null and are left out. The rest keep their relative
        // order, which is what lets enums[i] be matched with kEnums[i].
        if (auto* e = dynamic_cast<modrix::core::EnumDefinition*>(type.get())) {
            enums.push_back(e);
        }
    }
    // Fatal for the same reason as in the class table: one counter indexes both sequences.
    ASSERT_EQ(enums.size(), std::size(kEnums));
    for (std::size_t i = 0; i < enums.size(); ++i) {
        SCOPED_TRACE(kEnums[i].name);
        EXPECT_EQ(enums[i]->getName().toStdString(), kEnums[i].name);
        EXPECT_EQ(enums[i]->getTypeId(), kEnums[i].id);
        EXPECT_EQ(enums[i]->getValueCount(), kEnums[i].values);
    }
    // Finds one enumeration by qualified name through the model, a route the loop above does not
    // take. A type of another kind would become null in the cast and end the test at the next
    // check.
    auto* reader = dynamic_cast<modrix::core::EnumDefinition*>(
        model->findType(String("tamso_common_atoms.buffer_reader_mode")));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getTypeId(), 977);
    // Has to hold before the value at index 0 is read, hence fatal.
    ASSERT_EQ(reader->getValueCount(), 1u);
    EXPECT_EQ(reader->getValueAt(0)->getName().toStdString(), "circular_buffer_delay");
}

TEST_F(CommonAtomsModuleTest, LinksTheTreeAndDependsOnCoreThenTheLanguage)
{
    std::vector<std::string> dependencies;
    for (const auto& m : module->getRequiredModules()) {
        dependencies.push_back(m->getName().toStdString());
    }
    // The comparison covers order as well as content. The extra parentheses keep the preprocessor
    // from splitting the braced list at its comma into further macro arguments.
    EXPECT_EQ(dependencies, (std::vector<std::string>{"tamso_core", "zinth"}));

    // Goes from id to class to name: 339 must give audio_delay_atom, whose superclass pointer then
    // leads into another module, to tamso_core.atom.
    modrix::core::ClassDefinition* delay = model->findClass(339);
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->getQualifiedName().toStdString(), "tamso_common_atoms.audio_delay_atom");
    EXPECT_EQ(delay->getSuperclass()->getQualifiedName().toStdString(), "tamso_core.atom");

    // The same link is read from both ends: upward by pointer here, downward through the subclass
    // list below.
    EXPECT_EQ(atomClass("ifft_atom")->getSuperclass(), atomClass("abstract_fft_atom"));
    std::vector<std::string> fft;
    for (modrix::core::ClassDefinition* sub : atomClass("abstract_fft_atom")->getSubclasses()) {
        fft.push_back(sub->getName().toStdString());
    }
    // The expected order matches kClasses, where fft_atom is registered before ifft_atom.
    EXPECT_EQ(fft, (std::vector<std::string>{"fft_atom", "ifft_atom"}));

    // A second registration adds nothing.
    quonta::schema::registerSchemaModules(*model);
    // Counts modules by name, each match adding 1. The first registration accounts for 1, so a
    // total of 2 would mean that the repeated call put a second tamso_common_atoms into the model.
    std::size_t named = 0;
    for (const auto& m : model->getModules()) {
        named += m->getName().toStdString() == "tamso_common_atoms";
    }
    EXPECT_EQ(named, 1u);
    // The static still points at the module that SetUp stored, so the second call did not replace
    // it either.
    EXPECT_EQ(TamsoCommonAtomsModule::instance, module);
}

TEST_F(CommonAtomsModuleTest, ConstantSubclassesHoldExactlyTheMembersOfTheirBase)
{
    // The yardstick for the three subclasses below. It includes what constant_atom inherits, and
    // constant_value has to come last, so a subclass that appended a member of its own would
    // differ in length.
    const std::vector<std::string> constant = memberNames(atomClass("constant_atom"));
    EXPECT_EQ(constant.back(), "constant_value");
    for (const char* sub : {"constant_value_atom", "constant_multiply_atom", "constant_add_atom"}) {
        EXPECT_EQ(memberNames(atomClass(sub)), constant) << sub;
        // Each class object holds its own copy of the inherited definition.
        EXPECT_NE(atomClass(sub)->getMemberById(750), atomClass("constant_atom")->getMemberById(750)) << sub;
        // Shows that the subclass really has member 750: the pointers compared above would also
        // differ if its lookup had given null.
        EXPECT_EQ(atomClass(sub)->getMemberById(750)->getName().toStdString(), "constant_value");
    }
    // The base is a concrete class here, unlike constant_atom, and its subclass is held to the
    // same rule of adding no members.
    EXPECT_EQ(memberNames(atomClass("constant_integer_add_atom")), memberNames(atomClass("constant_integer_value_atom")));
    EXPECT_NE(atomClass("constant_integer_add_atom")->getMemberById(720), nullptr);
    // This class descends directly from tamso_core.atom and not from constant_atom, so its
    // constant_value is a separate member, with id 2738 instead of 750. The name alone does not
    // tell the two apart.
    EXPECT_EQ(atomClass("constant_boolean_value_atom")->getMemberById(2738)->getName().toStdString(), "constant_value");
    // The value atoms add nothing to their core bases.
    EXPECT_EQ(memberNames(atomClass("nameable_modulation_source_atom")),
              memberNames(model->findClass(String("tamso_core.modulation_source_atom"))));
    // The base belongs to tamso_core, so it is looked up by its full name; atomClass would put the
    // wrong prefix in front of it.
    EXPECT_EQ(memberNames(atomClass("button_boolean_value_atom")),
              memberNames(model->findClass(String("tamso_core.boolean_value_atom"))));
}

// Takes its work from kClasses, so a class newly added to the table is covered here without
// further change, provided its abstract flag is right.
TEST_F(CommonAtomsModuleTest, EveryConcreteClassMakesObjectsOfItself)
{
    for (const ClassRow& row : kClasses) {
        if (row.abstract) {
            continue;
        }
        modrix::core::ClassDefinition* c = atomClass(row.name);
        SmartPtr<modrix::core::ModelObject> object(c->newInstance());
        // A null ends the whole test, not just this turn of the loop, so later rows are not tried;
        // the row's name in the message tells where it stopped.
        ASSERT_NE(object.get(), nullptr) << row.name;
        // Called on a newly made object in which the test has set nothing, so the relationship
        // set-up must work from that state.
        object->initRelationships();
        // Compares with the class that was asked: an object that reported its base's definition,
        // for example, would fail here.
        EXPECT_EQ(object->getClassDefinition(), c) << row.name;
    }
}

TEST_F(CommonAtomsModuleTest, AbstractClassesRefuseInstancesWithTheFrameworksMessage)
{
    // An abstract class is expected to stop with this message rather than return null, so the text
    // is part of what the test holds fixed and has to change together with the framework's.
    QUONTA_EXPECT_FATAL_STOP(atomClass("constant_atom")->newInstance(),
                 "Illegal state: Cannot allocate an instance of a class that is abstract");
}

// Member id 10532 is looked up in two tamso_core classes and must give two different definitions:
// required and aimed at sum_atom in the collector, optional and aimed at the wider atom in the
// other. An inherited member can thus be narrowed under its old id, where the constant atoms above
// repeat theirs unchanged.
TEST_F(CommonAtomsModuleTest, AudioOutputCollectorNeedsASumAtomWhereItsBaseNeedsNone)
{
    modrix::core::ClassDefinition* collector = model->findClass(String("tamso_core.device_audio_output_collector_atom"));
    modrix::core::ClassDefinition* base = model->findClass(String("tamso_core.device_output_collector_atom"));
    auto* narrowed = dynamic_cast<modrix::core::OneToOneRelationshipDefinition*>(collector->getMemberById(10532));
    auto* inherited = dynamic_cast<modrix::core::OneToOneRelationshipDefinition*>(base->getMemberById(10532));
    // The cast gives null when the member is not a one-to-one relationship, so both results are
    // checked before their flags and targets are read.
    ASSERT_NE(narrowed, nullptr);
    ASSERT_NE(inherited, nullptr);
    EXPECT_TRUE(narrowed->isRequired());
    EXPECT_FALSE(inherited->isRequired());
    EXPECT_EQ(narrowed->getTargetClass(), model->findClass(String("tamso_core.sum_atom")));
    EXPECT_EQ(inherited->getTargetClass(), model->findClass(String("tamso_core.atom")));
}

} // namespace
} // namespace tmo::common_atoms
