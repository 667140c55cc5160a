// The resampler atom: the processor each pair of rates and quality gets, the
// latency each build reports (in build order), the rebuilds its setters
// cause, and its node, which runs at the in-port's rate and leaves the module
// nothing to convert.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/OversamplingQuality.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/component/Port.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/core/NotePortBase.h"
#include "tmo/core/Oversampling.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/resampling/ResamplerAtom.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using Q = OversamplingQuality;
using O = core::Oversampling;

// A resampler atom that keeps its latency reports instead of sending them.
class KeptLatency : public ResamplerAtom {
public:
    // Nothing is passed on to the base class. Each call appends one entry, so the size of
    // `reports` counts the reports made and its order is the order in which they came.
    void setLatencyFromEngine(int32_t samples) override { reports.push_back(samples); }
    std::vector<int32_t> reports;
};

// Keeps what an atom and its processor refer to alive for the whole test. `ports` grows with each
// make(), while `layout` belongs to the latest build() alone, so layout->creator must be read
// before the next build.
class ResamplerAtomTest : public ::testing::Test {
protected:
    // An atom with one in-port and one out-port of `portClass` at the two rates.
    SmartPtr<KeptLatency> make(O* from, O* to, Q* quality, modrix::core::ClassDefinition* portClass = nullptr)
    {
        // Comes first because the port lambda reads TamsoCoreModule::instance.
        test::engineModel();
        SmartPtr<KeptLatency> atom(new KeptLatency());
        atom->initRelationships();
        auto port = [&](O* rate) {
            auto* c = portClass != nullptr ? portClass : core::TamsoCoreModule::instance->audioPortClass.get();
            SmartPtr<core::Port> made(static_cast<core::Port*>(c->newInstance()));
            made->initRelationships();
            // A port class that is no SignalPort has neither rate nor channel count to set, so the
            // cast yields null and both calls are skipped. The note port case takes this path.
            if (auto* signal = dynamic_cast<core::SignalPort*>(made.get())) {
                signal->setOversampling(rate);
                signal->setChannelCount(core::ChannelCount::mono);
            }
            return made;
        };
        ports.push_back(port(from));
        ports.push_back(port(to));
        // Counted from the end because earlier calls leave their ports in the vector: on a second
        // make() the size is 4, so the in-port is at index 2 and the out-port at index 3.
        atom->insertIntoInPorts(ports[ports.size() - 2].get(), 0);
        atom->insertIntoOutPorts(ports.back().get(), 0);
        atom->setOversamplingQuality(quality);
        atom->setDestinationOversampling(to);
        // Drops whatever the setters above may have reported, so that reports[0] belongs to the
        // first build after make().
        atom->reports.clear();
        return atom;
    }
    // One processor built as the node's port configuration builds it.
    std::unique_ptr<engine::Processor> build(ResamplerAtom& atom)
    {
        engine::ProcessorCreatorSingletonBase* creator = atom.getProcessorCreator();
        // The former layout is destroyed here. Tests that build more than once let the earlier
        // processor go first, by keeping it local to the loop.
        layout.reset(atom.createPortLayout(creator));
        return std::unique_ptr<engine::Processor>(creator->create(layout.get(), nullptr));
    }

    // The capacity checks rest on these two numbers: 48000 Hz and blocks of 256 frames.
    engine::test::TestEngine engine{48000, 256};
    std::vector<SmartPtr<core::Port>> ports;
    std::unique_ptr<engine::PortLayout> layout;
};

