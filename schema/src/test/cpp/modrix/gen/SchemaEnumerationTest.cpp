// The enumerations of the engine's schema as the registered model holds them:
// type ids, declaration order (also where it is not ascending) and look-up by
// ordinal and by name. The canonical dump test pins every enumeration
// byte for byte; this table names the ones whose shape is worth a second look.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "RegisterSchemaModules.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/EnumDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModuleDefinition.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/core/ChainSelectorMode.h"
#include "tmo/core/TamsoCoreModule.h"

namespace modrix::gen {
namespace {

using base::core::String;

// One enumeration as the model must hold it: qualified name, numeric type id and values.
struct EnumRow {
    const char* typeId;
    int32_t enumId;
    // The index in this vector is the position passed to getValueAt; the number in the pair is the
    // ordinal passed to findValue. The two need not agree.
    std::vector<std::pair<const char*, int32_t>> values;  // declaration order
};

// In chain_selector_mode, for example, free_voice stands at position 3 with ordinal 8, while
// ordinal 3 belongs to random at position 4. Other rows start below zero or leave gaps, as
// export_sample_rate does between 0 and 44100. Sorting a row by ordinal would break the test.
const EnumRow kEnums[] = {
    {"tamso_core.audio_bus_type", 961, {{"unsupported", -1}, {"mono", 0}, {"stereo", 1}}},
    {"tamso_core.analysis_fft_order", 3728, {{"small", 10}, {"medium", 11}, {"large", 12}, {"huge", 13}}},
    {"tamso_core.accent_rate", 947, {{"rate_1_4", 0}, {"rate_1_8", 1}, {"rate_1_16", 2}}},
    {"tamso_core.chain_selector_mode",
     3701,
     {{"manual", 0},
      {"round_robin", 1},
      {"free_robin", 2},
      {"free_voice", 8},
      {"random", 3},
      {"random_other", 7},
      {"keys", 4},
      {"cc", 5},
      {"program_change", 6}}},
    {"tamso_core.launch_mode",
     933,
     {{"play_with_quantization", 0}, {"continue_immediately", 2}, {"continue_with_quantization", 1}}},
    {"tamso_core.device_color_tint",
     1750,
     {{"neutral", 0}, {"future", 2}, {"retro", 3}, {"military", 4}, {"custom", 1}}},
    {"tamso_core_enums.device_type",
     944,
     {{"audio_to_audio", 0}, {"note_to_note", 1}, {"note_to_audio", 2}, {"audio_to_note", 3}}},
    {"tamso_core_enums.control_change_mapping_mode",
     1628,
     {{"absolute", 0},
      {"relative_signed_bit", 1},
      {"relative_signed_bit_2", 2},
      {"relative_bin_offset", 3},
      {"relative_2s_compliment", 4}}},
    {"tamso_preferences.export_sample_rate", 4018, {{"current", 0}, {"sr_44100", 44100}, {"sr_48000", 48000}}},
    {"tamso_preferences.controller_take_over_mode", 2028, {{"immediate", 0}, {"catch", 1}, {"value_scaling", 3}}},
    {"tamso_common_atoms.svf_filter_resonance_mode", 982, {{"Q", 0}, {"R2", 1}}},
    {"tamso_common_atoms.buffer_writer_mode", 971, {{"circular_buffer", 0}}},
};

// One registered model serves the whole suite, so a test here must leave it as it found it.
class SchemaEnumerationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The static pointer is raw, so its reference is counted by hand: taken here and given
        // back in TearDownTestSuite.
        model = new core::Model();
        model->incrementRefCount();
        quonta::schema::registerSchemaModules(*model);
    }
    static void TearDownTestSuite()
    {
        model->decrementRefCount();
        model = nullptr;
    }

    static core::EnumDefinition* enumNamed(const char* typeId)
    {
        // The cast gives null for a type that is not an enumeration, so a caller's null check
        // covers a wrong kind as well as a name that was not found.
        return dynamic_cast<core::EnumDefinition*>(model->findType(String(typeId)));
    }

    static core::Model* model;
};

core::Model* SchemaEnumerationTest::model = nullptr;

