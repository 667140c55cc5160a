// The CLAP instance on our test module, in process: creation failures, the
// host record's extensions, parameters, ports, note names and voice info,
// the conversion of records into events and of the plug-in's output back,
// the thread pool, and state files.

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostCoreTestSupport.h"
#include "TestClapKnobs.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/clap/ClapPluginInstance.h"
#include "support/TempDir.h"

namespace plugintest {
namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace plugin;
using namespace plugin::clap;

// The host loads the module by this path and SetUp() looks it up again by the same path, so both
// reach one loaded copy.
const std::string MODULE = std::string(QUONTA_TEST_MODULE_DIR) + "/clap-module.so";

// Loads the test module through the host, then reaches into it for two objects: the knobs, which
// set how the test plug-in behaves and record what it saw, and the factory table, which a test may
// patch. Test and plug-in share this memory directly, so a knob takes effect at the plug-in's next
// read of it. Set knobs that affect creation before calling create().
struct ClapFixture : ::testing::Test {
    HostFixture f;
    TestClapKnobs* knobs = nullptr;
    clap_plugin_factory* factory = nullptr;
    // A copy of the factory table as loaded. Tests call back to it when they undo a patch, and
    // TearDown() writes it back.
    clap_plugin_factory original{};
    base::core::test::TempDir dir;

    void SetUp() override
    {
        PluginAudioThreadContextManager::initServer(1);
        f.host->setBlockSize(64);
        f.host->setSampleRate(48000);
        f.host->getPlugin(2, String(MODULE.c_str()));
        // RTLD_NOLOAD yields a handle only if the library is already loaded, so this fails unless
        // getPlugin() above has loaded it. The handle adds one reference, which dlclose() gives
        // back; the host's own reference keeps the pointers below valid.
        void* handle = ::dlopen(MODULE.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        knobs = reinterpret_cast<TestClapKnobs* (*)()>(::dlsym(handle, "quontaTestClapKnobs"))();
        factory = reinterpret_cast<clap_plugin_factory* (*)()>(::dlsym(handle, "quontaTestClapFactory"))();
        ::dlclose(handle);
        original = *factory;
        // Rebuilds the knobs in place, so every test starts from the defaults while the module
        // keeps using the same address.
        knobs->~TestClapKnobs();
        new (knobs) TestClapKnobs();
    }
    // The order matters: the factory table lies inside the module, so it must be restored before
    // the plug-ins are unloaded. The thread contexts are released last, after the instances that
    // use them.
    void TearDown() override
    {
        *factory = original;
        f.host->unloadAllPlugins();
        PluginAudioThreadContextManager::release();
    }

    // Runs a creation request as the host would receive it and then looks the instance up by its
    // number. A failed creation leaves no instance, so the result is null and tests check it.
    // Tests that keep two plug-ins alive must give them different numbers.
    ClapPluginInstance* create(const char* id = "com.quonta.test.knobs", std::int32_t instance = 1)
    {
        SmartPtr<CreatePluginInstanceRequest> request(
            new CreatePluginInstanceRequest(f.handler.get(), instance, 2, MODULE.c_str(), id, "", -1, nullptr));
        f.run(*request);
        return static_cast<ClapPluginInstance*>(f.host->getInstance(instance));
    }

    // Binds and starts the audio context on the calling thread. A test must come through here
    // before context.process(), and then plays the audio thread itself.
    PluginAudioContext& start(ClapPluginInstance& instance)
    {
        PluginAudioContext& context = *instance.getAudioContext();
        context.bindToAudioThread(0);
        context.startProcessing();
        return context;
    }

    // Ends a main-thread event: what was queued is sent.
    void flush() { PluginHost::EventScope event(*f.host); }

    // The text follows the opening bracket directly, so it has to be the beginning of the message;
    // the rest may be left out.
    std::size_t reports(const std::string& text) const { return f.handler->count("PluginMisbehaving(" + text); }

    template <class Event>
    void pushOutput(const Event& event)
    {
        // Events are packed one after another, and the plug-in emits them in its next block. Only
        // the struct's own bytes are copied: memory an event points to, such as a SysEx buffer,
        // must live until process() returns.
        std::memcpy(knobs->output + knobs->outputSize, &event, sizeof event);
        knobs->outputSize += sizeof event;
    }

    // The input events the plug-in read in its last block.
    std::vector<const clap_event_header*> inputs() const
    {
        std::vector<const clap_event_header*> list;
        // Events differ in length, so each header's size leads to the next one. The pointers
        // collected here refer to the knobs' buffer and hold only until the next block overwrites
        // it.
        for (std::uint32_t offset = 0; offset < knobs->inputSize;) {
            const auto* e = reinterpret_cast<const clap_event_header*>(knobs->input + offset);
            list.push_back(e);
            offset += e->size;
        }
        return list;
    }
};

// Covers the three points where creation can stop. destroy() is owed only once create_plugin() has
// returned a plug-in, so a missing or null-returning create_plugin() expects 0 calls and a failed
// init() expects exactly 1.
TEST_F(ClapFixture, CreationFailuresThrowTheirStepAndDestroyOnce)
{
    const std::string prefix = "Could not create CLAP instance for plugin id: com.quonta.test.knobs; ";
    struct Case {
        int mode;
        bool stripCreate;
        const char* ending;
        int destroys;
    } cases[] = {{0, true, "create_plugin() was not set", 0},
                 {1, false, "create_plugin() returned null", 0},
                 {2, false, "init() returned false", 1}};
    for (const Case& c : cases) {
        knobs->createMode = c.mode;
        knobs->destroyCount = 0;
        // Patches the module's live factory table. The other cases put the original function back,
        // so an earlier case cannot leak into them.
        factory->create_plugin = c.stripCreate ? nullptr : original.create_plugin;
        f.handler->lines.clear();
        EXPECT_EQ(create(), nullptr);
        EXPECT_EQ(f.handler->count(prefix + c.ending), 1u) << c.ending;
        EXPECT_EQ(knobs->destroyCount, c.destroys) << c.ending;
    }
}

TEST_F(ClapFixture, HostRecordAnswersItsExtensionsOnly)
{
    ClapPluginInstance* instance = create("com.quonta.test.synth");
    ASSERT_NE(instance, nullptr);
    const clap_host& host = instance->getHostRecord();
    EXPECT_EQ(host.clap_version.major, 1u);
    EXPECT_EQ(host.clap_version.minor, 1u);
    EXPECT_EQ(host.clap_version.revision, 2u);
    EXPECT_STREQ(host.name, "Quonta Studio");
    for (const char* id : {"clap.thread-check", "clap.log", "clap.state", "clap.latency", "clap.gui",
                           "clap.thread-pool", "clap.quick-controls.draft/0", "clap.note-name", "clap.params",
                           "clap.voice-info", "clap.audio-ports", "clap.note-ports"}) {
        EXPECT_NE(host.get_extension(&host, id), nullptr) << id;
    }
    // Ids are compared exactly: the upper-case form of a supported id gets null, as does an
    // extension the host does not offer.
    for (const char* id : {"clap.timer-support", "clap.posix-fd-support", "CLAP.LOG", ""}) {
        EXPECT_EQ(host.get_extension(&host, id), nullptr) << id;
    }
    const auto* check = static_cast<const clap_host_thread_check*>(host.get_extension(&host, "clap.thread-check"));
    EXPECT_TRUE(check->is_main_thread(&host));
    // No audio context was started here, so this thread counts as the main thread alone.
    EXPECT_FALSE(check->is_audio_thread(&host));
    bool fromOther = true;
    // join() comes before the read, so the plain bool needs no lock. It starts as true, so the
    // check passes only if the other thread really stored false.
    std::thread([&] { fromOther = check->is_main_thread(&host); }).join();
    EXPECT_FALSE(fromOther);
}

// During init() the host already holds the plug-in pointer and can query its extensions, so a
// rescan there works. During create_plugin() the plug-in has the host record but the host has no
// plug-in pointer yet: the call can only be reported, and creation still succeeds.
TEST_F(ClapFixture, NotePortsRescanFromInitFetchesExtensionsAndFromCreateIsReportedOnce)
{
    knobs->rescanInInit = true;
    ClapPluginInstance* instance = create();
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->hasNoteInput());
    EXPECT_EQ(reports("plugin called into the host before"), 0u);

