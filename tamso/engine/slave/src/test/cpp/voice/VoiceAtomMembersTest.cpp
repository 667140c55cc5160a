// The voice atoms' members as the engine sees them: defaults, and what each
// setter tells the atom's node.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/MonoMode.h"
#include "tmo/common_atoms/MonophonicNoteVoiceAtom.h"
#include "tmo/core/VoicePriority.h"
#include "tmo/core/VoiceRetriggerMode.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/voice/AudioVoiceCombinerAtom.h"
#include "tmo/voice/PolyphonicNoteVoiceAtom.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;
using Lines = std::vector<std::string>;

class VoiceAtomMembersTest : public ::testing::Test {
protected:
    template <class T>
    T* make(const char* name)
    {
        uint32_t nextId = 1;
        auto* c = test::engineModel().findClass(base::core::String((std::string("tamso_common_atoms.") + name).c_str()));
        held.push_back(test::makeWithRequiredTargets(c, nextId));
        auto* atom = dynamic_cast<T*>(held.back().get());
        EXPECT_NE(atom->template createNode<core::EngineObjectNode>(), nullptr) << name;
        manager.records.clear();
        return atom;
    }
    void TearDown() override
    {
        for (auto& object : held) {
            delete static_cast<core::EngineObject*>(object.get())->takeNode();
        }
    }
    // "<id in hex> <tag>:<value>" per message since the last look.
    Lines sent()
    {
        Lines lines;
        for (const test::NodeRecord& record : manager.messages()) {
            std::ostringstream line;
            line << std::hex << record.kindOrMessageId << std::dec;
            for (const test::RecordedArgument& a : record.arguments) {
                line << " " << a.tag << ":" << a.integer;
            }
            lines.push_back(line.str());
        }
        manager.records.clear();
        return lines;
    }

    engine::test::TestEngine engine;
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    std::vector<SmartPtr<ModelObject>> held;
};

TEST_F(VoiceAtomMembersTest, ANewVoiceAtomHasTheSchemasDefaults)
{
    auto* poly = make<PolyphonicNoteVoiceAtom>("polyphonic_note_voice_atom");
    EXPECT_EQ(poly->getDesiredVoices(), 1);
    EXPECT_EQ(poly->getSoftVoiceLimit(), 1);
    EXPECT_EQ(poly->getVoiceStacking(), 1);
    EXPECT_EQ(poly->getMonoMode(), MonoMode::true_mono);
    EXPECT_FALSE(poly->getLegatoGlide());
    EXPECT_TRUE(poly->getStealSameKey());
    EXPECT_EQ(poly->getStealFadeTime(), 10);
    EXPECT_EQ(poly->getRetriggerMode(), core::VoiceRetriggerMode::always);
    EXPECT_EQ(poly->getVoicePriority(), core::VoicePriority::last);
    EXPECT_TRUE(poly->getAllowOverlappingNotes());
    EXPECT_FALSE(poly->getIsForPluginDevice());
    auto* combiner = make<AudioVoiceCombinerAtom>("audio_voice_combiner_atom");
    EXPECT_EQ(combiner->getFadeOutTime(), 10);
    EXPECT_FALSE(combiner->getGateIsAudio());
}

TEST_F(VoiceAtomMembersTest, SettersTellTheNodeAsTheMembersSay)
{
    auto* poly = make<PolyphonicNoteVoiceAtom>("polyphonic_note_voice_atom");
    auto* mono = make<MonophonicNoteVoiceAtom>("monophonic_note_voice_atom");
    auto* combiner = make<AudioVoiceCombinerAtom>("audio_voice_combiner_atom");
    struct Row {
        const char* what;
        std::function<void()> change;
        Lines expected;
    };
    const Row rows[] = {
        {"alternating voices", [&] { poly->setMonoMode(MonoMode::alternating_voices); }, {"3 3:1"}},
        {"true mono", [&] { poly->setMonoMode(MonoMode::true_mono); }, {"3 3:0"}},
        {"the highest priority", [&] { poly->setVoicePriority(core::VoicePriority::highest); }, {"5 1:2"}},
        {"retrigger never", [&] { poly->setRetriggerMode(core::VoiceRetriggerMode::never); }, {"4 1:0"}},
        {"the same voice count", [&] { poly->setDesiredVoices(1); }, {"1 1:1"}},
        {"eight voices", [&] { poly->setDesiredVoices(8); }, {"1 1:8"}},
        {"a soft limit", [&] { poly->setSoftVoiceLimit(512); }, {"2 1:512"}},
        {"stacking", [&] { poly->setVoiceStacking(5); }, {"0 1:5"}},
        {"legato", [&] { poly->setLegatoGlide(true); }, {"6 3:1"}},
        {"stealing", [&] { poly->setStealSameKey(false); }, {"7 3:0"}},
        {"a steal fade", [&] { poly->setStealFadeTime(1000); }, {"8 1:1000"}},
        {"a plug-in device", [&] { poly->setIsForPluginDevice(true); }, {"9 3:1"}},
        {"overlapping notes", [&] { poly->setAllowOverlappingNotes(false); }, {"a 3:0"}},
        {"the same keytrack", [&] { mono->setKeytrack(true); }, {}},
        {"no keytrack", [&] { mono->setKeytrack(false); }, {"400003c4 3:0"}},
        {"a fade-out time", [&] { combiner->setFadeOutTime(-5); }, {"1 1:-5"}},
        {"an audio gate", [&] { combiner->setGateIsAudio(true); }, {}},
    };
    for (const Row& row : rows) {
        row.change();
        EXPECT_EQ(sent(), row.expected) << row.what;
    }
    EXPECT_EQ(poly->getDesiredVoices(), 8);
    EXPECT_EQ(poly->getSoftVoiceLimit(), 512);
}

} // namespace
} // namespace tmo::common_atoms