TEST_F(ResamplerAtomTest, EachQualityAndRatePairGetsItsProcessorAndReportsItsLatency)
{
    // `latent` says only whether the latency must be above zero; the exact figure is read from the
    // built processor.
    struct Row {
        O* from;
        O* to;
        Q* quality;
        const char* processor;
        bool latent;
    };
    // Equal rates pass through whatever the quality, and the B4448 rates behave here like the OS
    // rates of the same factor. Decimate takes the trivial processors at factors 2 and 4 but not
    // at 16, and the low-latency FIR still serves 8 to 1.
    const Row rows[] = {
        {O::OS1X, O::OS1X, Q::HQFIRLinearDefault, "NoResamplingAtomProcessor", false},
        {O::OS4X, O::OS4X, Q::Decimate, "NoResamplingAtomProcessor", false},
        {O::B4448X1, O::OS1X, Q::LowLatencyFIRDefault, "NoResamplingAtomProcessor", false},
        {O::OS4X, O::OS1X, Q::Decimate, "TrivialDownsamplingAtomProcessor", false},
        {O::OS1X, O::OS2X, Q::Decimate, "TrivialUpsamplingAtomProcessor", false},
        {O::B4448X2, O::OS1X, Q::Decimate, "TrivialDownsamplingAtomProcessor", false},
        {O::OS2X, O::OS1X, Q::LowLatencyFIRDefault, "LowLatencyFIRDownsamplingAtomProcessor", true},
        {O::OS8X, O::OS1X, Q::LowLatencyFIRVeryGreedy, "LowLatencyFIRDownsamplingAtomProcessor", true},
        {O::OS1X, O::OS4X, Q::LowLatencyFIRRelaxed, "LowLatencyFIRUpsamplingAtomProcessor", true},
        {O::OS2X, O::OS1X, Q::HQFIRLinearVeryGreedy, "HighQualityResamplingAtomProcessor", true},
        {O::OS1X, O::OS2X, Q::HQFIRLinearVeryRelaxed, "HighQualityResamplingAtomProcessor", true},
        // Ratios the whole-factor families cannot take go to the high-quality resampler.
        {O::OS16X, O::OS1X, Q::Decimate, "HighQualityResamplingAtomProcessor", true},
        {O::OS1X, O::OS16X, Q::LowLatencyFIRGreedy, "HighQualityResamplingAtomProcessor", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from->getName().toStdString() << " -> "
                                        << row.to->getName().toStdString() << " "
                                        << row.quality->getName().toStdString());
        SmartPtr<KeptLatency> atom = make(row.from, row.to, row.quality);
        EXPECT_EQ(atom->getOversampling(), row.to);
        EXPECT_EQ(atom->getDestinationOversampling(), row.to);
        std::unique_ptr<engine::Processor> p = build(*atom);
        EXPECT_EQ(std::string(layout->creator->getTypeName()), std::string("tmo::common_atoms::") + row.processor);
        ASSERT_EQ(atom->reports.size(), 1u);
        // Stays 0 for the pass-through and trivial processors, which match none of the casts
        // below. Taking the figure from the resampler itself means that a change of filter length
        // needs no new constants here.
        int32_t expected = 0;
        if (auto* fir = dynamic_cast<engine::LowLatencyFIRDownsamplingProcessor*>(p.get())) {
            expected = int32_t(fir->getResampler()->getLatency());
        } else if (auto* up = dynamic_cast<engine::LowLatencyFIRUpsamplingProcessor*>(p.get())) {
            expected = int32_t(up->getResampler()->getLatency());
        } else if (auto* hq = dynamic_cast<engine::HighQualityResamplingProcessor*>(p.get())) {
            expected = int32_t(hq->getResampler()->getLatency());
        }
        EXPECT_EQ(atom->reports[0], expected);
        // The equality above would also hold if report and resampler were both 0, so the row
        // states which processors must delay.
        EXPECT_EQ(atom->reports[0] > 0, row.latent);
        // The outport holds one engine block at the destination's rate.
        const engine::uint rate = engine::getOversampledSampleRate(48000, engine::getOversampling(
                                                                                  uint32_t(row.to->getNumber())));
        // For OS4X the rate is 192000, which gives 256 * 192000 / 48000 = 1024 frames. Multiplying
        // before dividing keeps the integer result exact.
        EXPECT_EQ(test::audioOut(*p, 0)->capacity, 256u * rate / 48000u);
    }
}

TEST_F(ResamplerAtomTest, BuildsReportInTheirOrderAndAPortWithoutAudioPassesThrough)
{
    {
        // Made through its class rather than by make(), so the values checked are those present
        // before this test calls a setter.
        std::uint32_t nextId = 1;
        SmartPtr<modrix::core::ModelObject> made = test::makeWithRequiredTargets(
            test::engineModel().findClass(base::core::String("tamso_common_atoms.resampler_atom")), nextId);
        auto* fresh = dynamic_cast<ResamplerAtom*>(made.get());
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->getOversamplingQuality(), Q::LowLatencyFIRDefault);
        EXPECT_EQ(fresh->getDestinationOversampling(), O::OS1X);
    }
    SmartPtr<KeptLatency> atom = make(O::OS2X, O::OS1X, Q::LowLatencyFIRDefault);
    std::vector<int32_t> expected;
    for (Q* quality : {Q::LowLatencyFIRDefault, Q::Decimate, Q::HQFIRLinearDefault, Q::LowLatencyFIRGreedy}) {
        // The atom has no node here, so changing the quality must not report by itself. An extra
        // report would make `reports` longer than `expected`, which gains one entry for each
        // build.
        atom->setOversamplingQuality(quality);
        std::unique_ptr<engine::Processor> p = build(*atom);
        const dsp::Resampler* resampler = nullptr;
        if (auto* fir = dynamic_cast<engine::LowLatencyFIRDownsamplingProcessor*>(p.get())) {
            resampler = fir->getResampler();
        } else if (auto* hq = dynamic_cast<engine::HighQualityResamplingProcessor*>(p.get())) {
            resampler = hq->getResampler();
        }
        expected.push_back(resampler != nullptr ? int32_t(resampler->getLatency()) : 0);
    }
    EXPECT_EQ(atom->reports, expected);
    // Decimate at 2 to 1 builds the trivial processor, which has no resampler.
    EXPECT_EQ(expected[1], 0);
    // Without two differing latencies the comparison of the lists could not reveal reports that
    // came in the wrong order.
    EXPECT_NE(expected[0], expected[2]);

    SmartPtr<KeptLatency> notes =
        make(O::OS2X, O::OS1X, Q::HQFIRLinearDefault, core::TamsoCoreModule::instance->notePortClass.get());
    // The same rates and quality give an audio port the high-quality resampler, as the table in
    // the test above shows. The port's class alone turns this into a pass-through, which still
    // reports its 0.
    std::unique_ptr<engine::Processor> p = build(*notes);
    EXPECT_STREQ(layout->creator->getTypeName(), "tmo::common_atoms::NoResamplingAtomProcessor");
    EXPECT_EQ(notes->reports, std::vector<int32_t>{0});
}