    knobs->rescanInInit = false;
    knobs->rescanInCreate = true;
    ASSERT_NE(create("com.quonta.test.knobs", 2), nullptr);
    EXPECT_EQ(reports("plugin called into the host before clap_plugin_factory->create_plugin() returned"), 1u);
}

TEST_F(ClapFixture, ParameterScanEdges)
{
    {
        // 65535 is the largest value of a 16-bit number, the width of the parameter index in a
        // change record, so the count is cut there instead of wrapping: 70000 would otherwise
        // become 4464.
        knobs->paramCount = 70000;
        testing::internal::CaptureStderr();
        ClapPluginInstance* instance = create();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->getParameterCount(), 65535);
        EXPECT_NE(err.find("reports more parameter than Quonta can manage: 70000. Shrinking the parameter count to: "
                           "65535"),
                  std::string::npos);
        // Removes the large instance before the knobs change, so it cannot read the new settings.
        f.host->destroyPluginInstance(*instance);
    }
    knobs->paramCount = 3;
    knobs->duplicateId = true;
    // With minimum equal to maximum, normalizing would divide by a range of zero. The default and
    // the current value are both expected as 0.0 instead.
    knobs->minEqualsMax = true;
    knobs->bypass = true;
    ClapPluginInstance* instance = create("com.quonta.test.knobs", 2);
    ASSERT_NE(instance, nullptr);
    instance->enableNotifications();
    flush();
    ASSERT_EQ(instance->getParameterCount(), 2); // the duplicate skipped
    EXPECT_EQ(reports("The param id 100 is not unique"), 1u);
    PluginParameterInfo* bypass = instance->getParameters()[0].get();
    EXPECT_TRUE(bypass->getName().isEmpty()); // added, not filled
    PluginParameterInfo* flat = instance->getParameters()[1].get();
    EXPECT_EQ(flat->getDefaultValue(), 0.0);
    EXPECT_EQ(instance->getParameterNormalizedValue(flat->getIndex(), flat->getId()), 0.0);
    // Three parameters were offered and the duplicate was skipped, so the list closes up and the
    // third one sits at position 1.
    EXPECT_EQ(flat->getName().toStdString(), "Knob 2");
}

// The numbers fit a linear range of -12 to 12 dB: 0.25 gives -12 + 0.25 * 24 = -6, and the text 6
// gives (6 + 12) / 24 = 0.75. The text 40 lies above the range and is held at 1.0. Text that is no
// number gives 0.5, the same as the default.
TEST_F(ClapFixture, ParameterTextsAndNormalization)
{
    ClapPluginInstance* instance = create("com.quonta.test.synth");
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->getParameterCount(), 1);
    PluginParameterInfo& gain = *instance->getParameters()[0];
    EXPECT_EQ(gain.getId(), 7u);
    EXPECT_DOUBLE_EQ(gain.getDefaultValue(), 0.5);
    String shown;
    instance->computeParameterTextFromNormalizedValue(shown, gain, 0.25);
    EXPECT_EQ(shown.toStdString(), "-6.00 dB");
    EXPECT_DOUBLE_EQ(instance->computeParameterNormalizedValueFromText(gain, String("6")), 0.75);
    EXPECT_DOUBLE_EQ(instance->computeParameterNormalizedValueFromText(gain, String("loud")), 0.5);
    EXPECT_DOUBLE_EQ(instance->computeParameterNormalizedValueFromText(gain, String("40")), 1.0);
}

