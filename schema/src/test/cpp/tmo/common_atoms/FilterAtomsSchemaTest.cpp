// The filter and convolution atoms' classes as registered, read against
// their member tables transcribed here as data: superclasses, each class's
// own members in order with ids, kinds, transient flags and traits, and the
// convolution atom's relationships with their targets and ownership.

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
    int traits;
};

struct ClassRow {
    const char* name;
    int32_t id;
    bool abstract;
    const char* superclass;
    std::vector<MemberRow> own;
};

const ClassRow kClasses[] = {
    {"svf_filter_atom", 578, false, "tamso_core.atom",
     {{"internal_oversampling", 2205, Kind::int32, false, 3},
      {"nonlinearity", 2207, Kind::enumValue, false, 3},
      {"clip_level", 3676, Kind::doubleValue, false, 3},
      {"resonance_mode", 3682, Kind::enumValue, false, 3}}},
    {"low_or_high_cut_atom", 601, true, "tamso_core.atom", {{"pole_count", 2291, Kind::int32, false, 3}}},
    {"low_cut_atom", 599, false, "tamso_common_atoms.low_or_high_cut_atom", {}},
    {"allpass_filter_atom", 363, false, "tamso_core.atom", {{"max_delay_time", 751, Kind::doubleValue, false, 3}}},
    {"nested_allpass_filter_atom", 336, false, "tamso_core.atom",
     {{"max_delay_time", 738, Kind::doubleValue, false, 3}}},
    {"biquad_filter_atom", 353, false, "tamso_core.atom", {}},
    {"biquad_coefficient_atom", 365, false, "tamso_core.atom", {{"filter_type", 755, Kind::enumValue, false, 3}}},
    {"multimode_filter_atom", 312, false, "tamso_core.atom", {}},
    {"moving_average_filter_atom", 565, false, "tamso_core.atom",
     {{"length_in_samples_at_44khz", 2072, Kind::int32, false, 3},
      {"internal_double_precision", 13746, Kind::boolValue, false, 3}}},
    {"moving_maximum_filter_atom", 567, false, "tamso_core.atom",
     {{"length_in_samples_at_44khz", 2073, Kind::int32, false, 3}}},
    {"convolution_atom", 4252, false, "tamso_core.atom",
     {{"preview_session", 12241, Kind::toOne, false, 5},
      {"resource", 12242, Kind::toOne, true, 5},
      {"playback_resource", 12243, Kind::toOne, false, 5},
      {"engine_impulse", 12248, Kind::toOne, false, 5},
      {"mono", 13533, Kind::boolValue, false, 3},
      {"tune", 12336, Kind::doubleValue, false, 3},
      {"start_level", 13385, Kind::doubleValue, false, 3},
      {"mid_level", 13386, Kind::doubleValue, false, 3},
      {"end_level", 13387, Kind::doubleValue, false, 3},
      {"start_time", 13557, Kind::doubleValue, false, 3},
      {"mid_time", 13388, Kind::doubleValue, false, 3},
      {"end_time", 13430, Kind::doubleValue, false, 3}}},
    {"impulse_resource", 4253, false, "core.object", {}},
    {"impulse_resource_preset", 4257, false, "core.object", {}},
    {"impulse_resource_preview_session", 4254, false, "tamso_core.preview_session",
     {{"preview_resource", 12256, Kind::toOne, true, 4}}},
};

using FilterAtomsSchemaTest = test::RegisteredModel;

TEST_F(FilterAtomsSchemaTest, OwnMembersFollowTheirSuperclassesInTableOrder)
{
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.name);
        modrix::core::ClassDefinition* c = find(std::string("tamso_common_atoms.") + row.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->getClassId(), row.id);
        EXPECT_EQ(c->isAbstract(), row.abstract);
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
            EXPECT_EQ(d->getClassTraits(), m.traits);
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
        auto* r = dynamic_cast<modrix::core::OneToOneRelationshipDefinition*>(find(row.owner)->getMemberById(row.id));
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->isRequired());
        EXPECT_EQ(r->getTargetClass(), find(row.target));
        EXPECT_EQ(r->getOwnershipKind()->toStdString(), row.ownership);
    }
    // A resource has the object id alone.
    EXPECT_EQ(find("tamso_common_atoms.impulse_resource")->getMembers().size(), 1u);
    EXPECT_EQ(find("tamso_common_atoms.impulse_resource")->getMembers()[0]->getMemberId(), 14);
}

} // namespace
} // namespace tmo::common_atoms
