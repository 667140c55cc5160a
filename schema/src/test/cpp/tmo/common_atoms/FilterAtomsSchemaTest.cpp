// The filter and convolution atoms' classes as registered, read against
// their member tables transcribed here as data: superclasses, each class's
// own members in order with ids, kinds, transient flags and traits, and the
// convolution atom's relationships with their targets and ownership.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AtomSchemaRows.h"

namespace tmo::common_atoms {
namespace {

using namespace schema_rows;

// Class names stand without their module, which the test puts in front, while superclasses are
// fully qualified because they come from several modules. A row lists what the class declares
// itself: low_cut_atom has an empty list although it inherits pole_count. Member order counts,
// since the test pairs the registered members with the row by index, so a member added to the
// schema belongs at the same position here.
const ClassRow kClasses[] = {
    {"svf_filter_atom", "tamso_core.atom",
     {{"internal_oversampling", 2205, Kind::int32, false},
      {"nonlinearity", 2207, Kind::enumValue, false},
      {"clip_level", 3676, Kind::doubleValue, false},
      {"resonance_mode", 3682, Kind::enumValue, false}},
     578},
    {"low_or_high_cut_atom", "tamso_core.atom", {{"pole_count", 2291, Kind::int32, false}}, 601},
    {"low_cut_atom", "tamso_common_atoms.low_or_high_cut_atom", {}, 599},
    {"allpass_filter_atom", "tamso_core.atom", {{"max_delay_time", 751, Kind::doubleValue, false}}, 363},
    {"nested_allpass_filter_atom", "tamso_core.atom", {{"max_delay_time", 738, Kind::doubleValue, false}}, 336},
    {"biquad_filter_atom", "tamso_core.atom", {}, 353},
    {"biquad_coefficient_atom", "tamso_core.atom", {{"filter_type", 755, Kind::enumValue, false}}, 365},
    {"multimode_filter_atom", "tamso_core.atom", {}, 312},
    {"moving_average_filter_atom", "tamso_core.atom",
     {{"length_in_samples_at_44khz", 2072, Kind::int32, false},
      {"internal_double_precision", 13746, Kind::boolValue, false}},
     565},
    {"moving_maximum_filter_atom", "tamso_core.atom", {{"length_in_samples_at_44khz", 2073, Kind::int32, false}}, 567},
    {"convolution_atom", "tamso_core.atom",
     {{"preview_session", 12241, Kind::toOne, false},
      {"resource", 12242, Kind::toOne, true},
      {"playback_resource", 12243, Kind::toOne, false},
      {"engine_impulse", 12248, Kind::toOne, false},
      {"mono", 13533, Kind::boolValue, false},
      {"tune", 12336, Kind::doubleValue, false},
      {"start_level", 13385, Kind::doubleValue, false},
      {"mid_level", 13386, Kind::doubleValue, false},
      {"end_level", 13387, Kind::doubleValue, false},
      {"start_time", 13557, Kind::doubleValue, false},
      {"mid_time", 13388, Kind::doubleValue, false},
      {"end_time", 13430, Kind::doubleValue, false}},
     4252},
    {"impulse_resource", "core.object", {}, 4253},
    {"impulse_resource_preset", "core.object", {}, 4257},
    {"impulse_resource_preview_session", "tamso_core.preview_session",
     {{"preview_resource", 12256, Kind::toOne, true}}, 4254},
};

class FilterAtomsSchemaTest : public AtomSchemaTest {};

// Each row is looked up by its qualified name, checked for being abstract, and handed to
// expectOwnMembers, whose result supplies the definitions for the traits check.
TEST_F(FilterAtomsSchemaTest, OwnMembersFollowTheirSuperclassesInTableOrder)
{
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.name);
        // Both sides are booleans, so one comparison demands that low_or_high_cut_atom is abstract
        // and that every other row is concrete. The name is wrapped in std::string because == on
        // two char pointers would compare addresses.
        EXPECT_EQ(find(std::string("tamso_common_atoms.") + row.name)->isAbstract(),
                  std::string(row.name) == "low_or_high_cut_atom");
        const std::vector<modrix::core::MemberDefinition*> own = expectOwnMembers(row);
        // The same index reads both lists, so expectOwnMembers must return no more definitions
        // than the row has entries.
        for (std::size_t i = 0; i < own.size(); ++i) {
            // Attributes reducible and published generically, relationships
            // settable, the preview's resource not.
            const int expected = row.own[i].kind != Kind::toOne ? 3 : row.own[i].id == 12256 ? 4 : 5;
            // For example, pole_count is an int32 and expects 3, playback_resource is a to-one and
            // expects 5, and preview_resource, also a to-one, expects 4 because of its id 12256.
            EXPECT_EQ(own[i]->getClassTraits(), expected) << row.own[i].name;
        }
    }
    // The low cut lists the pole count its superclass declares.
    EXPECT_EQ(find("tamso_common_atoms.low_cut_atom")->getMemberById(2291)->getName().toStdString(), "pole_count");
}

TEST_F(FilterAtomsSchemaTest, TheConvolutionAtomsRelationshipsAreRequiredWithTheirOwnership)
{
    struct Row {
        const char* owner;
        int32_t id;
        const char* target;
        const char* ownership;
    };
    const Row rows[] = {
        {"tamso_common_atoms.convolution_atom", 12241, "tamso_common_atoms.impulse_resource_preview_session", "strong"},
        {"tamso_common_atoms.convolution_atom", 12242, "tamso_common_atoms.impulse_resource", "strong"},
        {"tamso_common_atoms.convolution_atom", 12243, "tamso_common_atoms.impulse_resource", "shared"},
        {"tamso_common_atoms.convolution_atom", 12248, "tamso_core.engine_impulse", "shared"},
        {"tamso_common_atoms.impulse_resource_preview_session", 12256, "tamso_common_atoms.impulse_resource", "strong"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // The cast gives null for a member of another kind, and the assertion below then ends the
        // test before r is used.
        auto* r = dynamic_cast<modrix::core::OneToOneRelationshipDefinition*>(find(row.owner)->getMemberById(row.id));
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->isRequired());
        // Pointers are compared here: the target must be the very class object that find returns
        // for the name, not one that merely has the same name.
        EXPECT_EQ(r->getTargetClass(), find(row.target));
        EXPECT_EQ(r->getOwnershipKind()->toStdString(), row.ownership);
    }
    // A resource has the object id alone.
    EXPECT_EQ(find("tamso_common_atoms.impulse_resource")->getMembers().size(), 1u);
    EXPECT_EQ(find("tamso_common_atoms.impulse_resource")->getMembers()[0]->getMemberId(), 14);
}

} // namespace
} // namespace tmo::common_atoms