// Of the plug-in's three output ports the middle one fails to describe itself and the last one
// also claims to be main. The failed port is left out, and the last moves up to bus 1 and loses
// its main mark.
TEST_F(ClapFixture, AudioPortsKeepOneMainAndNoGaps)
{
    knobs->port2Main = true;
    knobs->failPort1 = true;
    ClapPluginInstance* instance = create();
    ASSERT_NE(instance, nullptr);
    instance->enableNotifications();
    flush();
    PluginAudioBusList buses;
    instance->getOutputBuses(buses);
    ASSERT_EQ(buses.size(), 2u);
    EXPECT_TRUE(buses[0]->isMainBus());
    EXPECT_FALSE(buses[1]->isMainBus());
    // Channels are numbered over the ports that were kept: the main bus has 0 and 1, so the next
    // bus starts at 2 although a port between them failed.
    EXPECT_EQ(buses[1]->getChannelIndices(), (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(reports("Only the first audio port can be main"), 1u);
}

// A count below 1 is raised to 1, and a count above the capacity is lowered to it: 8 voices with
// capacity 4 are sent as 4 and 4. Valid numbers, 8 of 16, go out unchanged.
TEST_F(ClapFixture, VoiceInfoIsMendedAndReportedOncePerKind)
{
    struct Case {
        std::uint32_t count, capacity;
        const char* sent;
        const char* report;
    } cases[] = {{0, 4, "PluginVoiceInfoNotification(1, 4", "voice info has a voice_count < 1"},
                 {8, 4, "PluginVoiceInfoNotification(4, 4", "voice info has a voice_capacity < voice_count"},
                 {8, 16, "PluginVoiceInfoNotification(8, 16", nullptr}};
    std::int32_t id = 1;
    for (const Case& c : cases) {
        knobs->voiceCount = c.count;
        knobs->voiceCapacity = c.capacity;
        f.handler->lines.clear();
        // Each case gets an instance of its own, because voice info is sent on creation and a
        // report made for one instance must not hide that of the next.
        ClapPluginInstance* instance = create("com.quonta.test.knobs", id++);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(f.handler->count(c.sent), 1u) << c.sent;
        // A null report means that the case checks only the notification.
        if (c.report != nullptr) {
            EXPECT_EQ(reports(c.report), 1u) << c.report;
        }
    }
}

// The name for key 60 applies on whatever channel is asked for, and it wins over the name given
// for every key. A key without a name of its own, such as 61, falls back to that general name, and
// so does a query with key -1.
TEST_F(ClapFixture, NoteNamesFallBackToEveryKey)
{
    ClapPluginInstance* instance = create("com.quonta.test.synth");
    ASSERT_NE(instance, nullptr);
    struct Case {
        int channel, key;
        const char* name;
    } cases[] = {{0, 60, "Middle C"}, {3, 60, "Middle C"}, {-1, 60, "Middle C"}, {3, 61, "Any Key"},
                 {-1, 61, "Any Key"}, {-1, -1, "Any Key"}};
    for (const Case& c : cases) {
        String name;
        instance->getNoteName(name, c.channel, c.key);
        EXPECT_EQ(name.toStdString(), c.name) << c.channel << "," << c.key;
    }
}

// Fills the input records and parameter changes by hand, runs one block and checks what the
// plug-in read. Twelve records go in and four are dropped; three changes go in and one is skipped.
// That leaves 8 + 2 = 10 events.
TEST_F(ClapFixture, RecordsBecomeEventsInMergedOrder)
{
    ClapPluginInstance* instance = create();
    ASSERT_NE(instance, nullptr);
    PluginAudioContext& context = start(*instance);
    PluginEventRecord* events = context.getInputEvents();
    int n = 0;
    // Both lambdas advance the shared n, so records land in the order of the calls and n ends as
    // the count passed to the context. Each record is cleared first, since fields that are not set
    // would keep old bytes.
    auto midi = [&](int offset, int status, int data1, int data2) {
        PluginEventRecord& r = events[n++];
        std::memset(&r, 0, sizeof r);
        r.type = static_cast<std::uint16_t>(PluginEventType::MidiMessage);
        r.sampleOffset = static_cast<std::uint16_t>(offset);
        r.midi.status = static_cast<std::uint8_t>(status);
        r.midi.data1 = static_cast<std::uint8_t>(data1);
        r.midi.data2 = static_cast<std::uint8_t>(data2);
    };
    auto note = [&](PluginEventType type, int channel, int key, float value, int kind = 0) {
        PluginEventRecord& r = events[n++];
        std::memset(&r, 0, sizeof r);
        r.type = static_cast<std::uint16_t>(type);
        r.sampleOffset = 1;
        r.note.noteId = 5;
        r.note.channel = static_cast<std::int16_t>(channel);
        r.note.key = static_cast<std::int16_t>(key);
        r.note.value = value;
        r.note.expressionKind = static_cast<std::uint8_t>(kind);
    };
    midi(0, 0x90, 60, 0);   // velocity 0 stays a note-on
    midi(0, 0x85, 60, 127); // note-off, channel 5, velocity 1
    midi(0, 0x90, 200, 1);  // data above 127: dropped
    midi(0, 0xB0, 7, 100);  // plain MIDI
    note(PluginEventType::NoteOn, 16, 60, 1.0f);         // channel 16: dropped
    note(PluginEventType::NoteOn, 0, 128, 1.0f);         // key 128: dropped
    note(PluginEventType::NoteChoke, -1, -1, 0.0f);      // every note: passes
    // The record's pan runs from -1 to 1 and CLAP's from 0 to 1, so the value is mapped by (v + 1)
    // / 2: -1, 0 and 1 become 0.0, 0.5 and 1.0.
    note(PluginEventType::NoteExpression, 0, 60, -1.0f, 1);
    note(PluginEventType::NoteExpression, 0, 60, 0.0f, 1);
    note(PluginEventType::NoteExpression, 0, 60, 1.0f, 1);
    note(PluginEventType::NoteExpression, 0, 60, 1.0f, 9); // unknown kind: dropped
    PluginEventRecord& sysex = events[n++];
    std::memset(&sysex, 0, sizeof sysex);
    sysex.type = static_cast<std::uint16_t>(PluginEventType::SysEx);
    sysex.sysex.length = 200; // more than the record holds
    *context.getInputEventCountPointer() = n;
    PluginParameterChangeRecord* changes = context.getParameterChanges();
    // The ids of -1 address no particular note, key or channel, so the change applies to the whole
    // parameter.
    auto change = [&](int i, std::uint16_t position, std::uint16_t offset, float value, std::uint8_t mod) {
        std::memset(&changes[i], 0, sizeof changes[i]);
        changes[i].parameterIndex = position;
        changes[i].offsetAndEcho = offset;
        changes[i].value = value;
        changes[i].modulation = mod;
        changes[i].noteId = -1;
        changes[i].key = -1;
        changes[i].channel = -1;
    };
    change(0, 0, 0x8000 | 3, 0.25f, 0); // echo bit masked off: time 3
    // Its time 2 is before the first change's 3, yet it stays second: parameter events in one
    // window are not sorted by time.
    change(1, 0, 2, 0.25f, 1);
    change(2, 9, 0, 0.5f, 0); // outside the list: skipped
    *context.getParameterChangeCountPointer() = 3;
    context.process(64, true, true);

    const auto list = inputs();
    ASSERT_EQ(list.size(), 10u);
    // The window's parameter events come first, in arrival order.
    const auto* value = reinterpret_cast<const clap_event_param_value*>(list[0]);
    EXPECT_EQ(value->header.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(value->header.time, 3u);
    // A value is mapped into the plug-in's range, -12 + 0.25 * 24 = -6. A modulation is a
    // distance, so it is only scaled: 0.25 * 24 = 6.
    EXPECT_DOUBLE_EQ(value->value, -6.0);
    EXPECT_EQ(value->port_index, -1);
    const auto* mod = reinterpret_cast<const clap_event_param_mod*>(list[1]);
    EXPECT_EQ(mod->header.type, CLAP_EVENT_PARAM_MOD);
    EXPECT_DOUBLE_EQ(mod->amount, 6.0);
    const auto* on = reinterpret_cast<const clap_event_note*>(list[2]);
    EXPECT_EQ(on->header.type, CLAP_EVENT_NOTE_ON);
    // In plain MIDI a note-on with velocity 0 means note-off; here it must reach the plug-in as
    // the note-on it was.
    EXPECT_EQ(on->velocity, 0.0);
    const auto* off = reinterpret_cast<const clap_event_note*>(list[3]);
    EXPECT_EQ(off->header.type, CLAP_EVENT_NOTE_OFF);
    // The status byte 0x85 splits into 8 for note-off and 5 for the channel. Data byte 127 becomes
    // velocity 127 / 127 = 1.0.
    EXPECT_EQ(off->channel, 5);
    EXPECT_EQ(off->key, 60);
    EXPECT_EQ(off->velocity, 1.0);
    EXPECT_EQ(list[4]->type, CLAP_EVENT_MIDI);
    const auto* choke = reinterpret_cast<const clap_event_note*>(list[5]);
    EXPECT_EQ(choke->header.type, CLAP_EVENT_NOTE_CHOKE);
    EXPECT_EQ(choke->key, -1);
    const double pans[] = {0.0, 0.5, 1.0};
    for (int i = 0; i < 3; ++i) {
        const auto* pan = reinterpret_cast<const clap_event_note_expression*>(list[6 + i]);
        EXPECT_EQ(pan->expression_id, CLAP_NOTE_EXPRESSION_PAN);
        EXPECT_DOUBLE_EQ(pan->value, pans[i]);
    }
    const auto* sys = reinterpret_cast<const clap_event_midi_sysex*>(list[9]);
    EXPECT_EQ(sys->header.type, CLAP_EVENT_MIDI_SYSEX);
    // The stated length of 200 is cut to the 16 bytes a record can hold, so the plug-in is not
    // pointed past the record's data.
    EXPECT_EQ(sys->size, 16u);
}

// The reverse path: events queued in the knobs are emitted by the plug-in during one block and
// read back as records. Twelve are pushed, and five are dropped for an invalid key, an invalid
// channel, an unknown parameter, an oversized SysEx or a foreign event space, which leaves seven.
TEST_F(ClapFixture, OutputEventsBecomeRecords)
{
    ClapPluginInstance* instance = create();
    ASSERT_NE(instance, nullptr);
    instance->enableNotifications();
    PluginAudioContext& context = start(*instance);
    auto noteAt = [](std::uint16_t type, std::uint32_t time, int channel, int key) {
        clap_event_note e{};
        e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
        e.note_id = 3;
        e.channel = static_cast<std::int16_t>(channel);
        e.key = static_cast<std::int16_t>(key);
        // Above the normal maximum on purpose, so that the record shows the velocity held at 1.0.
        e.velocity = 2.0;
        return e;
    };
    pushOutput(noteAt(CLAP_EVENT_NOTE_ON, 10, 0, 60));
    pushOutput(noteAt(CLAP_EVENT_NOTE_OFF, 5, 0, 60));       // before 10: raised to 10, reported
    pushOutput(noteAt(CLAP_EVENT_NOTE_ON, 11, 0, 128));      // dropped
    pushOutput(noteAt(CLAP_EVENT_NOTE_ON, 11, 16, 60));      // dropped
    pushOutput(noteAt(CLAP_EVENT_NOTE_CHOKE, 12, -1, -1));   // passes
    // 65546 is 65536 + 10. Cut to the record's 16-bit offset it would turn into a believable 10,
    // so the time has to be limited to the block before it is narrowed. The later events use the
    // same time, so they cause no further sorting report.
    pushOutput(noteAt(CLAP_EVENT_NOTE_ON, 65546, 0, 61));    // past the block: last frame
    clap_event_note_expression pan{};
    pan.header = {sizeof pan, 65546, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_EXPRESSION, 0};
    pan.expression_id = CLAP_NOTE_EXPRESSION_PAN;
    pan.value = 0.75;
    // Unlike a note-on, an expression with a channel above 15 is kept and its channel lowered to
    // 15.
    pan.channel = 20;
    pushOutput(pan);
    clap_event_param_value value{};
    value.header = {sizeof value, 65546, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_DONT_RECORD};
    value.param_id = 101;
    value.value = -6.0;
    pushOutput(value);
    value.param_id = 555; // unknown: dropped
    pushOutput(value);
    // One byte more than a record holds, so the same buffer serves the refused size 17 and the
    // accepted 16. The event stores only a pointer to it, so it must outlive process().
    std::uint8_t bytes[17] = {0xF0};
    clap_event_midi_sysex sysex{};
    sysex.header = {sizeof sysex, 65546, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI_SYSEX, 0};
    sysex.buffer = bytes;
    sysex.size = 17; // dropped
    pushOutput(sysex);
    sysex.size = 16;
    pushOutput(sysex);
    clap_event_note other = noteAt(CLAP_EVENT_NOTE_ON, 65546, 0, 62);
    other.header.space_id = 7; // another space: dropped
    pushOutput(other);
    *context.getOutputEventCountPointer() = 0;
    context.process(64, true, true);
    // The sorting report made during the block reaches the handler only when a main-thread event
    // ends.
    flush();

    const int count = *context.getOutputEventCountPointer();
    ASSERT_EQ(count, 7);
    const PluginEventRecord* out = context.getOutputEvents();
    EXPECT_EQ(out[0].type, static_cast<std::uint16_t>(PluginEventType::NoteOn));
    EXPECT_EQ(out[0].note.value, 1.0f);
    // The plug-in sent note id 3, but the record carries -1: ids chosen by the plug-in are not
    // passed on.
    EXPECT_EQ(out[0].note.noteId, -1);
    EXPECT_EQ(out[1].type, static_cast<std::uint16_t>(PluginEventType::NoteOff));
    EXPECT_EQ(out[1].sampleOffset, 10);
    EXPECT_EQ(out[2].type, static_cast<std::uint16_t>(PluginEventType::NoteChoke));
    // The block has 64 frames, so the last valid offset is 63.
    EXPECT_EQ(out[3].sampleOffset, 63);
    EXPECT_EQ(out[4].type, static_cast<std::uint16_t>(PluginEventType::NoteExpression));
    // Pan goes back to the record's range by 2 * v - 1: 0.75 becomes 0.5.
    EXPECT_EQ(out[4].note.value, 0.5f);
    EXPECT_EQ(out[4].note.channel, 15);
    EXPECT_EQ(out[5].type, static_cast<std::uint16_t>(PluginEventType::ParameterValue));
    EXPECT_EQ(out[5].parameterValue.parameterIndex, 1);
    // The value is normalized again: (-6 + 12) / 24 = 0.25. Parameter id 101 is reported by its
    // position in the list, 1.
    EXPECT_DOUBLE_EQ(out[5].parameterValue.value, 0.25);
    EXPECT_EQ(out[5].parameterValue.flags, 0u);
    EXPECT_EQ(out[6].type, static_cast<std::uint16_t>(PluginEventType::SysEx));
    EXPECT_EQ(out[6].sysex.length, 16);
    EXPECT_EQ(reports("Plugin produced output events which are not sorted: 5 came after 10"), 1u);
}

// The answer combines the plug-in's status with the input. Sleep gives 0 only while the input is
// inactive and turns into 1 when it is active. An error gives 0, and the unknown status 77 is
// treated like a tail and gives 2.
TEST_F(ClapFixture, ProcessStatusAnswers)
{
    ClapPluginInstance* instance = create();
    ASSERT_NE(instance, nullptr);
    PluginAudioContext& context = start(*instance);
    struct Case {
        int status;
        bool inputActive;
        int answer;
    } cases[] = {{CLAP_PROCESS_SLEEP, false, 0}, {CLAP_PROCESS_SLEEP, true, 1}, {CLAP_PROCESS_ERROR, false, 0},
                 {CLAP_PROCESS_CONTINUE, false, 1}, {CLAP_PROCESS_CONTINUE_IF_NOT_QUIET, false, 2},
                 {CLAP_PROCESS_TAIL, false, 2}, {77, false, 2}};
    for (const Case& c : cases) {
        knobs->processStatus = c.status;
        // All cases run on one started context, so an earlier sleep or error answer must not stop
        // the next block from being processed.
        EXPECT_EQ(context.process(64, c.inputActive, true), c.answer) << c.status;
    }
}

TEST_F(ClapFixture, SixtyFiveInputBusesShowSixtyFour)
{
    knobs->inputPorts = 65;
    ClapPluginInstance* instance = create();
    ASSERT_NE(instance, nullptr);
    auto* native = static_cast<ClapNativeAudioContext*>(instance->getAudioContext()->getNativeContext());
    // The process struct shows at most 64 input buses; the 65th is left out and the plug-in is
    // still created. The three output buses are not affected.
    EXPECT_EQ(native->getProcess().audio_inputs_count, 64u);
    EXPECT_EQ(native->getProcess().audio_outputs_count, 3u);
}

// Every block makes the plug-in ask for a number of tasks, and each task counts its own runs. The
// many repetitions give a task that is lost, run twice or carried into the next request a chance
// to show.
TEST_F(ClapFixture, ThreadPoolRunsEachTaskOncePerRequest)
{
    f.host->setRealtime(false);
    ClapPluginInstance* instance = create();
    ASSERT_NE(instance, nullptr);
    instance->enableNotifications();
    PluginAudioContext& context = start(*instance);
    for (int request = 0; request < 10000; ++request) {
        // Runs through 2 to 16 tasks, so every request size from the smallest shared one up to all
        // sixteen counters is used.
        const std::uint32_t tasks = 2 + static_cast<std::uint32_t>(request % 15);
        knobs->poolTasks = tasks;
        context.process(64, true, true);
        for (std::uint32_t i = 0; i < 16; ++i) {
            const int expected = i < tasks ? 1 : 0;
            // exchange(0) reads the counter and clears it for the next request. Counters at or
            // above the task count must still be 0.
            ASSERT_EQ(knobs->execCounts[i].exchange(0), expected) << "request " << request << " task " << i;
        }
    }
    // From inside a task of a larger request the audio thread is no longer marked.
    knobs->poolTasks = 3;
    knobs->execFromTask = true;
    context.process(64, true, true);
    EXPECT_FALSE(knobs->execFromTaskAnswer.load());
    // From inside a one-task request it is a recursion.
    knobs->poolTasks = 1;
    // A single task runs on the audio thread itself, which is still marked as such, so the inner
    // request counts as recursion. The second block repeats the mistake, and the count below shows
    // that it is reported once.
    context.process(64, true, true);
    context.process(64, true, true);
    EXPECT_FALSE(knobs->execFromTaskAnswer.load());
    // Not from the audio thread at all.
    const clap_host& host = instance->getHostRecord();
    const auto* pool = static_cast<const clap_host_thread_pool*>(host.get_extension(&host, "clap.thread-pool"));
    // This thread has just run process(), but between blocks it does not count as the audio
    // thread, so the request is refused.
    EXPECT_FALSE(pool->request_exec(&host, 2));
    // Reports raised during audio work are kept back; this call hands them over and flush() then
    // sends them.
    instance->flushCrossThreadMisbehaviour();
    flush();
    EXPECT_EQ(reports("clap_host_thread_pool.request_exec must be called from the audio thread."), 1u);
    EXPECT_EQ(reports("clap_host_thread_pool.request_exec called recursively."), 1u);
}

// A state file is the four bytes "clap", a four-byte big-endian length, the plug-in id and then
// the plug-in's own data: 4 + 4 + 21 + 8 = 37 bytes here.
TEST_F(ClapFixture, StateFilesCarryMagicIdAndPluginBytes)
{
    ClapPluginInstance* synth = create("com.quonta.test.synth");
    ASSERT_NE(synth, nullptr);
    const std::string path = dir.path() + "/synth.state";
    synth->savePreset(String(path.c_str()));
    const auto bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), 4u + 4u + 21u + 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "clap");
    // The low byte of the big-endian length, enough to read it as the id has only 21 characters.
    EXPECT_EQ(bytes[7], 21);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 29), "com.quonta.test.synth");
    // The state is written under this temporary name first, and nothing of it may remain after a
    // successful save.
    EXPECT_FALSE(std::filesystem::exists(path + ".saving"));

    // Another plug-in's file: refused before its load runs.
    ClapPluginInstance* knobsInstance = create("com.quonta.test.knobs", 2);
    ASSERT_NE(knobsInstance, nullptr);
    try {
        knobsInstance->loadPreset(String(path.c_str()));
        ADD_FAILURE() << "loaded";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Plugin ID do not match");
    }
    EXPECT_EQ(knobs->loadCalls, 0);

    const std::string shortFile = dir.path() + "/short.state";
    // Three bytes cannot hold the four-byte magic. A short file must give the same error as a
    // wrong magic.
    writeBytes(shortFile, {'c', 'l', 'a'});
    EXPECT_THROW(
        {
            try {
                knobsInstance->loadPreset(String(shortFile.c_str()));
            } catch (const base::core::IOException& e) {
                EXPECT_EQ(e.getMessage().toStdString(), "Invalid magic");
                // The inner handler checks the message and throws again, so that EXPECT_THROW can
                // still check the type.
                throw;
            }
        },
        base::core::IOException);
}

