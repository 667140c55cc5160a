// The VST 2 instance on our test module, in process: buses, names, time
// information, parameter and note records, tails, keys, the host callback,
// outgoing events, metadata, and program and bank files.

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostCoreTestSupport.h"
#include "TestVst2Knobs.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginMetadata.h"
#include "plugin/vst2/Vst2PluginInstance.h"
#include "support/TempDir.h"

namespace plugintest {
namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace plugin;
using namespace plugin::vst2;

std::string module(const char* name)
{
    return std::string(QUONTA_TEST_MODULE_DIR) + "/" + name;
}

std::string text(const String& value)
{
    return value.toStdString();
}

// Highest byte first, the order in which the plug-in's preset files are saved: 52 becomes 0, 0, 0,
// 52.
void bigEndian(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Lowest byte first, for files written the other way round: 52 becomes 52, 0, 0, 0.
void littleEndian(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift <= 24; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The files hold a float as its 32 bits. Copying the bytes keeps them as they are, where a cast
// would convert the value.
std::uint32_t floatBits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A host with the test module loaded, its knobs reset, and one audio context.
struct Vst2Fixture : ::testing::Test {
    HostFixture f;
    TestVst2Knobs* knobs = nullptr;
    base::core::test::TempDir dir;

    void SetUp() override
    {
        // One context is enough, as the tests process on context 0 alone. It has to exist before
        // an instance is started on it.
        PluginAudioThreadContextManager::initServer(1);
        f.host->setBlockSize(64);
        f.host->setSampleRate(48000);
        useModule("vst2-plain.so");
    }
    void TearDown() override
    {
        // The plug-ins go before the audio contexts, which their instances use.
        f.host->unloadAllPlugins();
        PluginAudioThreadContextManager::release();
    }

    // Makes the host load the module and points knobs at the settings inside that loaded copy,
    // back at their defaults. Settings that the plug-in reads while it is created have to be made
    // between this call and create().
    void useModule(const char* name)
    {
        f.host->getPlugin(0, String(module(name).c_str()));
        // RTLD_NOLOAD gives a handle only if the module is already loaded, so the knobs belong to
        // the very copy the host uses. The dlclose() below returns just this extra handle; the
        // host's own keeps the module, and with it the knobs, in place.
        void* handle = ::dlopen(module(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        knobs = reinterpret_cast<TestVst2Knobs* (*)()>(::dlsym(handle, "quontaTestVst2Knobs"))();
        ::dlclose(handle);
        *knobs = TestVst2Knobs();
    }

    // Goes through the same request the engine sends. Several instances can live side by side if
    // their ids differ.
    Vst2PluginInstance* create(const std::string& path = module("vst2-plain.so"), std::int32_t id = 1)
    {
        SmartPtr<CreatePluginInstanceRequest> request(new CreatePluginInstanceRequest(
            f.handler.get(), id, 0, path.c_str(), "", "", -1, nullptr));
        f.run(*request);
        return static_cast<Vst2PluginInstance*>(f.host->getInstance(id));
    }

    // Started on context 0.
    PluginAudioContext& start(Vst2PluginInstance& instance)
    {
        PluginAudioContext& context = *instance.getAudioContext();
        // The calling thread takes the part of the audio thread, so binding comes before
        // processing starts.
        context.bindToAudioThread(0);
        context.startProcessing();
        return context;
    }

    // Counts how often the plug-in was called with this opcode, which is the first entry of a log
    // record.
    int countOf(int opcode) const
    {
        int n = 0;
        for (int i = 0; i < knobs->logCount; ++i) {
            n += knobs->log[i][0] == opcode ? 1 : 0;
        }
        return n;
    }
};

using Vst2InstanceTest = Vst2Fixture;

// A bus is described as name, first channel, number of channels, and a star for the main bus:
// "Stereo In 2:2+2" holds channels 2 and 3.
TEST_F(Vst2InstanceTest, BusesFromPinsAndCounts)
{
    struct Case {
        int inputs;
        int pinsSupported;
        std::string expected;
    };
    // Without pin information the channels are offered as pairs and again one by one. Three inputs
    // give one pair, as the odd one finds no partner, and three mono buses. One or two inputs give
    // a single bus, whose name then needs no number. With pins the plug-in's own layout is used: a
    // pair and a mono bus on channel 2.
    const Case cases[] = {
        {4, 0, "Stereo In 1:0+2* Stereo In 2:2+2 Mono In 1:0+1 Mono In 2:1+1 Mono In 3:2+1 Mono In 4:3+1"},
        {3, 0, "Stereo In 1:0+2* Mono In 1:0+1 Mono In 2:1+1 Mono In 3:2+1"},
        {2, 0, "Stereo In:0+2*"},
        {1, 0, "Mono In:0+1*"},
        {3, 1, "Main In:0+2* Mono In:2+1"},
        {0, 0, ""},
    };
    int id = 1;
    for (const Case& c : cases) {
        knobs->numInputs = c.inputs;
        knobs->pinsSupported = c.pinsSupported;
        // The counts are read at creation, so each case makes a new instance, under a new id
        // because the earlier ones stay.
        Vst2PluginInstance* instance = create(module("vst2-plain.so"), id++);
        ASSERT_NE(instance, nullptr);
        PluginAudioBusList buses;
        instance->getInputBuses(buses);
        std::string described;
        for (const auto& bus : buses) {
            // -1 stands for a bus without channels, so that reading the first one cannot run past
            // an empty list.
            described += (described.empty() ? "" : " ") + text(bus->getName()) + ":" +
                         std::to_string(bus->getChannelIndices().empty() ? -1 : bus->getChannelIndices()[0]) + "+" + std::to_string(bus->getChannelCount()) +
                         (bus->isMainBus() ? "*" : "");
        }
        EXPECT_EQ(described, c.expected) << c.inputs;
    }
}

TEST_F(Vst2InstanceTest, NamesCategoriesAndIds)
{
    const std::string copy = dir.file("Foo.Bar.so");
    // The file's name has to show up in the result, so the test needs a copy with a name of its
    // own. Loaded from another file, it also has its own settings, apart from those in knobs.
    std::filesystem::copy_file(module("vst2-plain.so"), copy);
    useModule("vst2-plain.so");
    f.host->getPlugin(0, String(copy.c_str()));
    void* handle = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    TestVst2Knobs* copyKnobs = reinterpret_cast<TestVst2Knobs* (*)()>(::dlsym(handle, "quontaTestVst2Knobs"))();
    ::dlclose(handle);
    *copyKnobs = TestVst2Knobs();
    copyKnobs->emptyName = 1;
    copyKnobs->uniqueId = 255;
    copyKnobs->category = 12;
    Vst2PluginInstance* instance = create(copy);
    ASSERT_NE(instance, nullptr);
    String value;
    instance->getName(value);
    // The plug-in gives no name, so the file's is used. Just the last extension goes: "Foo.Bar.so"
    // becomes "Foo.Bar".
    EXPECT_EQ(text(value), "Foo.Bar");
    instance->getPluginId(value);
    // The id is the number in hexadecimal, in small letters and without leading zeros: 255 is
    // "ff".
    EXPECT_EQ(text(value), "ff");
    instance->getCategory(value);
    EXPECT_EQ(text(value), "Other");
    // The category is asked for again at each call, so the setting can change on a living
    // instance. Numbers without a name of their own, here 12 and -1, give "Other".
    copyKnobs->category = -1;
    instance->getCategory(value);
    EXPECT_EQ(text(value), "Other");
    copyKnobs->category = 6;
    instance->getCategory(value);
    EXPECT_EQ(text(value), "Delay / Reverb");
    instance->getVersion(value);
    EXPECT_EQ(text(value), "1200");
    instance->getVendorName(value);
    EXPECT_EQ(text(value), "Quonta Test");

    // Parameters: the one the plug-in cannot automate is not listed; an empty name gets one.
    ASSERT_EQ(instance->getParameterCount(), 2);
    EXPECT_EQ(text(instance->getParameters()[0]->getName()), "Gain");
    EXPECT_EQ(text(instance->getParameters()[1]->getName()), "Param 1");
}

TEST_F(Vst2InstanceTest, MetadataOfAnUnnamedSynth)
{
    useModule("Synth.so");
    SmartPtr<Plugin> plugin = f.host->getPlugin(0, String(module("Synth.so").c_str()));
    std::vector<String> ids;
    ASSERT_FALSE(plugin->listClassIds(ids));
    SmartPtr<PluginMetadata> metadata = plugin->getMetadata(ids[0]);
    auto* vst2 = static_cast<Vst2PluginMetadata*>(metadata.get());
    // This module has no name either, so the one in the metadata comes from its file.
    EXPECT_EQ(text(vst2->getName()), "Synth");
    EXPECT_EQ(text(vst2->getVendor()), "Quonta Test");
    EXPECT_EQ(text(vst2->getId()), "51547332");
    EXPECT_EQ(text(vst2->getCategory()), "Synth");
    EXPECT_EQ(text(vst2->getVersion()), "1200");
    EXPECT_EQ(vst2->getDeviceKinds(), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(vst2->getAudioInputCount(), 0);
    EXPECT_EQ(vst2->getAudioOutputCount(), 2);
    EXPECT_FALSE(vst2->supportsViewDpiScaling());
    // The id is turned back into a number, so text that is none is refused while it is parsed.
    EXPECT_THROW(plugin->getMetadata(String("x1")), base::core::NumberFormatException);
}

TEST_F(Vst2InstanceTest, TimeInformationFromTheTransport)
{
    Vst2PluginInstance* instance = create();
    PluginAudioContext& context = start(*instance);
    PluginTransportInfo& transport = *context.getTransport();
    std::memset(&transport, 0, sizeof transport);
    transport.sampleRate = 48000;
    context.process(64, true, true);
    // All but the sample rate is 0. The plug-in still gets usable numbers, 110 and 4/4, but the
    // valid flags stay off, so it can tell them from real ones.
    EXPECT_EQ(knobs->time.tempo, 110.0);
    EXPECT_EQ(knobs->time.flags & kVstTempoValid, 0);
    EXPECT_EQ(knobs->time.timeSigNumerator, 4);
    EXPECT_EQ(knobs->time.timeSigDenominator, 4);
    EXPECT_EQ(knobs->time.flags & kVstTimeSigValid, 0);
    EXPECT_EQ(knobs->time.flags & kVstTransportChanged, 0);

    transport.tempo = 120;
    transport.timeSignatureNumerator = 3;
    transport.timeSignatureDenominator = 4;
    // These two bits are what the playing and cycle flags below come from.
    transport.flags = 1 | 1 << 4;
    transport.loopStartInBeats = 4;
    transport.loopEndInBeats = 8;
    transport.positionInBeats = 9;
    transport.positionInSamples = 123456;
    context.process(64, true, true);
    // Beat 9 lies past the loop's end. The loop from 4 to 8 is 4 beats long, so the position wraps
    // to 4 + (9 - 4) % 4 = 5.
    EXPECT_EQ(knobs->time.ppqPos, 5.0);
    // Set because the transport stood still in the block before and plays in this one.
    EXPECT_NE(knobs->time.flags & kVstTransportChanged, 0);
    EXPECT_NE(knobs->time.flags & kVstTransportPlaying, 0);
    EXPECT_NE(knobs->time.flags & kVstTransportCycleActive, 0);
    EXPECT_NE(knobs->time.flags & kVstTempoValid, 0);
    // The sample position is passed on as it is, not wrapped with the beats.
    EXPECT_EQ(knobs->time.samplePos, 123456.0);
    EXPECT_EQ(knobs->time.timeSigNumerator, 3);
}

TEST_F(Vst2InstanceTest, RecordsBecomeParameterSetsAndMidiEvents)
{
    useModule("Synth.so");
    Vst2PluginInstance* instance = create(module("Synth.so"));
    PluginAudioContext& context = start(*instance);
    // Creating and starting may have set parameters already; the count below is for this block
    // alone.
    knobs->parameterSets = 0;
    PluginParameterChangeRecord* changes = context.getParameterChanges();
    auto change = [&](int n, std::uint16_t position, std::uint16_t offset, float value) {
        std::memset(&changes[n], 0, sizeof changes[n]);
        changes[n].parameterIndex = position;
        changes[n].offsetAndEcho = offset;
        changes[n].value = value;
    };
    // Parameter changes are taken up to and including offset 64, the end of the block. Events
    // further down have to lie before it, so a note at 64 is not sent.
    change(0, 1, 64, 0.75f);  // offset = frames: still applied, to the plug-in's index 1
    change(1, 2, 0, 0.5f);    // outside the list of two: skipped
    change(2, 0, 65, 0.25f);  // beyond the block: not applied
    change(3, 60000, 0, 0.5f);
    *context.getParameterChangeCountPointer() = 4;

    PluginEventRecord* events = context.getInputEvents();
    int n = 0;
    auto note = [&](PluginEventType type, int offset, int channel, int key, float velocity) {
        PluginEventRecord& r = events[n++];
        std::memset(&r, 0, sizeof r);
        r.type = static_cast<std::uint16_t>(type);
        r.sampleOffset = static_cast<std::uint16_t>(offset);
        r.note.channel = static_cast<std::int16_t>(channel);
        r.note.key = static_cast<std::int16_t>(key);
        r.note.value = velocity;
    };
    auto midi = [&](int offset, int status, int data1, int data2) {
        PluginEventRecord& r = events[n++];
        std::memset(&r, 0, sizeof r);
        r.type = static_cast<std::uint16_t>(PluginEventType::MidiMessage);
        r.sampleOffset = static_cast<std::uint16_t>(offset);
        r.midi.status = static_cast<std::uint8_t>(status);
        r.midi.data1 = static_cast<std::uint8_t>(data1);
        r.midi.data2 = static_cast<std::uint8_t>(data2);
    };
    // MIDI reads a note-on with velocity 0 as a note-off, so the lowest velocity sent is 1. A
    // note-off keeps its 0.
    note(PluginEventType::NoteOn, 1, 0, 60, 0.0f);
    note(PluginEventType::NoteOff, 2, 1, 61, 0.0f);
    // 0.5 * 127 is 63.5, which is rounded to 64. The channel goes into the low half of the status
    // byte: 0x90 for a note-on with channel 2 gives 0x92.
    note(PluginEventType::NoteOn, 3, 2, 62, 0.5f);
    note(PluginEventType::NoteOn, 64, 0, 63, 1.0f); // offset = frames: not sent
    note(PluginEventType::NoteOn, 4, 16, 64, 1.0f); // channel 17: dropped
    note(PluginEventType::NoteOn, 5, 0, 128, 1.0f); // key 128: dropped
    midi(6, 0x40, 1, 2);                            // no status byte: dropped
    midi(7, 0xB0, 200, 2);                          // data above 127: dropped
    midi(8, 0xB3, 7, 100);
    *context.getInputEventCountPointer() = n;
    context.process(64, true, true);

    ASSERT_EQ(knobs->parameterSets, 1);
    EXPECT_EQ(knobs->parameterIndex[0], 1);
    EXPECT_EQ(knobs->parameterValue[0], 0.75f);
    // Nine records went in and five were dropped, which leaves four. A bad record is skipped on
    // its own and does not stop those behind it.
    ASSERT_EQ(knobs->eventCount, 4);
    const std::vector<std::vector<int>> expected = {{0x90, 60, 1}, {0x81, 61, 0}, {0x92, 62, 64}, {0xB3, 7, 100}};
    const int deltas[] = {1, 2, 3, 8};
    for (int i = 0; i < 4; ++i) {
        // Those that remain keep their order and their offsets in the block.
        EXPECT_EQ((std::vector<int>{knobs->events[i][0], knobs->events[i][1], knobs->events[i][2]}), expected[i]) << i;
        EXPECT_EQ(knobs->eventDeltas[i], deltas[i]);
    }
}

TEST_F(Vst2InstanceTest, TailAndSilenceAnswers)
{
    Vst2PluginInstance* instance = create();
    PluginAudioContext& context = start(*instance);
    // With a tail of 100, the answer is 2 while the counted silence is still below it (64) and 0
    // once it is past (128).
    knobs->tailSize = 100;
    EXPECT_EQ(context.process(32, false, true), 2); // 64 counted
    EXPECT_EQ(context.process(32, false, true), 0); // 128
    EXPECT_EQ(context.process(32, true, true), 1);
    // In VST 2 a tail of 1 means that there is none and 0 that the plug-in does not say. So 1 ends
    // at once, whereas 0 gives 2 unless the flag below promises silence. A negative size is
    // answered like a block with sound, with 1.
    knobs->tailSize = 1;
    EXPECT_EQ(context.process(32, false, true), 0);
    knobs->tailSize = -3;
    EXPECT_EQ(context.process(32, false, true), 1);
    knobs->tailSize = 0;
    EXPECT_EQ(context.process(32, false, true), 2);
    knobs->effect->flags |= effFlagsNoSoundInStop;
    EXPECT_EQ(context.process(32, false, true), 0);
    knobs->effect->flags &= ~effFlagsNoSoundInStop;

    // Nothing reaches the plug-in for 0 frames; the silence rule still answers.
    const int calls = knobs->processCalls;
    // The tail is 0 and the flag is off again, so the answer is the same 2 as above, although the
    // plug-in was not called.
    EXPECT_EQ(context.process(0, false, true), 2);
    EXPECT_EQ(knobs->processCalls, calls);

    // Hours of silence saturate the counter instead of wrapping into "still sounding".
    knobs->tailSize = 100;
    // Two blocks of 2^30 frames make 2^31, one more than a signed 32-bit number can hold. Wrapped,
    // the counter would be negative and so below the tail of 100; held at 0x7FFFFFFF, it stays
    // past it.
    EXPECT_EQ(context.process(1 << 30, false, true), 0);
    EXPECT_EQ(context.process(1 << 30, false, true), 0);
    EXPECT_EQ(instance->getSilenceCounter(), 0x7FFFFFFF);
}

TEST_F(Vst2InstanceTest, PinsGrownWithoutARestartAreNotRun)
{
    Vst2PluginInstance* instance = create();
    PluginAudioContext& context = start(*instance);
    const int calls = knobs->processCalls;
    // The plug-in raises its count while running. The channels were set up for the old one, so a
    // call now would let it reach for 40 inputs that are not there.
    knobs->effect->numInputs = 40;
    // A value left in the output shows whether the skipped block was cleared. Otherwise old sound
    // would be heard again.
    context.getOutputChannels()[0][0] = 1.0f;
    context.process(64, true, true);
    EXPECT_EQ(knobs->processCalls, calls);
    EXPECT_EQ(context.getOutputChannels()[0][0], 0.0f);
}

TEST_F(Vst2InstanceTest, KeysProgramsAndKeyNames)
{
    Vst2PluginInstance* instance = create();
    EXPECT_EQ(Vst2PluginInstance::vstKeyCode(113), VKEY_F2);
    // A key without a VST code gives 0.
    EXPECT_EQ(Vst2PluginInstance::vstKeyCode(33), 0);
    EXPECT_EQ(Vst2PluginInstance::vstKeyCode(40), VKEY_DOWN);
    EXPECT_EQ(Vst2PluginInstance::vstKeyCode(105), VKEY_NUMPAD0 + 9);
    // Four bits go in and three modifiers come out, so one bit adds nothing of its own here.
    EXPECT_EQ(Vst2PluginInstance::vstModifiers(1 | 2 | 4 | 8), MODIFIER_SHIFT | MODIFIER_CONTROL | MODIFIER_ALTERNATE);
    // The return value is the plug-in's: it takes the first key and leaves the second, so the
    // caller can use that one itself.
    EXPECT_TRUE(instance->editorKeyDown('q', 81, 1));
    // VST 2 passes the modifiers in the float argument, so shift arrives as 1.0.
    EXPECT_EQ(knobs->lastOpt, 1.0f);
    EXPECT_FALSE(instance->editorKeyDown('w', 87, 0));

    String name;
    // A name of dashes counts as no name, so the note stays unnamed.
    std::strcpy(knobs->keyName, "---");
    instance->getNoteName(name, 0, 60);
    EXPECT_TRUE(name.isEmpty());
    std::strcpy(knobs->keyName, "Kick");
    instance->getNoteName(name, 9, 36);
    EXPECT_EQ(text(name), "Kick");
    // The buffer still says "Kick", but the plug-in's answer of 0 decides. The name from the call
    // before also has to be cleared, not left standing.
    knobs->keyNameAnswer = 0;
    instance->getNoteName(name, 9, 36);
    EXPECT_TRUE(name.isEmpty());

    // The user interface may send any index; only the plug-in's programs reach it.
    const int before = countOf(effSetProgram);
    // The plug-in has programs 0 and 1, so neither 5 nor -1 may lead to a call.
    instance->setCurrentProgram(5);
    instance->setCurrentProgram(-1);
    EXPECT_EQ(countOf(effSetProgram), before);
    instance->setCurrentProgram(1);
    EXPECT_EQ(instance->getCurrentProgram(), 1);
    instance->getProgramName(name, 1);
    EXPECT_EQ(text(name), "Loud");
}

TEST_F(Vst2InstanceTest, HostCallbackAnswers)
{
    Vst2PluginInstance* instance = create();
    AEffect* effect = knobs->effect;
    // Calls the function the host handed to the plug-in, with the plug-in's own effect, just as
    // the plug-in would.
    auto call = [&](VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
        return knobs->host(effect, opcode, index, value, ptr, 0.0f);
    };
    EXPECT_EQ(call(audioMasterVersion), 2400);
    EXPECT_EQ(call(audioMasterGetSampleRate), 48000);
    EXPECT_EQ(call(audioMasterGetBlockSize), 64);
    EXPECT_EQ(call(audioMasterGetLanguage), 1);
    // Asked from the main thread with no block being processed, so the level is the user's.
    EXPECT_EQ(call(audioMasterGetCurrentProcessLevel), kVstProcessLevelUser);
    for (const char* question : {"sendVstEvents", "sendVstMidiEvent", "receiveVstSysexEvent", "sizeWindow",
                                 "supportShell", "shellCategory", "startStopProcess"}) {
        EXPECT_EQ(call(audioMasterCanDo, 0, 0, const_cast<char*>(question)), 1) << question;
    }
    // The questions are compared with regard to case: a capital S is enough for a no.
    for (const char* question : {"SendVstEvents", "offline", ""}) {
        EXPECT_EQ(call(audioMasterCanDo, 0, 0, const_cast<char*>(question)), 0) << question;
    }
    char buffer[64];
    EXPECT_EQ(call(audioMasterGetProductString, 0, 0, buffer), 1);
    EXPECT_STREQ(buffer, "Quonta Studio");
    EXPECT_EQ(call(12345), 0);
    // The plug-in gets a pointer to the instance's own record, not a copy, so the record has to
    // live as long as the instance.
    EXPECT_EQ(reinterpret_cast<const VstTimeInfo*>(call(audioMasterGetTime)), &instance->getTimeInfo());
    // Without an instance (while the entry runs) there is no time.
    EXPECT_EQ(knobs->host(nullptr, audioMasterGetTime, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(knobs->host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);

    // Events from another thread than the processing one: reported once.
    struct {
        VstInt32 numEvents = 0;
        VstIntPtr reserved = 0;
        VstEvent* events[2] = {};
    } none;
    testing::internal::CaptureStderr();
    call(audioMasterProcessEvents, 0, 0, &none);
    call(audioMasterProcessEvents, 0, 0, &none);
    // Run while the output is still captured, so that a report handed to the main thread is caught
    // as well.
    f.host->runPendingActions();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Plug-in tried to send events on a thread other than the audio processing thread"),
              std::string::npos);

    // From here on a call from the plug-in gets 0, even for the version, so nothing reaches an
    // instance that is being taken down.
    instance->setBeingDestroyed();
    EXPECT_EQ(call(audioMasterVersion), 0);
}

TEST_F(Vst2InstanceTest, OutgoingEventsAreKeptInsideTheBlock)
{
    Vst2PluginInstance* instance = create();
    PluginAudioContext& context = start(*instance);
    // Events the plug-in places outside the block are moved to its nearest end, not dropped: -5
    // becomes 0 and 64 becomes 63, the last frame of 64. 10 stays as it is.
    knobs->sendEventCount = 3;
    knobs->sendDeltas[0] = -5;
    knobs->sendDeltas[1] = 64;
    knobs->sendDeltas[2] = 10;
    *context.getOutputEventCountPointer() = 0;
    context.process(64, true, true);
    ASSERT_EQ(*context.getOutputEventCountPointer(), 3);
    EXPECT_EQ(context.getOutputEvents()[0].sampleOffset, 0);
    EXPECT_EQ(context.getOutputEvents()[1].sampleOffset, 63);
    EXPECT_EQ(context.getOutputEvents()[2].sampleOffset, 10);
    EXPECT_EQ(context.getOutputEvents()[2].midi.status, 0x90);
    EXPECT_EQ(context.getOutputEvents()[2].midi.data1, 62);
    (void)instance;
}

TEST_F(Vst2InstanceTest, ProgramFilesHoldTheParameters)
{
    Vst2PluginInstance* instance = create();
    const std::string fxp = dir.file("x.fxp");
    instance->savePreset(String(fxp.c_str()));
    const auto bytes = fileBytes(fxp);
    // The header with the program's name takes 56 bytes and three parameters take 4 each, which
    // makes 68.
    ASSERT_EQ(bytes.size(), 68u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "CcnK");
    // The size in the file does not count the first eight bytes, the mark and the size itself: 68
    // - 8 = 60. It is the last byte of a number with its highest byte first.
    EXPECT_EQ(bytes[7], 60);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "FxCk");

    // Little-endian, fewer values than parameters: only those are set.
    std::vector<std::uint8_t> little = {'C', 'c', 'n', 'K'};
    littleEndian(little, 52);
    // The marks keep their letters in order and just the numbers are turned round, so the loader
    // has to tell the byte order from the numbers.
    little.insert(little.end(), {'F', 'x', 'C', 'k'});
    littleEndian(little, 1);
    littleEndian(little, 0x51547332);
    littleEndian(little, 1);
    // Two values for a plug-in with three parameters: the third keeps what it had.
    littleEndian(little, 2);
    // The program's name, a field of fixed length, left empty.
    little.insert(little.end(), 28, 0);
    littleEndian(little, floatBits(0.125f));
    littleEndian(little, floatBits(0.625f));
    writeBytes(dir.file("le.fxp"), little);
    knobs->parameterSets = 0;
    instance->loadPreset(String(dir.file("le.fxp").c_str()));
    ASSERT_EQ(knobs->parameterSets, 2);
    EXPECT_EQ(knobs->parameterValue[0], 0.125f);
    EXPECT_EQ(knobs->parameterValue[1], 0.625f);
    // Whatever happens in between, a begin has to be followed by its end. The same check follows
    // the refused file below.
    EXPECT_EQ(countOf(effBeginSetProgram), countOf(effEndSetProgram));

    // The id pair that stands for each other.
    std::vector<std::uint8_t> other = bytes;
    // Bytes 16 to 19 hold the plug-in's id. The pair is accepted between its two members alone, so
    // this plug-in, with another id, refuses the file.
    other[16] = 0x70, other[17] = 0x72, other[18] = 0x73, other[19] = 0x55;
    writeBytes(dir.file("other.fxp"), other);
    try {
        instance->loadPreset(String(dir.file("other.fxp").c_str()));
        FAIL();
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(text(e.getMessage()), "Incorrect device id in program");
    }
    EXPECT_EQ(countOf(effBeginSetProgram), countOf(effEndSetProgram));

    std::vector<std::uint8_t> riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    writeBytes(dir.file("riff.fxb"), riff);
    try {
        instance->loadPreset(String(dir.file("riff.fxb").c_str()));
        FAIL();
    } catch (const base::core::IOException& e) {
        // The number is the first four letters read with the highest byte first: "RIFF" is
        // 0x52494646, in decimal 1380533830.
        EXPECT_EQ(text(e.getMessage()), "Invalid format id: 1380533830");
    }
    // The file is never written. The extension decides before anything is opened, so the message
    // is about the type and not about a missing file.
    EXPECT_THROW(instance->loadPreset(String(dir.file("plain.txt").c_str())), base::core::IOException);
    try {
        instance->loadPreset(String(dir.file("plain.txt").c_str()));
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(text(e.getMessage()), "Preset file type not understood");
    }
    // The mark has to be taken back after a failure too, or the instance would seem to be loading
    // from then on.
    EXPECT_FALSE(instance->isPresetLoading());
}

TEST_F(Vst2InstanceTest, TheTwoIdsThatStandForEachOtherLoad)
{
    // Set before create(), so the plug-in opens with one id of the pair while the file below
    // carries the other.
    knobs->uniqueId = 0x75685057;
    Vst2PluginInstance* instance = create();
    std::vector<std::uint8_t> file = {'C', 'c', 'n', 'K'};
    // The file has 60 bytes, 56 of header and one value of 4, and the first eight are not counted:
    // 52.
    bigEndian(file, 52);
    file.insert(file.end(), {'F', 'x', 'C', 'k'});
    bigEndian(file, 1);
    bigEndian(file, 0x70727355);
    bigEndian(file, 1);
    bigEndian(file, 1);
    file.insert(file.end(), 28, 0);
    bigEndian(file, floatBits(0.375f));
    writeBytes(dir.file("pair.fxp"), file);
    knobs->parameterSets = 0;
    instance->loadPreset(String(dir.file("pair.fxp").c_str()));
    ASSERT_EQ(knobs->parameterSets, 1);
    EXPECT_EQ(knobs->parameterValue[0], 0.375f);
}

TEST_F(Vst2InstanceTest, BankFilesHoldEveryProgram)
{
    Vst2PluginInstance* instance = create();
    instance->setCurrentProgram(1);
    // An upper-case extension is a bank; a .fxp name holding a bank loads as one.
    const std::string bank = dir.file("x.FXP");
    instance->savePreset(String(bank.c_str()));
    const auto bytes = fileBytes(bank);
    // A bank header of 156 bytes, then two whole programs of 68 bytes: 292.
    ASSERT_EQ(bytes.size(), 156u + 2 * (56 + 12));
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "FxBk");
    EXPECT_EQ(bytes[31], 1); // current program
    // The first program starts right behind the bank header, and its name 28 bytes further on.
    EXPECT_EQ(std::string(bytes.begin() + 156 + 28, bytes.begin() + 156 + 32), "Init");
    // The file holds both programs, but writing it must leave the current one as it was.
    EXPECT_EQ(instance->getCurrentProgram(), 1);
    writeBytes(dir.file("bank.fxp"), bytes);
    // Moved away from program 1, so that the 1 expected below can come only from the file.
    instance->setCurrentProgram(0);
    knobs->parameterSets = 0;
    instance->loadPreset(String(dir.file("bank.fxp").c_str()));
    // Two programs with three parameters each. The file counts them all, including the one that
    // cannot be automated and is not in the instance's list.
    EXPECT_EQ(knobs->parameterSets, 6);
    EXPECT_EQ(instance->getCurrentProgram(), 1);
    EXPECT_STREQ(knobs->lastProgramName, "Loud");
    // The plug-in may turn a bank down before it is loaded. That becomes an error for the caller,
    // and the begin and end calls still match.
    knobs->refuseBank = 1;
    EXPECT_THROW(instance->loadPreset(String(dir.file("bank.fxp").c_str())), base::core::IOException);
    EXPECT_EQ(countOf(effBeginSetProgram), countOf(effEndSetProgram));
}

TEST_F(Vst2InstanceTest, ChunkPresetsAndTheirRefusals)
{
    // Set before create(), as the flag decides whether presets are stored as the plug-in's own
    // block of data or as single values.
    knobs->extraFlags = effFlagsProgramChunks;
    Vst2PluginInstance* instance = create();
    knobs->chunkSize = 0;
    try {
        instance->savePreset(String(dir.file("none.fxp").c_str()));
        FAIL();
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(text(e.getMessage()), "The plug-in returned a data size of 0");
    }
    // The data is fetched before the file is opened, so a refusal leaves no empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.fxp")));

    knobs->chunkSize = 10;
    instance->savePreset(String(dir.file("c.fxp").c_str()));
    auto bytes = fileBytes(dir.file("c.fxp"));
    // The 56 bytes of header, 4 for the size of the data and the 10 bytes themselves.
    ASSERT_EQ(bytes.size(), 70u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "FPCh");
    instance->loadPreset(String(dir.file("c.fxp").c_str()));
    // VST 2 tells the two kinds apart by this index: 1 is a single program, 0 the whole bank, as
    // further down.
    EXPECT_EQ(knobs->lastChunkIndex, 1);
    EXPECT_EQ(knobs->lastChunkSize, 10);
    EXPECT_EQ(knobs->lastChunk[3], 3 * 7 + 1);

    // A program chunk size from the file is checked before anything is taken.
    for (std::uint32_t size : {0xFFFFFFF0u, 1000u}) {
        auto broken = bytes;
        broken.resize(56);
        bigEndian(broken, size);
        broken.insert(broken.end(), 10, 0);
        writeBytes(dir.file("broken.fxp"), broken);
        EXPECT_THROW(instance->loadPreset(String(dir.file("broken.fxp").c_str())), base::core::IOException);
    }

    instance->savePreset(String(dir.file("c.fxb").c_str()));
    bytes = fileBytes(dir.file("c.fxb"));
    // The longer bank header, then the size and the data: 156 + 4 + 10.
    ASSERT_EQ(bytes.size(), 170u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "FBCh");
    instance->loadPreset(String(dir.file("c.fxb").c_str()));
    EXPECT_EQ(knobs->lastChunkIndex, 0);

    // A bank chunk of size 0 loads nothing and keeps the program.
    auto empty = bytes;
    empty.resize(156);
    bigEndian(empty, 0);
    // The header names program 1, yet the plug-in has to stay on 0: without data, nothing in the
    // file is applied.
    empty[31] = 1;
    writeBytes(dir.file("empty.fxb"), empty);
    // A value no load can leave behind, so that finding it unchanged shows that the plug-in was
    // given no data.
    knobs->lastChunkSize = -1;
    instance->loadPreset(String(dir.file("empty.fxb").c_str()));
    EXPECT_EQ(knobs->lastChunkSize, -1);
    EXPECT_EQ(instance->getCurrentProgram(), 0);

    // A bank chunk the plug-in claims but does not give is refused, and a
    // failed save leaves the file that was there.
    knobs->chunkNull = 1;
    EXPECT_THROW(instance->savePreset(String(dir.file("c.fxb").c_str())), base::core::IOException);
    // The bytes are those of the earlier save to the same path.
    EXPECT_EQ(fileBytes(dir.file("c.fxb")), bytes);
}

TEST_F(Vst2InstanceTest, OtherWaysIntoThePlugin)
{
    Vst2PluginInstance* instance = create();
    try {
        // A line break separates a container from the preset inside it, and this counts when there
        // is text on both sides. With one side empty, as below, the path is judged by its
        // extension like any other.
        instance->loadPreset(String("a\nb"));
        FAIL();
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(text(e.getMessage()), "Preset container file loading not supported");
    }
    for (const char* path : {"\nb", "a\n"}) {
        try {
            instance->loadPreset(String(path));
            FAIL();
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(text(e.getMessage()), "Preset file type not understood") << path;
        }
    }
    std::ofstream(dir.file("x.h2p")) << "#AM=Test\nGScale=3\nMore=1";
    instance->loadPreset(String(dir.file("x.h2p").c_str()));
    EXPECT_EQ(knobs->lastChunkIndex, 1);
    // The line "GScale=3" is overwritten with eight blanks, not cut out, so the data keeps its
    // length and the other lines their places.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(knobs->lastChunk), knobs->lastChunkSize),
              "#AM=Test\n        \nMore=1");
    std::ofstream(dir.file("y.h2p")) << "#AM=Test\nOther=3";
    instance->loadPreset(String(dir.file("y.h2p").c_str()));
    // Without such a line the text reaches the plug-in unchanged.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(knobs->lastChunk), knobs->lastChunkSize), "#AM=Test\nOther=3");
}

} // namespace
} // namespace plugintest