TEST_F(ResamplerAtomTest, SettersRebuildWhileTheAtomHasANodeAndTheNodeRunsAtTheInportRate)
{
    // Declared ahead of the atom so that the manager is active when the node is created and is
    // destroyed only after the atom.
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active(manager);
    SmartPtr<KeptLatency> atom = make(O::OS2X, O::OS1X, Q::Decimate);
    ASSERT_NE(atom->createNode<core::EngineObjectNode>(), nullptr);
    auto* node = dynamic_cast<ResamplerAtomNode*>(atom->getNode());
    ASSERT_NE(node, nullptr);
    // The argument is the number of an oversampling, not a factor: 1 stands for the in-port's
    // OS2X.
    EXPECT_EQ(node->getInputOversampling(), engine::getOversampling(1));
    EXPECT_EQ(node->getOutputOversampling(), engine::getOversamplingOneX());

    // Counts the port configuration messages and then empties the records, so each call covers
    // only what was sent since the one before.
    const auto configurations = [&]() {
        std::size_t count = 0;
        for (const test::NodeRecord& r : manager.messages()) {
            count += r.kindOrMessageId == core::Atom::PORT_CONFIGURATION_MESSAGE ? 1 : 0;
        }
        manager.records.clear();
        return count;
    };
    manager.records.clear();
    atom->reports.clear();
    atom->setOversamplingQuality(Q::LowLatencyFIRDefault);
    EXPECT_EQ(configurations(), 1u);
    // The destination is OS1X already, so the count of 2 also shows that setting an equal value is
    // not skipped.
    atom->setDestinationOversampling(O::OS1X); // the own oversampling's, then one more
    EXPECT_EQ(configurations(), 2u);
    atom->setDestinationOversampling(O::OS2X);
    EXPECT_EQ(configurations(), 2u);
    EXPECT_EQ(atom->getOversampling(), O::OS2X);
    EXPECT_EQ(atom->getDestinationOversampling(), O::OS2X);
    // One report for each message counted above: 1 + 2 + 2 = 5. This relies on `reports` having
    // been cleared after the node was created.
    EXPECT_EQ(atom->reports.size(), 5u) << "every build reports";

    // Trivial 2:1 on the node: 512 frames at the in-port's rate in, every
    // other one out.
    atom->setDestinationOversampling(O::OS1X);
    atom->setOversamplingQuality(Q::Decimate);
    manager.records.clear();
    // A second node over the same atom, built and run by direct calls instead of through the
    // manager's messages.
    ResamplerAtomNode direct(atom.get());
    direct.build();
    ASSERT_EQ(direct.getVoiceProcessors().size(), 1u);
    auto* processor = dynamic_cast<TrivialDownsamplingAtomProcessor*>(direct.getVoiceProcessors()[0]);
    ASSERT_NE(processor, nullptr);
    // 512 frames are one block of 256 at twice the rate. Each sample holds its own index, so the
    // output shows which input frame it was taken from.
    test::AudioSource input(512);
    input.frames([](std::uint32_t i) { return float(i); });
    direct.connectInport(0, &input.port);
    direct.activate();
    // processFunc is used only after the node has been built, connected and activated and this
    // call has been made.
    direct.updateProcessFunc();
    ASSERT_FALSE(direct.processFunc.isEmpty());
    // Copies, so the engine's own context stays as it was. `twice` differs from it in its chunk
    // length alone.
    engine::Context base = *engine.context();
    engine::Context twice = base;
    twice.chunkLength = 512;
    // The reference to the pointer is needed to clear the array itself. With only entry 0 filled
    // in afterwards, a node that looked up any other oversampled rate would find null.
    for (auto*& c : base.oversampledContexts) {
        c = nullptr;
    }
    base.oversampledContexts[0] = &twice;
    // The node is handed the base context, not `twice`; it has to find the context of its
    // in-port's rate by itself.
    direct.processFunc.call(&base);
    const engine::AudioBuffer* out = test::audioOut(*processor, 0);
    ASSERT_EQ(out->capacity, 256u);
    for (std::uint32_t i = 0; i < 256; ++i) {
        // Output frame 1 must be input frame 2, and frame 255 must be 510. Whole numbers this
        // small are exact in a float, so plain equality will do.
        ASSERT_EQ(test::sampleAt(out, i), float(2 * i)) << i;
    }
    // takeNode() hands the node over, so the test deletes it, while the manager is still there.
    delete atom->takeNode();
}

} // namespace
} // namespace tmo::common_atoms