TEST_F(ClapFixture, StateIdsAndReadsPastTheEnd)
{
    // The id has two forms. Plain ASCII is a length, 0x11 for 17, followed by one byte per
    // character. Otherwise the top bit of the length is set and 16-bit big-endian units follow:
    // the accented letter takes two bytes in UTF-8 but one unit, 00 E9, so the length is 3 and not
    // 4.
    struct Case {
        const char* id;
        std::vector<std::uint8_t> header;
    } cases[] = {{"abcdefghijklmnopq", {0x00, 0x00, 0x00, 0x11}},
                 {"k\xc3\xa9y", {0x80, 0x00, 0x00, 0x03, 0x00, 'k', 0x00, 0xE9, 0x00, 'y'}}};
    std::int32_t instanceId = 1;
    for (const Case& c : cases) {
        // Has to be set before create(). The saved file carries this id and not the one passed in
        // the request.
        std::strcpy(knobs->id, c.id);
        ClapPluginInstance* instance = create("com.quonta.test.knobs", instanceId++);
        ASSERT_NE(instance, nullptr);
        const std::string path = dir.path() + "/k" + std::to_string(instanceId) + ".state";
        instance->savePreset(String(path.c_str()));
        auto bytes = fileBytes(path);
        ASSERT_GE(bytes.size(), 4 + c.header.size());
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 4, bytes.begin() + 4 + static_cast<long>(c.header.size())),
                  c.header)
            << c.id;
        // The plug-in's bytes plus three of our own: its second read meets the end.
        bytes.push_back(1);
        bytes.push_back(2);
        bytes.push_back(3);
        writeBytes(path, bytes);
        knobs->loadCalls = 0;
        instance->loadPreset(String(path.c_str()));
        EXPECT_EQ(knobs->loadCalls, 1);
        // The plug-in saved 8 bytes and 3 were appended, so it must receive 11: the loader passes
        // on all that follows the id.
        EXPECT_EQ(knobs->loadedSize, 11);
        // A read at the end of the data returns 0, the stream's sign for its end, and not a
        // negative error.
        EXPECT_EQ(knobs->readPastEnd, 0);
    }
}

