// A buffer writer and two readers of its buffer as the contents of three
// layers of a parallel rack: the layers run side by side on the "audio"
// pool, on the audio thread and under the parallel component executor, and
// the rack sums the same bytes for every worker count, whichever layer runs
// first.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ContainerTestSupport.h"
#include "document/ProjectFixture.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "tmo/audio/BufferAtomProcessors.h"
#include "tmo/audio/BufferReaderAtom.h"
#include "tmo/audio/BufferWriterAtom.h"
#include "tmo/common_atoms/InterpolationMode.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/device/ParallelNestedDeviceChainContainerNode.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::core {
namespace {

using namespace test;
using common_atoms::BufferReaderAtom;
using common_atoms::BufferReaderAtomProcessor;
using common_atoms::BufferWriterAtom;
using common_atoms::BufferWriterAtomProcessor;

constexpr engine::PortType MONO = 0, STEREO = 1;

// A device's contents that run one buffer atom's processor: the writer
// records the layer's input and gives silence, a reader gives what it reads.
class BufferLayer : public ComponentNode {
public:
    // The layer takes ownership of the processor and deletes it in its destructor, so a processor
    // may be handed to one layer only.
    BufferLayer(engine::Processor* processor, bool writes) : ComponentNode(nullptr), processor(processor), writes(writes)
    {
    }
    ~BufferLayer() override { delete processor; }
    engine::Outport* getOutport(engine::uint port) override
    {
        if (port == 1) {
            return engine::EventOutport::getEmptyNoteOutport();
        }
        // The writer's processor is built with no outports, so port 0 of its layer is a constant
        // silent stereo outport. The rack's sum then holds just what the two readers give.
        return port == 0 ? (writes ? engine::AudioOutport::getZeroOutport(2) : processor->getOutport(0)) : nullptr;
    }
    void connectInport(engine::uint port, const engine::Outport* outport) override
    {
        // The test on writes keeps the rack's audio away from the readers: their inport 0 already
        // carries the delay time connected in render(), and connecting the layer input there would
        // replace it. A null outport is ignored.
        if (port == 0 && writes && outport != nullptr) {
            processor->connectInport(0, outport);
            processor->updateProcessFunc();
        }
    }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        // The node's function stays the same, while process() looks up the processor's processFunc
        // at each call, so a later updateProcessFunc() on the processor takes effect without
        // choosing again here.
        return engine::ProcessableAndProcessFunc::of(this, &BufferLayer::process);
    }
    void process(const engine::Context* context) { processor->processFunc.call(context); }

    engine::Processor* processor;
    bool writes;
};

// Creates a processor for the atom with the given port types. The function chosen here is for
// unconnected inports, so whoever connects one must call updateProcessFunc() again. The caller
// owns the result, and render() passes it on to a BufferLayer.
template <class T>
T* build(Atom* atom, engine::PortTypeList in, engine::PortTypeList out)
{
    engine::PortLayout layout;
    layout.inportTypes = std::move(in);
    layout.outportTypes = std::move(out);
    layout.oversampling = engine::getOversamplingOneX();
    layout.atom = atom;
    const engine::ProcessorCreationArgument argument{1, 0};
    T* p = engine::ProcessorCreatorSingleton<T>::getInstance()->create(&layout, &argument);
    p->updateProcessFunc();
    return p;
}

enum class Runner { audioThread, componentExecutor };