TEST_F(SchemaEnumerationTest, TableRowsMatchTheRegisteredDefinitions)
{
    for (const EnumRow& row : kEnums) {
        SCOPED_TRACE(row.typeId);
        core::EnumDefinition* e = enumNamed(row.typeId);
        // The lines below dereference the definition, so a missing one ends the test here and the
        // later rows go unchecked.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(model->findType(row.enumId), e);
        // Enumerations and classes are looked up apart: the id that findType resolves must not
        // turn up as a class.
        EXPECT_EQ(model->findClass(row.enumId), nullptr);
        EXPECT_EQ(e->getTypeId(), row.enumId);
        EXPECT_EQ(e->getQualifiedName().toStdString(), row.typeId);
        // The loop indexes the definition by the row's positions, so the counts have to agree
        // before it starts.
        ASSERT_EQ(e->getValueCount(), row.values.size());
        for (size_t i = 0; i < row.values.size(); ++i) {
            const auto& [name, ordinal] = row.values[i];
            core::EnumValueDefinition* entry = e->getValueAt(i);
            EXPECT_EQ(entry->getName().toStdString(), name);
            EXPECT_EQ(entry->getNumber(), ordinal);
            // Position, ordinal and name must all lead to the same entry object, not merely to
            // equal ones.
            EXPECT_EQ(e->findValue(ordinal), entry);
            EXPECT_EQ(e->findValue(String(name)), entry);
            core::EnumValue* value = entry->getValue();
            // A value object carries the name and id of its enumeration, so its type can be told
            // from the value alone.
            EXPECT_EQ(value->getEnumName().toStdString(), row.typeId);
            EXPECT_EQ(value->getEnumTypeId(), row.enumId);
        }
    }
}

TEST_F(SchemaEnumerationTest, LookUpsFindByOrdinalAndWholeNameOnly)
{
    core::EnumDefinition* fftOrder = enumNamed("tamso_core.analysis_fft_order");
    // An ordinal is not a position: the values here are numbered 10 to 13, so ordinal 0 finds
    // nothing although position 0 holds "small".
    EXPECT_EQ(fftOrder->findValue(0), nullptr);
    EXPECT_EQ(fftOrder->getValueAt(0)->getName().toStdString(), "small");

    core::EnumDefinition* chainMode = enumNamed("tamso_core.chain_selector_mode");
    // The same number 3 gives free_voice as a position and random as an ordinal, which would catch
    // a look-up that mixes them up.
    EXPECT_EQ(chainMode->getValueAt(3)->getValue(), tmo::core::ChainSelectorMode::free_voice);
    EXPECT_EQ(chainMode->findValue(3)->getValue(), tmo::core::ChainSelectorMode::random);

    core::EnumDefinition* busType = enumNamed("tamso_core.audio_bus_type");
    // A negative ordinal is an ordinary value, not a mark for "not found"; a miss is a null entry.
    EXPECT_EQ(busType->findValue(-1)->getValue(), tmo::core::AudioBusType::unsupported);
    EXPECT_EQ(busType->findValue(0)->getValue(), tmo::core::AudioBusType::mono);
    // Names match with their case and in full: "Mono" differs from "mono" by its first letter, and
    // "mon" is only a prefix.
    EXPECT_EQ(busType->findValue(String("Mono")), nullptr);
    EXPECT_EQ(busType->findValue(String("mon")), nullptr);
    EXPECT_EQ(busType->findValue(String("")), nullptr);
    // The module's own field and the model's look-up must share one definition object.
    EXPECT_EQ(tmo::core::TamsoCoreModule::instance->audioBusTypeDefinition.get(), busType);
}

TEST_F(SchemaEnumerationTest, EveryModuleRegistersItsEnumerationsInOrder)
{
    // Rows with null names have only their number of types checked.
    struct Row {
        const char* module;
        size_t count;
        const char* first;
        const char* last;
    } rows[] = {
        {"tamso_core_enums", 2, "control_change_mapping_mode", "device_type"},
        {"tamso_core", 75, "analysis_fft_order", "voice_retrigger_mode"},
        {"tamso_preferences", 13, nullptr, nullptr},
        {"tamso_common_atoms", 22, nullptr, nullptr},
    };
    size_t total = 0;
    for (const Row& row : rows) {
        core::ModuleDefinition* module = model->getModule(String(row.module));
        ASSERT_NE(module, nullptr) << row.module;
        const auto& types = module->getTypes();
        EXPECT_EQ(types.size(), row.count) << row.module;
        // front and back are the first and last registered types, compared by name without the
        // module prefix.
        if (row.first) {
            EXPECT_EQ(types.front()->getName().toStdString(), row.first);
            EXPECT_EQ(types.back()->getName().toStdString(), row.last);
        }
        total += types.size();
    }
    // The sum of the four rows: 2 + 75 + 13 + 22. A changed count has to be updated both in its
    // row and here.
    EXPECT_EQ(total, 112u);
}

TEST_F(SchemaEnumerationTest, ValueObjectsOutliveReleasedReferences)
{
    core::EnumValue* stereo = tmo::core::AudioBusType::stereo;
    // Others hold this value too, so the test compares with the count it finds instead of a fixed
    // number.
    int32_t count = stereo->getRefCount();
    {
        // The inner block ends the life of this reference before the count is read again; one
        // reference more inside, the old count after it.
        base::core::SmartPtr<core::EnumValue> held(stereo);
        EXPECT_EQ(stereo->getRefCount(), count + 1);
    }
    EXPECT_EQ(stereo->getRefCount(), count);
    // Reading the name after the release shows that the value object is still there, since the
    // count never fell to zero.
    EXPECT_EQ(stereo->getName().toStdString(), "stereo");
}

} // namespace
} // namespace modrix::gen