TEST_F(ClapFixture, WithoutStateNothingIsWrittenOrOpened)
{
    knobs->state = false;
    ClapPluginInstance* instance = create();
    ASSERT_NE(instance, nullptr);
    const std::string path = dir.path() + "/none.state";
    instance->savePreset(String(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
    // The file does not exist, so this would throw if the path were opened. Without a state
    // extension the call returns before that.
    instance->loadPreset(String((dir.path() + "/missing.state").c_str()));
}

TEST_F(ClapFixture, FailedSaveLeavesTheEarlierFile)
{
    ClapPluginInstance* instance = create("com.quonta.test.synth");
    ASSERT_NE(instance, nullptr);
    const std::string path = dir.path() + "/keep.state";
    writeBytes(path, {'o', 'l', 'd'});
    // A directory where the temporary file goes: creating it fails.
    std::filesystem::create_directory(path + ".saving");
    // The save fails while the temporary file is being created, before the target is touched, so
    // the earlier content has to survive.
    EXPECT_THROW(instance->savePreset(String(path.c_str())), base::core::IOException);
    EXPECT_EQ(fileBytes(path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

} // namespace
} // namespace plugintest

namespace plugintest {
namespace {

TEST_F(ClapFixture, EditorOperationsWithoutAWindow)
{
    knobs->gui = true;
    // A GUI without this part does not count as an editor, so hasEditor() answers false although
    // the plug-in offers the extension.
    knobs->guiWithoutTitle = true;
    ClapPluginInstance* untitled = create();
    ASSERT_NE(untitled, nullptr);
    EXPECT_FALSE(untitled->hasEditor());

    knobs->guiWithoutTitle = false;
    ClapPluginInstance* instance = create("com.quonta.test.knobs", 2);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->hasEditor());
    EXPECT_FALSE(instance->prefersDetachedEditor());
    // A factor of 1.0 changes nothing and is not passed on; 2.0 is, exactly once.
    instance->setContentScaleFactor(1.0);
    EXPECT_EQ(knobs->scaleCalls, 0);
    instance->setContentScaleFactor(2.0);
    EXPECT_EQ(knobs->scaleCalls, 1);
    // Sizes from 10 to 16000 are accepted for either side. 9 and 16001 fail by one, while 16000 x
    // 10 passes with both limits met exactly.
    struct Size {
        std::uint32_t width, height;
        bool ok;
    } sizes[] = {{9, 300, false}, {300, 16001, false}, {300, 200, true}, {16000, 10, true}};
    for (const Size& s : sizes) {
        knobs->width = s.width;
        knobs->height = s.height;
        std::int32_t w = 0;
        std::int32_t h = 0;
        EXPECT_EQ(instance->getPluginSize(w, h), s.ok) << s.width << "x" << s.height;
    }

    // The plug-in's requests without an editor: false, reported once.
    EXPECT_FALSE(instance->guiRequestShow());
    // The second call gets the same answer but adds no second report.
    EXPECT_FALSE(instance->guiRequestShow());
    EXPECT_FALSE(instance->guiRequestResize(400, 300));
    instance->guiClosed(true);
    // From a thread of its own the requests answer true at once; the work waits for the main thread.
    bool answered = false;
    // The caller cannot wait for the main thread, so true means only that the request was
    // accepted. When flush() runs the work there is still no editor, and the earlier report keeps
    // it from being reported again.
    std::thread([&] { answered = instance->guiRequestResize(400, 300); }).join();
    EXPECT_TRUE(answered);
    flush();
    EXPECT_EQ(reports("Plugin called clap_host_gui->request_show() but do not have an opened gui"), 1u);
    EXPECT_EQ(reports("Plugin called clap_host_gui->request_resize() but do not have an opened gui"), 1u);
    EXPECT_EQ(reports("Plugin called clap_host_gui->closed() but do not have an opened gui"), 1u);

    // Created: closed but not destroyed hides it; closeGUI destroys it once.
    ASSERT_TRUE(instance->createEditor());
    EXPECT_TRUE(instance->guiRequestShow());
    // False says that the plug-in's GUI was not destroyed, so the host hides the editor and still
    // owes the destroy call.
    instance->guiClosed(false);
    EXPECT_TRUE(instance->isEditorHidden());
    EXPECT_TRUE(instance->isEditorCreated());
    instance->closeGUI();
    EXPECT_EQ(knobs->destroys, 1);
    EXPECT_FALSE(instance->isEditorCreated());
    // With no editor left, closing again must not reach the plug-in: a second destroy would hit a
    // GUI that is already gone.
    instance->closeGUI();
    EXPECT_EQ(knobs->destroys, 1);
}

// Makes the plug-in and its host calls break several rules at once and checks that each kind is
// reported once, however often it happens, apart from the wrong-thread message.
TEST_F(ClapFixture, MisbehavingHostCallsAreReported)
{
    knobs->noMainThreadCallback = true;
    knobs->badNoteNames = true;
    ClapPluginInstance* instance = create();
    ASSERT_NE(instance, nullptr);
    const clap_host& host = instance->getHostRecord();
    host.request_callback(&host);
    // Repeated on purpose: with no on_main_thread to call, both requests have nowhere to go, but
    // only one report is expected.
    host.request_callback(&host);
    static_cast<const clap_host_quick_controls*>(host.get_extension(&host, "clap.quick-controls.draft/0"))
        ->changed(&host);
    const auto* params = static_cast<const clap_host_params*>(host.get_extension(&host, "clap.params"));
    // The wrong-thread message goes to stderr rather than to the handler, so the capture must
    // surround the whole life of the thread.
    testing::internal::CaptureStderr();
    std::thread([&] {
        params->rescan(&host, CLAP_PARAM_RESCAN_VALUES);
        params->rescan(&host, CLAP_PARAM_RESCAN_VALUES);
    }).join();
    const std::string err = testing::internal::GetCapturedStderr();
    String name;
    instance->getNoteName(name, 0, 60);
    // Key 60 keeps a usable name even though other entries in the plug-in's list are invalid or
    // repeated.
    EXPECT_EQ(name.toStdString(), "C");
    instance->flushCrossThreadMisbehaviour();
    flush();
    EXPECT_EQ(reports("Plugin called clap_host.request_callback() but clap_plugin.on_main_thread is null"), 1u);
    EXPECT_EQ(reports("clap_quick_controls.changed() was called but the clap_plugin_quick_controls is not defined"),
              1u);
    // The wrong-thread report has no mark: each call writes its line.
    const std::string wrong = "Plugin called clap_host_params.rescan() on the wrong thread";
    EXPECT_NE(err.find(wrong), std::string::npos);
    // The search restarts one character after the first match, so it succeeds only if the message
    // was written a second time.
    EXPECT_NE(err.find(wrong, err.find(wrong) + 1), std::string::npos);
    EXPECT_EQ(reports("Plugin reported a note name with invalid key: 128"), 1u);
    // The invalid channel and the blank name share one mark.
    EXPECT_EQ(reports("Plugin reported a note name with invalid channel: 16"), 1u);
    EXPECT_EQ(reports("Plugin reported a blank note name"), 0u);
    EXPECT_EQ(reports("Plugin defined twice the same note name. key: 60, channel: 0"), 1u);
}

} // namespace
} // namespace plugintest

namespace plugintest {
namespace {

// CLAP carries beats and seconds as integers in units of 1 / 2^31. So 1.5 beats become 3221225472,
// 0.25 seconds become 2^29, and a loop start at beat 2 becomes 2^32. Negative positions keep their
// sign: -0.75 gives -1610612736.
TEST_F(ClapFixture, TransportReachesThePluginInFixedPoint)
{
    ClapPluginInstance* instance = create();
    ASSERT_NE(instance, nullptr);
    PluginAudioContext& context = start(*instance);
    struct Case {
        std::uint32_t flags;
        double beats;
        std::uint32_t expectedFlags;
        std::int64_t loopStart;
    } cases[] = {
        {0, 1.5, 15, 0},
        // Playing, looping, recording.
        {1 | 16 | 32, -0.75, 15 | 16 | 32 | 64, std::int64_t{1} << 32},
    };
    for (const Case& c : cases) {
        PluginTransportInfo& t = *context.getTransport();
        std::memset(&t, 0, sizeof t);
        t.flags = c.flags;
        t.tempo = 128.0;
        t.positionInBeats = c.beats;
        t.positionInSeconds = 0.25;
        t.loopStartInBeats = 2.0;
        t.loopEndInBeats = 6.0;
        t.barNumber = 3;
        t.timeSignatureNumerator = 7;
        t.timeSignatureDenominator = 8;
        t.positionInSamples = 12345;
        context.process(32, true, true);
        clap_event_transport seen;
        // The knobs keep the transport as raw bytes, so it is copied into a proper struct before
        // its fields are read.
        std::memcpy(&seen, knobs->transport, sizeof seen);
        EXPECT_EQ(seen.header.type, CLAP_EVENT_TRANSPORT);
        EXPECT_EQ(seen.header.size, 104u);
        EXPECT_EQ(seen.flags, c.expectedFlags);
        EXPECT_EQ(seen.tempo, 128.0);
        EXPECT_EQ(seen.song_pos_beats, std::llround(c.beats * 2147483648.0));
        EXPECT_EQ(seen.song_pos_seconds, std::int64_t{1} << 29);
        EXPECT_EQ(seen.loop_start_beats, c.loopStart);
        EXPECT_EQ(seen.bar_number, 3);
        EXPECT_EQ(seen.tsig_num, 7);
        EXPECT_EQ(seen.tsig_denom, 8);
        // The steady time given to the plug-in is the transport's sample position.
        EXPECT_EQ(knobs->steadyTime, 12345);
        EXPECT_EQ(knobs->frames, 32u);
    }
}

} // namespace
} // namespace plugintest
