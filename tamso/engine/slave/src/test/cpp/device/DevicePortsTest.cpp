// The engine side of device-graph ports: the processors of atoms that only
// carry ports, made by their atoms' creators, and the engine port type each
// port class answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/device/AudioDestinationAtom.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/BiquadPort.h"
#include "tmo/core/BooleanPerDisplayPort.h"
#include "tmo/core/BooleanPort.h"
#include "tmo/core/ContinuousParameterPort.h"
#include "tmo/core/DecimalPort.h"
#include "tmo/core/DoubleAudioPort.h"
#include "tmo/core/FloatArrayPort.h"
#include "tmo/core/IndexedPort.h"
#include "tmo/core/IntegerPerDisplayPort.h"
#include "tmo/core/IntegerPort.h"
#include "tmo/core/MidiPort.h"
#include "tmo/core/NotePort.h"
#include "tmo/core/NoteTriggerPort.h"
#include "tmo/core/SoundPort.h"
#include "tmo/core/TriggerPort.h"
#include "tmo/core/WavetablePort.h"
#include "tmo/core/ZinthEventPort.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/device/DeviceAudioOutputCollectorAtom.h"
#include "tmo/device/DeviceInputProxyAtom.h"
#include "tmo/device/DeviceNoteOutputProxyAtom.h"
#include "tmo/device/IntSourceAtom.h"
#include "tmo/device/NoteDestinationAtom.h"
#include "tmo/device/NoteSourceAtom.h"
#include "tmo/component/PortsOnlyProcessor.h"
#include "tmo/core/SignalPortBase.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/core/ZinthEventPortBase.h"
#include "tmo/test/EngineModel.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;

// The creators of the seven atoms and the processor names they answer.
std::vector<std::pair<engine::ProcessorCreatorSingletonBase*, std::string>> creators()
{
    // Each atom here is a temporary that is gone once its entry is built. The tests use the
    // pointers afterwards, so they rely on a creator outliving the atom that answered it.
    return {
        {NoteSourceAtom().getProcessorCreator(), "tmo::core::NoteSourceAtomProcessor"},
        {NoteDestinationAtom().getProcessorCreator(), "tmo::core::NoteDestinationAtomProcessor"},
        {IntSourceAtom().getProcessorCreator(), "tmo::core::IntSourceAtomProcessor"},
        {DeviceInputProxyAtom().getProcessorCreator(), "tmo::core::DeviceInputProxyAtomProcessor"},
        {DeviceNoteOutputProxyAtom().getProcessorCreator(), "tmo::core::DeviceNoteOutputProxyAtomProcessor"},
        {DeviceAudioOutputCollectorAtom().getProcessorCreator(),
         "tmo::core::DeviceAudioOutputCollectorAtomProcessor"},
        {AudioDestinationAtom().getProcessorCreator(), "tmo::core::AudioDestinationAtomProcessor"},
    };
}

// Builds the layout a creator reads in create: the two type lists as given and one-times
// oversampling. It comes back by value, so a test can change a field first, as the throwing test
// below does with the oversampling.
engine::PortLayout layoutOf(engine::ProcessorCreatorSingletonBase* creator, engine::PortTypeList inports,
                            engine::PortTypeList outports)
{
    engine::PortLayout layout;
    layout.creator = creator;
    layout.inportTypes = inports;
    layout.outportTypes = outports;
    layout.oversampling = engine::getOversamplingOneX();
    return layout;
}

TEST(DevicePortsTest, EachAtomClassSharesOneCreatorNamingItsOwnProcessor)
{
    // Creators are compared by address: two separate instances of one class must answer the same
    // pointer, instances of two classes different ones.
    EXPECT_EQ(NoteSourceAtom().getProcessorCreator(), NoteSourceAtom().getProcessorCreator());
    EXPECT_NE(NoteSourceAtom().getProcessorCreator(), NoteDestinationAtom().getProcessorCreator());
    for (const auto& [creator, name] : creators()) {
        // Compares the characters, since the type name is a C string and not the same storage as
        // the expected name.
        EXPECT_STREQ(creator->getTypeName(), name.c_str());
    }
}

// Ready only without inports (none is optional); processing touches no buffer.
TEST(DevicePortsTest, ProcessorsAreReadyOnlyWithoutInportsAndLeaveTheirBuffersAlone)
{
    // Declared before the loops, so the engine outlives every processor and buffer made inside
    // them.
    engine::test::TestEngine engine;
    for (const auto& [creator, name] : creators()) {
        // Each creator runs twice: the empty list must give a ready processor, the list of two
        // inports one that is not ready.
        for (const engine::PortTypeList& inports : {engine::PortTypeList{}, engine::PortTypeList{1, 12}}) {
            SCOPED_TRACE(name + " with " + std::to_string(inports.size()) + " inports");
            // The outports are the same in both runs. Type 1 has to stay first, because outport 0
            // is cast to an audio outport below.
            engine::PortLayout layout = layoutOf(creator, inports, {1, 12});
            // create hands over a raw pointer, and the unique_ptr takes ownership at once, so a
            // failing assertion further down still frees the processor.
            std::unique_ptr<engine::Processor> processor(creator->create(&layout, nullptr));
            auto* made = dynamic_cast<PortsOnlyProcessor*>(processor.get());
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->getNumInports(), inports.size());
            EXPECT_EQ(made->isReady(), inports.empty());

            // The static_cast is unchecked and holds only because the layout put type 1 at index
            // 0.
            engine::AudioBuffer* buffer = static_cast<engine::AudioOutport*>(made->getOutport(0))->getBuffer();
            ASSERT_NE(buffer, nullptr);
            // The cast to size_t comes before the multiplication, so the product is formed in the
            // wide type. A capacity of 64 frames with two channels would give 128 samples.
            const std::size_t samples = std::size_t(buffer->frameCapacity()) * buffer->channelCount();
            // Puts the layout at a known value, so that the check after the call shows whether
            // processing changed it.
            buffer->layout = buffer->channels;
            // 0.5 is not silence and has an exact float form, so the count after processing can
            // compare with plain equality.
            std::fill(buffer->samples(), buffer->samples() + samples, 0.5f);
            // A function must be chosen for the processor that is not ready too, and calling it
            // with a null argument must work in both runs.
            const engine::ProcessableAndProcessFunc record = made->chooseProcessFunc(nullptr);
            ASSERT_FALSE(record.isEmpty());
            record.call(nullptr);
            EXPECT_EQ(buffer->layout, buffer->channels);
            // Every sample must still hold the marker; one overwritten value makes the count fall
            // short. The cast matches the signed result of std::count.
            EXPECT_EQ(std::count(buffer->samples(), buffer->samples() + samples, 0.5f), std::ptrdiff_t(samples));
        }
    }
}

