// The state-variable filter atom on the model side: what each setter tells
// the atom's node, and the settings a processor built for the atom starts
// with.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/SvfFilterAtom.h"
#include "tmo/common_atoms/SvfFilterNonlinearity.h"
#include "tmo/common_atoms/SvfFilterResonanceMode.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/filter/SvfFilterAtomProcessor.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

// Follows the atom's settings along two routes: the messages posted while the atom has a node, and
// the fields of a processor created from it. The fixture builds the atom, gives it a node and
// clears what that recorded. After each setter call the test reads the recording, which also
// empties it, so every message is matched to one call. A Sent flattens one recorded argument to
// message id, tag and value, so that whole messages can be compared.
struct Sent {
    uint32_t id;
    int16_t tag;
    double value;
    bool operator==(const Sent&) const = default;
};

// Lets gtest print a mismatch readably: {2, 4, 1.0} comes out as "2 4:1".
std::ostream& operator<<(std::ostream& out, const Sent& s)
{
    return out << s.id << " " << s.tag << ":" << s.value;
}

class SvfFilterAtomTest : public ::testing::Test {
protected:
    SvfFilterAtom* make()
    {
        uint32_t nextId = 1;
        auto* c = test::engineModel().findClass(base::core::String("tamso_common_atoms.svf_filter_atom"));
        held = test::makeWithRequiredTargets(c, nextId);
        auto* atom = dynamic_cast<SvfFilterAtom*>(held.get());
        EXPECT_NE(atom->createNode<core::EngineObjectNode>(), nullptr);
        // Whatever creating the node recorded is dropped here, so that the first sent() holds only
        // what the test itself caused.
        manager.records.clear();
        return atom;
    }
    // The node is taken from the atom and deleted here, before the fixture's members are destroyed
    // and so while the recording manager still exists. It dereferences held, so a test must have
    // called make().
    void TearDown() override { delete static_cast<core::EngineObject*>(held.get())->takeNode(); }
    std::vector<Sent> sent()
    {
        std::vector<Sent> out;
        for (const test::NodeRecord& r : manager.messages()) {
            EXPECT_EQ(r.arguments.size(), 1u);
            for (const test::RecordedArgument& a : r.arguments) {
                // Tags 4 and 5 are read from the floating-point field, other tags from the integer
                // one, which is widened to double. An oversampling of 3 with tag 1 becomes 3.0.
                out.push_back({r.kindOrMessageId, a.tag, a.tag == 4 || a.tag == 5 ? a.number : double(a.integer)});
            }
        }
        manager.records.clear();
        return out;
    }

    // Members are destroyed in reverse order: the atom goes first, then the active-manager guard,
    // the manager it refers to, and the engine last.
    engine::test::TestEngine engine;
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    base::core::SmartPtr<modrix::core::ModelObject> held;
};

TEST_F(SvfFilterAtomTest, EverySetterCallPostsItsMessageAndAChangeIsStored)
{
    SvfFilterAtom* atom = make();
    EXPECT_EQ(atom->getInternalOversampling(), 1);
    EXPECT_EQ(atom->getNonlinearity(), SvfFilterNonlinearity::soft_limit);
    EXPECT_EQ(atom->getClipLevel(), 0.0);
    EXPECT_EQ(atom->getResonanceMode(), SvfFilterResonanceMode::Q);
    struct Row {
        const char* what;
        std::function<void()> change;
        Sent expected;
    };
    // The rows run in order on one atom, so a repeated row sets the value already stored and still
    // expects a message.
    const Row rows[] = {
        {"oversampling", [&] { atom->setInternalOversampling(3); }, {0, 1, 3}},
        {"the same oversampling", [&] { atom->setInternalOversampling(3); }, {0, 1, 3}},
        {"tanh", [&] { atom->setNonlinearity(SvfFilterNonlinearity::tanh); }, {1, 1, 2}},
        {"tanh again", [&] { atom->setNonlinearity(SvfFilterNonlinearity::tanh); }, {1, 1, 2}},
        // The clip level travels as its linear gain, a float.
        {"0 dB", [&] { atom->setClipLevel(0.0); }, {2, 4, 1.0}},
        {"-36 dB", [&] { atom->setClipLevel(-36.0); }, {2, 4, double(0.015848932f)}},
        {"36 dB", [&] { atom->setClipLevel(36.0); }, {2, 4, double(63.095734f)}},
        {"36 dB again", [&] { atom->setClipLevel(36.0); }, {2, 4, double(63.095734f)}},
        {"R2", [&] { atom->setResonanceMode(SvfFilterResonanceMode::R2); }, {3, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.change();
        // Comparing with a one-element vector also fails when a call posts nothing or posts twice.
        EXPECT_EQ(sent(), std::vector<Sent>{row.expected});
    }
    EXPECT_EQ(atom->getInternalOversampling(), 3);
    EXPECT_EQ(atom->getNonlinearity(), SvfFilterNonlinearity::tanh);
    EXPECT_EQ(atom->getClipLevel(), 36.0);
    EXPECT_EQ(atom->getResonanceMode(), SvfFilterResonanceMode::R2);

    // A processor made for the atom starts with its settings.
    atom->setClipLevel(-36.0);
    engine::PortLayout layout;
    // One entry per in-port, in port order: audio, type, cutoff, gain, resonance, enable.
    layout.inportTypes = {1, 25, 0, 0, 0, 26};
    layout.outportTypes = {1};
    layout.oversampling = engine::getOversamplingOneX();
    layout.atom = atom;
    std::unique_ptr<SvfFilterAtomProcessor> p(
        engine::ProcessorCreatorSingleton<SvfFilterAtomProcessor>::getInstance()->create(&layout, nullptr));
    EXPECT_EQ(p->_internalOversampling, 3);
    EXPECT_EQ(p->_nonlinearity, 2);
    EXPECT_EQ(p->_resonanceMode, 1);
    EXPECT_EQ(p->_clipGain, 0.015848932f);
    // The comparison is exact, so the expected reciprocal is computed in float from the same
    // rounded gain.
    EXPECT_EQ(p->_clipGainReciprocal, 1.0f / 0.015848932f);
    p->updateProcessFunc();
    EXPECT_FALSE(p->processFunc.isEmpty());
}

} // namespace
} // namespace tmo::common_atoms
