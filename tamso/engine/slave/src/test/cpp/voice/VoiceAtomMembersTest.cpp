// The voice atoms' members as the engine sees them: defaults, and what each
// setter tells the atom's node.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../component/AtomMembersFixture.h"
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

using VoiceAtomMembersTest = AtomMembersFixture;

// Reads each member straight after the atom is made, before any setter runs. The setter test
// builds on these values: its row for an unchanged voice count sends the 1 that is checked here.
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
    // One setter call, with a label for the failure message and the exact lines the node must be
    // sent for it. An empty list means that the call must send nothing.
    struct Row {
        const char* what;
        std::function<void()> change;
        Lines expected;
    };
    // In each line the value follows the colon: 512 voices give 1:512, and false gives 3:0. Mono
    // mode travels like a flag, as 3:1 or 3:0. The first word counts per atom and the line does
    // not name the node, so 1 is the voice count for one atom and the fade-out time for another.
    // Setting the voice count to the 1 it already has still sends a line, while the first keytrack
    // row must send none.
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
        // Each row lists only its own lines, so this works only if sent() returns what was
        // recorded since it was last called. It has to be read after every change, or lines would
        // spill into the next row.
        EXPECT_EQ(sent(), row.expected) << row.what;
    }
    // The setters must store as well as send. A soft limit of 512 beside 8 voices also shows that
    // neither value is cut down to the other.
    EXPECT_EQ(poly->getDesiredVoices(), 8);
    EXPECT_EQ(poly->getSoftVoiceLimit(), 512);
}

} // namespace
} // namespace tmo::common_atoms