// An outport that cannot be sized (a 44.1/48 kHz family rate on an engine at
// neither) throws once the inports exist; create frees what it made.
TEST(DevicePortsTest, CreateFreesItsStorageWhenAPortThrows)
{
    engine::test::TestEngine engine(50000);
    for (const auto& [creator, name] : creators()) {
        SCOPED_TRACE(name);
        // The single inport gives create something to free by the time the outport throws.
        engine::PortLayout layout = layoutOf(creator, {12}, {1});
        layout.oversampling = engine::getOversampling(5);
        EXPECT_THROW(creator->create(&layout, nullptr), std::runtime_error);
    }
}

TEST(DevicePortsTest, EachPortClassAnswersItsEnginePortType)
{
    // Must run before the module instance is dereferenced on the next line.
    test::engineModel();
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    // Makes a port from its class definition and sets up its relationships before use. The cast is
    // unchecked, so only port classes may be passed.
    auto make = [](modrix::core::ClassDefinition* c) {
        SmartPtr<Port> port(static_cast<Port*>(c->newInstance()));
        port->initRelationships();
        return port;
    };
    // Types are not unique to a class: indexed and integer ports share 25, and the two per-display
    // ports and the float array port share 30.
    const struct {
        modrix::core::ClassDefinition* portClass;
        engine::PortType type;
    } fixed[] = {
        {m.biquadPortClass.get(), 27},       {m.booleanPortClass.get(), 26},
        {m.decimalPortClass.get(), 9},       {m.indexedPortClass.get(), 25},
        {m.integerPortClass.get(), 25},      {m.soundPortClass.get(), 28},
        {m.wavetablePortClass.get(), 24},    {m.noteTriggerPortClass.get(), 14},
        {m.notePortClass.get(), 12},         {m.midiPortClass.get(), 11},
        {m.triggerPortClass.get(), 8},       {m.doubleAudioPortClass.get(), 4},
        {m.booleanPerDisplayPortClass.get(), 30}, {m.integerPerDisplayPortClass.get(), 30},
        {m.floatArrayPortClass.get(), 30},
    };
    for (const auto& row : fixed) {
        EXPECT_EQ(make(row.portClass)->getEnginePortType(), row.type)
            << row.portClass->getQualifiedName().toStdString();
    }

    // Signal ports by channel count, the same table for each kind.
    ChannelCount negative("negative", -1);
    // A count without an entry of its own answers 30, as -1, 7 and 5.1 surround do in the table.
    // The ports get the addresses of these two locals and are released before them.
    ChannelCount beyond("beyond", 7);
    const struct {
        ChannelCount* count;
        engine::PortType type;
    } counts[] = {
        {ChannelCount::parent, 1}, {ChannelCount::scalar, 0},        {ChannelCount::mono, 0},
        {ChannelCount::stereo, 1}, {ChannelCount::quad, 2},          {ChannelCount::surround_5_1, 30},
        {ChannelCount::octa, 3},   {&negative, 30},                  {&beyond, 30},
    };
    for (modrix::core::ClassDefinition* c : std::vector<modrix::core::ClassDefinition*>{
             m.audioPortClass.get(), m.continuousParameterPortClass.get()}) {
        // One port goes through all the counts, so its type must follow the count it has now and
        // not the one it had first.
        SmartPtr<Port> port = make(c);
        for (const auto& row : counts) {
            static_cast<SignalPortBase*>(port.get())->setChannelCount(row.count);
            EXPECT_EQ(port->getEnginePortType(), row.type)
                << c->getQualifiedName().toStdString() << " " << row.count->getNumber();
        }
    }

    // Zinth event ports: the event size's low 16 bits, the value flag.
    SmartPtr<Port> zinth = make(m.zinthEventPortClass.get());
    auto* z = static_cast<ZinthEventPortBase*>(zinth.get());
    // The type is 0x8000 plus the masked size, plus 0x10000 for a value port: 12 with the flag
    // gives 0x1800C. The size 70000 is 0x11170, and masking leaves 0x1170, so the type is 0x9170.
    // Without the mask its upper bit would read as the value flag.
    const struct {
        int32_t size;
        bool value;
        engine::PortType type;
    } sizes[] = {{12, true, 0x1800C}, {12, false, 0x800C}, {70000, false, 0x8000 | (70000 & 0xFFFF)}, {0, false, 0x8000}};
    for (const auto& row : sizes) {
        z->setEventDataSize(row.size);
        z->setIsValuePort(row.value);
        EXPECT_EQ(zinth->getEnginePortType(), row.type) << row.size << " " << row.value;
    }
}

} // namespace
} // namespace tmo::core
