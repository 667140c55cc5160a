// The audio utility atoms on the model side: each class answers its own
// processor's creator, and the processors built for an atom start with what
// the atom holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/core/SmartPtr.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "support/TestEngine.h"
#include "tmo/audio/AudioUtilityAtomProcessors.h"
#include "tmo/audio/SwitcherAtomProcessors.h"
#include "tmo/common_atoms/AudioDelayAtom.h"
#include "tmo/common_atoms/MuteAtom.h"
#include "tmo/component/Atom.h"
#include "tmo/component/AtomNode.h"
#include "tmo/component/Port.h"
#include "engine/port/Outport.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

// Makes the model object registered under the module prefix plus `name`, so "mute_atom" is looked
// up as "tamso_common_atoms.mute_atom". Ids start again at 1 on each call. Callers work with raw
// pointers cast from the result, so they must keep the smart pointer for as long as they use the
// atom.
base::core::SmartPtr<modrix::core::ModelObject> make(const std::string& name)
{
    uint32_t nextId = 1;
    auto* c = test::engineModel().findClass(base::core::String(("tamso_common_atoms." + name).c_str()));
    EXPECT_NE(c, nullptr) << name;
    return test::makeWithRequiredTargets(c, nextId);
}

// `T` alone picks the creator; `atom` only supplies the settings, so the caller has to pair the
// two correctly. The layout is a local that ends with this call, and the tests just read fields of
// the returned processor, never run it.
template <class T>
std::unique_ptr<T> build(core::Atom* atom, engine::PortTypeList in, engine::PortTypeList out)
{
    engine::PortLayout layout;
    layout.inportTypes = std::move(in);
    layout.outportTypes = std::move(out);
    layout.oversampling = engine::getOversamplingOneX();
    layout.atom = atom;
    // `create` returns a raw pointer, which the unique_ptr takes over.
    return std::unique_ptr<T>(engine::ProcessorCreatorSingleton<T>::getInstance()->create(&layout, nullptr));
}

TEST(AudioAtomsModel, EveryAtomAnswersItsOwnProcessor)
{
    const std::pair<const char*, const char*> rows[] = {
        {"audio_delay_atom", "tmo::common_atoms::AudioDelayProcessor"},
        {"multiplexer_atom", "tmo::common_atoms::MultiplexerAtomProcessor"},
        {"noise_atom", "tmo::common_atoms::NoiseProcessor"},
        {"envelope_follower_atom", "tmo::common_atoms::EnvelopeFollowerProcessor"},
        {"slew_rate_atom", "tmo::common_atoms::SlewRateProcessor"},
        {"frequency_shifter_atom", "tmo::common_atoms::FrequencyShifterAtomProcessor"},
        {"audio_switcher_atom", "tmo::common_atoms::AudioSwitcherAtomProcessor"},
        {"mute_atom", "tmo::common_atoms::MuteAtomProcessor"},
        {"bool_and_atom", "tmo::common_atoms::BoolAndAtomProcessor"},
        {"bool_or_atom", "tmo::common_atoms::BoolOrAtomProcessor"},
    };
    for (const auto& [name, processor] : rows) {
        auto held = make(name);
        auto* atom = dynamic_cast<core::Atom*>(held.get());
        ASSERT_NE(atom, nullptr) << name;
        // Stops the test at a missing creator, since the next line dereferences it.
        ASSERT_NE(atom->getProcessorCreator(), nullptr) << name;
        EXPECT_EQ(std::string(atom->getProcessorCreator()->getTypeName()), processor) << name;
        // Masking first lets an atom carry other traits too; just the per-voice bits have to be
        // set.
        EXPECT_EQ(atom->getClassTraits() & core::Atom::TRAIT_PER_VOICE, core::Atom::TRAIT_PER_VOICE) << name;
    }
}

TEST(AudioAtomsModel, ProcessorsStartFromTheAtomsSettings)
{
    // Declared first, so it outlives the atoms and processors below.
    engine::test::TestEngine engine;
    auto delayHeld = make("audio_delay_atom");
    auto* delay = dynamic_cast<AudioDelayAtom*>(delayHeld.get());
    // Must come before the build, as the size is checked on a new processor. The sum below gives
    // 72,032, which is more than 65,536, so the expected size is the next power of two, 131,072.
    delay->setMaxDelayTime(0.25);
    // 3 × 0.25 s × 48,000 × 2 channels + 32, rounded up
    EXPECT_EQ(build<AudioDelayProcessor>(delay, {1, 0, 0, 0}, {1})->size, 131072u);
    auto muteHeld = make("mute_atom");
    auto* mute = dynamic_cast<MuteAtom*>(muteHeld.get());
    EXPECT_FALSE(build<MuteAtomProcessor>(mute, {0, 26}, {0})->invert);
    // Reaches the processor through a second build; the one checked above is already destroyed.
    mute->setInvert(true);
    EXPECT_TRUE(build<MuteAtomProcessor>(mute, {0, 26}, {0})->invert);
}

TEST(AudioAtomsModel, AnInPortBeyondAProcessorsOwnPortsConnectsNothing)
{
    engine::test::TestEngine engine;
    auto held = make("noise_atom");
    auto* noise = dynamic_cast<core::Atom*>(held.get());
    // Starts well above the ids `make` hands out from 1.
    uint32_t nextId = 100;
    auto port = test::makeWithRequiredTargets(
        test::engineModel().findClass(base::core::String("tamso_core.audio_port")), nextId);
    // The port goes in before the node is created, so the node is built for an atom that has an in
    // port.
    noise->insertIntoInPorts(static_cast<core::Port*>(port.get()), 0);
    auto* node = noise->createNode<core::AtomNode>();
    ASSERT_NE(node, nullptr);
    // Guards the index 0 used below.
    ASSERT_EQ(node->getVoiceProcessors().size(), 1u);
    engine::AudioOutport source(64, 1);
    // Connecting and then disconnecting must both pass, and the processor must still have its
    // process function afterwards.
    node->connectInport(0, &source);
    node->connectInport(0, nullptr);
    EXPECT_FALSE(node->getVoiceProcessors()[0]->processFunc.isEmpty());
    // Takes the node from the atom and deletes it while `source` and the port still exist.
    delete static_cast<core::EngineObject*>(noise)->takeNode();
}

} // namespace
} // namespace tmo::common_atoms