// Builds a fresh model, rack and pool, plays 80 blocks and returns the rack's audio output as raw
// bytes. Zero workers means a null pool and is used with audioThread only, because the other
// runner dereferences the pool.
std::vector<uint8_t> render(uint32_t workers, Runner runner, bool writerLast)
{
    Project project{int32_t(CHAIN_FRAMES)};
    uint32_t nextId = 1;
    auto writerHeld = tmo::test::makeWithRequiredTargets(
        tmo::test::engineModel().findClass(base::core::String("tamso_common_atoms.buffer_writer_atom")), nextId);
    auto readerHeld = tmo::test::makeWithRequiredTargets(
        tmo::test::engineModel().findClass(base::core::String("tamso_common_atoms.buffer_reader_atom")), nextId);
    auto* writer = dynamic_cast<BufferWriterAtom*>(writerHeld.get());
    auto* reader = dynamic_cast<BufferReaderAtom*>(readerHeld.get());
    writer->setChannelCount(ChannelCount::stereo);
    writer->setBufferLength(0.1);
    reader->setBuffer(writer);

    // The readers' times: one frame past the minimum delay, and 12.3 ms.
    tmo::test::AudioSource shortTime(CHAIN_FRAMES), longTime(CHAIN_FRAMES);
    // A delay longer than a block is what makes the layer order irrelevant. The block's last
    // frame, index CHAIN_FRAMES - 1, reads CHAIN_FRAMES + 17 frames back, at index -18, which the
    // writer recorded a block earlier.
    shortTime.constant(float(CHAIN_FRAMES + 17) / 48000.0f);
    // At 48000 frames per second this is 590.4 frames, a position between two frames, so the fir
    // reader has to interpolate.
    longTime.constant(0.0123f);
    std::vector<BufferLayer*> layers;
    // Both processors come from the same reader atom, so the mode is set right before each build:
    // near is built under nearest and far under fir. Moving both setters ahead of the builds would
    // give the two the same mode.
    reader->setInterpolationMode(common_atoms::InterpolationMode::nearest);
    auto* near = build<BufferReaderAtomProcessor>(reader, {MONO}, {STEREO});
    reader->setInterpolationMode(common_atoms::InterpolationMode::fir);
    auto* far = build<BufferReaderAtomProcessor>(reader, {MONO}, {STEREO});
    near->connectInport(0, &shortTime.port);
    far->connectInport(0, &longTime.port);
    near->updateProcessFunc();
    far->updateProcessFunc();
    auto* write = build<BufferWriterAtomProcessor>(writer, {STEREO}, {});
    if (!writerLast) {
        layers.push_back(new BufferLayer(write, true));
    }
    layers.push_back(new BufferLayer(near, false));
    layers.push_back(new BufferLayer(far, false));
    if (writerLast) {
        layers.push_back(new BufferLayer(write, true));
    }

    ChainMaker maker;
    // The input ports are declared before the container, so they are destroyed after it and
    // outlive its connections to them.
    engine::AudioOutport audio{CHAIN_FRAMES, 2};
    engine::EventOutport notes{engine::port_type::kNoteEvents, 32};
    ParallelNestedDeviceChainContainerNode container{nullptr, false};
    ChainBlocks blocks;
    container.build();
    container.connectInport(0, &audio);
    container.connectInport(1, &notes);
    container.activate();
    for (std::size_t i = 0; i < layers.size(); ++i) {
        // The children take the order of the layers vector, which is how writerLast reaches the
        // rack.
        container.addChildNode(0, maker.make(NestedDeviceChainNode::Setup{}, layers[i]), i);
    }
    container.setParent(nullptr);
    PoolSwap pool(workers == 0 ? nullptr : makePool(workers));
    std::vector<uint8_t> bytes;
    for (uint32_t b = 0; b < 80; ++b) {
        writeRamp(audio, b);
        const engine::Context* context = blocks.next();
        if (runner == Runner::audioThread) {
            container.processFunc.call(context);
        } else {
            // The executor is made for one block with the container as its one entry. The output
            // is read after execute() returns.
            ParallelComponentExecutor executor(*pool.get());
            executor.add(&container, context);
            executor.execute();
        }
        // The bytes are copied block by block because the next block is rendered into the same
        // outport.
        appendBytes(bytes, container.getOutport(0), CHAIN_FRAMES);
    }
    container.deactivate();
    return bytes;
}

TEST(BufferAtomsInRack, LayersOfAWriterAndItsReadersSumTheSameBytesForEveryWorkerCount)
{
    const std::vector<uint8_t> reference = render(0, Runner::audioThread, false);
    bool heard = false;
    // Without this check the comparisons below would also pass if each run were silent.
    for (std::size_t i = 0; i < reference.size() && !heard; ++i) {
        heard = reference[i] != 0;
    }
    ASSERT_TRUE(heard) << "the readers hear the writer";
    for (bool writerLast : {false, true}) {
        SCOPED_TRACE(writerLast ? "writer in the last layer" : "writer in the first layer");
        // With the writer first this repeats the reference run and shows that render() itself is
        // repeatable; with the writer last it checks the order alone, without a pool.
        EXPECT_EQ(render(0, Runner::audioThread, writerLast), reference);
        // With three layers, 1 and 2 workers are fewer than the layers and 8 are more.
        for (uint32_t workers : {1u, 2u, 8u}) {
            SCOPED_TRACE(workers);
            EXPECT_EQ(render(workers, Runner::audioThread, writerLast), reference);
            EXPECT_EQ(render(workers, Runner::componentExecutor, writerLast), reference);
        }
    }
}

} // namespace
} // namespace tmo::core
