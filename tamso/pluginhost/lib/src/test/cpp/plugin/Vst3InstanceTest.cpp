// The VST 3 instance on our own VST 3 plug-ins, in process: creation order,
// connection and state transfer, sample-accurate parameter points, output
// validation, presets, the plug-in's faults, the host context and the view.

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "HostCoreTestSupport.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/vst3/Vst3ContextMenu.h"
#include "plugin/vst3/Vst3Host.h"
#include "plugin/vst3/Vst3Plugin.h"
#include "plugin/vst3/Vst3PluginInstance.h"
#include "support/TempDir.h"
#include "Vst3TestClasses.h"

namespace plugintest {
namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace plugin;
using namespace plugin::vst3;

// Path of the test library. The fixture's getPlugin and dlopen and each creation request use this
// one string, so they all mean the same loaded library.
std::string pluginsPath()
{
    return std::string(QUONTA_TEST_MODULE_DIR) + "/vst3-plugins.so";
}

std::string classOf(int kind)
{
    return vst3TestClass(kind);
}

// Kind numbers for classOf. GAIN is a single component with its controller built in, while
// SPLIT_GAIN has a controller of its own that the host must create and connect. SINE is an
// instrument, and FAULTY sends output events that the host has to check.
constexpr int GAIN = 1;
constexpr int SPLIT_GAIN = 2;
constexpr int SINE = 4;
constexpr int FAULTY = 5;

// Gives each test a fresh host at 48 kHz with blocks of 64 samples, and two functions taken from
// the plug-in library itself: control switches a behaviour of the plug-ins on or off by name, and
// callLog returns the calls they have received. This works only because the plug-ins run in the
// test's own process.
struct Vst3Fixture : ::testing::Test {
    HostFixture f;
    base::core::test::TempDir dir;
    void (*control)(const char*, int) = nullptr;
    const char* (*callLog)() = nullptr;

    // The order matters: the host gets its block size before an instance is set up with it, and
    // getPlugin loads the library before dlopen looks for it.
    void SetUp() override
    {
        PluginAudioThreadContextManager::initServer(1);
        f.host->setBlockSize(64);
        f.host->setSampleRate(48000);
        f.host->getPlugin(1, String(pluginsPath().c_str()));
        // RTLD_NOLOAD loads nothing and yields a handle only for a library already in memory. The
        // two functions therefore act on the very copy the host uses, and a null handle means
        // getPlugin did not load it. The dlclose below gives back only the reference taken here;
        // the host's own keeps the pointers valid.
        void* handle = ::dlopen(pluginsPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        control = reinterpret_cast<void (*)(const char*, int)>(::dlsym(handle, "quontaVst3TestControl"));
        callLog = reinterpret_cast<const char* (*)()>(::dlsym(handle, "quontaVst3TestLog"));
        ::dlclose(handle);
        // The switches live in the library, not in the fixture, so they are cleared before each
        // test. The log is read once and thrown away, so that a test starts with an empty one.
        control("reset", 0);
        callLog();
    }
    void TearDown() override
    {
        // The reset has to come before the unloading, because control points into the library and
        // must not be called once that is gone.
        control("reset", 0);
        f.host->unloadAllPlugins();
        PluginAudioThreadContextManager::release();
    }

    // Creates an instance as a client does, by running a request, and then looks it up by its id.
    // A failed creation throws nothing here: it leaves a line in the handler and gives null, so
    // callers check the pointer. The host keeps the instance; callers must not delete it and may
    // not use it after destroyPluginInstance.
    Vst3PluginInstance* create(int kind, std::int32_t id = 1)
    {
        SmartPtr<CreatePluginInstanceRequest> request(new CreatePluginInstanceRequest(
            f.handler.get(), id, 1, pluginsPath().c_str(), classOf(kind).c_str(), "", -1, nullptr));
        f.run(*request);
        return static_cast<Vst3PluginInstance*>(f.host->getInstance(id));
    }

    // Makes the instance ready for process(): the context is bound to an audio thread index first
    // and started after that. Tests that call this end with stopProcessing().
    PluginAudioContext& start(Vst3PluginInstance& instance)
    {
        PluginAudioContext& context = *instance.getAudioContext();
        context.bindToAudioThread(0);
        context.startProcessing();
        return context;
    }

    // Returns the lines logged since the last read, for reading empties the log. A bare log() in a
    // test therefore discards what came before, and a result needed for several checks has to be
    // kept in a variable.
    std::vector<std::string> log()
    {
        std::vector<std::string> lines;
        std::string all = callLog();
        // Each line must end with a newline, as start moves to just after the one found. For
        // "a\nbc\n" it goes from 0 to 2 to 5, which is the size, and the loop ends with "a" and
        // "bc".
        for (std::size_t start = 0; start < all.size();) {
            const std::size_t end = all.find('\n', start);
            lines.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // Compares whole lines, not parts of them. A check that a line is absent thus shows only that
    // this exact text was not logged.
    static bool contains(const std::vector<std::string>& lines, const std::string& line)
    {
        for (const auto& l : lines) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }
};

using Vst3InstanceTest = Vst3Fixture;

TEST_F(Vst3InstanceTest, CreationConnectsASeparateControllerAndPassesItTheComponentState)
{
    struct Case {
        int kind;
        bool separate;
    };
    // c.separate serves as the expected value of the checks below, so the controller lines must
    // appear for SPLIT_GAIN and must be missing for GAIN.
    for (const Case& c : {Case{GAIN, false}, Case{SPLIT_GAIN, true}}) {
        Vst3PluginInstance* instance = create(c.kind, c.kind);
        ASSERT_NE(instance, nullptr) << f.handler->lines.back();
        EXPECT_EQ(instance->isControllerSeparate(), c.separate);
        const auto lines = log();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "component initialize");
        EXPECT_EQ(contains(lines, "controller initialize"), c.separate);
        EXPECT_EQ(contains(lines, "controller connect"), c.separate);
        // 0.5 is the gain a new component starts with. Finding it here shows that the host read
        // the component's state and handed it to the controller.
        EXPECT_EQ(contains(lines, "controller setComponentState 0.500000"), c.separate);
        // The 64 is the block size set in SetUp, passed on to the plug-in.
        EXPECT_TRUE(contains(lines, "setupProcessing 64"));
        EXPECT_TRUE(contains(lines, "setActive 1"));
        EXPECT_EQ(instance->getParameterCount(), 1);
        EXPECT_EQ(instance->getParameters()[0]->getName().toStdString(), "Gain");
        f.host->destroyPluginInstance(*instance);
        // The creation lines were read above, so this holds only what the destruction logged. The
        // component's terminate has to come last, after the controller has been disconnected and
        // terminated.
        const auto teardown = log();
        EXPECT_EQ(contains(teardown, "controller disconnect"), c.separate);
        EXPECT_EQ(contains(teardown, "controller terminate"), c.separate);
        EXPECT_EQ(teardown.back(), "component terminate");
    }
}

TEST_F(Vst3InstanceTest, FailuresOfCreationNameTheResult)
{
    SmartPtr<Plugin> module = f.host->getPlugin(1, String(pluginsPath().c_str()));
    auto* plugin = static_cast<Vst3Plugin*>(module.get());
    for (const char* id : {"00", "00000000000000000000000000000000"}) {
        // The instance is built directly, not through create(), so that the exception reaches the
        // test. A request would turn it into an error line of the handler.
        SmartPtr<Vst3PluginInstance> instance(new Vst3PluginInstance(*f.host, *plugin, 9, String(id)));
        try {
            instance->initialize();
            FAIL();
        } catch (const PluginException& e) {
            // The id "00" is too short for a class id and ends as sixteen zero bytes, so both
            // inputs lead to the same message.
            EXPECT_EQ(e.getMessage().toStdString(), "Could not create VST3 instance for class id "
                                                    "00000000000000000000000000000000: kInvalidArgument");
        }
    }
}

TEST_F(Vst3InstanceTest, ABusQueryFailingDuringCreationFailsItAndLeavesNothingRegistered)
{
    control("bus-info-fails", 1);
    const std::string expected = "error:Could not create plugin instance: \"Vst3PluginInstance::getBus(...)\" "
                                 "returned error code: 4 (kInternalError)";
    // As a test runs a request on the main thread, and as the host's main loop runs one handed to it.
    for (const bool handedOver : {false, true}) {
        SCOPED_TRACE(handedOver);
        // Each pass uses its own id, so the second does not depend on what the first left under id
        // 1.
        const std::int32_t id = handedOver ? 2 : 1;
        SmartPtr<CreatePluginInstanceRequest> request(new CreatePluginInstanceRequest(
            f.handler.get(), id, 1, pluginsPath().c_str(), classOf(GAIN).c_str(), "", -1, nullptr));
        // Drops the lines of the pass before, so that the "component terminate" found below
        // belongs to this attempt.
        log();
        if (handedOver) {
            request->asyncExec(*f.host);
            // asyncExec only queues the request. The result 1 says that exactly one action was
            // waiting and that it ran here, on the main thread.
            EXPECT_EQ(f.host->runPendingActions(), 1);
        } else {
            EXPECT_NO_THROW(f.run(*request));
        }
        EXPECT_EQ(f.host->getInstance(id), nullptr);
        EXPECT_TRUE(f.host->getInstances().empty());
        ASSERT_FALSE(f.handler->lines.empty());
        // rfind with position 0 matches only at the start of the line, so this is a prefix test;
        // whatever follows the result's name is left open.
        EXPECT_EQ(f.handler->lines.back().rfind(expected, 0), 0u) << f.handler->lines.back();
        // The component was already initialized when the bus query failed, so giving up the
        // creation must still terminate it.
        EXPECT_TRUE(contains(log(), "component terminate"));
    }
    // The library stays usable: the same id is created once the plug-in answers.
    control("bus-info-fails", 0);
    ASSERT_NE(create(GAIN, 1), nullptr);
    EXPECT_EQ(f.host->getInstances().size(), 1u);
}

TEST_F(Vst3InstanceTest, GainPointsApplyFromTheirOffsetsAndTheOutputIsExact)
{
    Vst3PluginInstance* instance = create(GAIN);
    ASSERT_NE(instance, nullptr);
    PluginAudioContext& context = start(*instance);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 64; ++i) {
            // The samples run from 0.25 to about 1.23 and are never zero, so a wrong gain shows at
            // each of them. They are multiples of 1/64 and the gains are powers of two, so the
            // products have no rounding and can be compared for equality.
            context.getInputChannels()[c][i] = 0.25f + static_cast<float>(i) / 64.0f;
        }
    }
    // One block as is (gain 0.5), then points at 0 (0.25) and 32 (1.0).
    *context.getParameterChangeCountPointer() = 0;
    EXPECT_EQ(context.process(64, true, true), 1);
    EXPECT_EQ(context.getOutputChannels()[1][10], context.getInputChannels()[1][10] * 0.5f);
    PluginParameterChangeRecord records[2];
    // Zeroed records address parameter index 0 at offset 0, so only the fields that differ are set
    // below.
    std::memset(records, 0, sizeof records);
    records[0].value = 0.25f;
    records[1].value = 1.0f;
    records[1].offsetAndEcho = 32;
    // The records go into the context's own buffer, and the count set next tells process() how
    // many of them to read.
    std::memcpy(context.getParameterChanges(), records, sizeof records);
    *context.getParameterChangeCountPointer() = 2;
    context.process(64, true, true);
    for (int i = 0; i < 64; ++i) {
        // Sample 31 still has the gain 0.25 and sample 32 already has 1.0: the change falls
        // exactly on the offset, with no ramp.
        const float expected = context.getInputChannels()[0][i] * (i < 32 ? 0.25f : 1.0f);
        ASSERT_EQ(context.getOutputChannels()[0][i], expected) << i;
    }
    // The values reach the controller through the idle pass, not echoed ones.
    instance->idle();
    // The controller is not called from process(). The block's last value, 1.0, is kept and handed
    // over when idle() runs on the main thread.
    EXPECT_TRUE(contains(log(), "controller setParamNormalized 0 1.000000"));
    // A record past the index table is skipped, not read.
    records[0].parameterIndex = 500;
    std::memcpy(context.getParameterChanges(), records, sizeof records[0]);
    *context.getParameterChangeCountPointer() = 1;
    EXPECT_NO_THROW(context.process(64, true, true));
    context.stopProcessing();
}

TEST_F(Vst3InstanceTest, OutputNotesAreValidatedAndEachFaultReportedOnce)
{
    Vst3PluginInstance* instance = create(FAULTY);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getDeviceTypes(), (std::vector<std::uint32_t>{2}));
    PluginAudioContext& context = start(*instance);
    // The plug-in repeats its faulty notes in both blocks. One valid note must come through each
    // time, while the reports counted after the loop must not grow with the second block.
    for (int block = 0; block < 2; ++block) {
        *context.getOutputEventCountPointer() = 0;
        context.process(64, true, true);
        ASSERT_EQ(*context.getOutputEventCountPointer(), 1);
        const PluginEventRecord& note = context.getOutputEvents()[0];
        EXPECT_EQ(note.type, static_cast<std::uint16_t>(PluginEventType::NoteOn));
        EXPECT_EQ(note.sampleOffset, 3);
        EXPECT_EQ(note.note.key, 60);
        // The plug-in gave 100.0 where VST 3 wants 0 to 1. The host takes it for a velocity on the
        // 0 to 127 scale and passes on about 0.787. The note with pitch 128, one above the highest
        // key, is dropped instead.
        EXPECT_FLOAT_EQ(note.note.value, 100.0f / 127.0f);
    }
    context.stopProcessing();
    // Reports made during process() do not reach the handler at once. The pending actions, the
    // idle pass and the flush have to run before the counts below mean anything.
    f.host->runPendingActions();
    instance->idle();
    instance->flushNotifications();
    EXPECT_EQ(f.handler->count("the plugin produced an output note on event with an invalid pitch: 128"), 1u);
    EXPECT_EQ(f.handler->count("invalid velocity: 100.0, the velocity must be between 0 and 1"), 1u);
}

TEST_F(Vst3InstanceTest, PluginFaultsAreReportedAndContained)
{
    // One fault per case. An empty report means that no message is checked, and parameters is the
    // count the instance must show after the host has dealt with the fault.
    struct Case {
        const char* fault;
        std::string report;
        int parameters;
    };
    const Case cases[] = {
        {"negative-bus-channels", "Invalid audio input bus [Input] with channel count: -2", 1},
        {"duplicate-ids",
         "Multiple definitions of parameters with the same parameter id were found for the following parameter ids: 7",
         5},
        {"cc-on-automatable", "Listed an automatable parameter as a MIDI parameter: ParamID = 0 index = 0", 1},
        {"parameter-count", "", 65535},
        {"bad-normalized", "IEditController::getParamNormalized(0) returned 1.5 which is not normalized", 1},
    };
    int id = 1;
    for (const Case& c : cases) {
        // Without this the faults of earlier cases would stay switched on and add up.
        control("reset", 0);
        // The case expecting 65535 parameters asks the plug-in for 70000. The host cuts the list
        // at 65535, the largest unsigned 16-bit number. The other faults are simply switched on
        // with 1.
        control(c.fault, c.parameters == 65535 ? 70000 : 1);
        Vst3PluginInstance* instance = create(GAIN, id++);
        ASSERT_NE(instance, nullptr) << c.fault;
        EXPECT_EQ(instance->getParameterCount(), c.parameters) << c.fault;
        if (!c.report.empty()) {
            EXPECT_EQ(f.handler->count(c.report), 1u) << c.fault;
        }
        if (std::string(c.fault) == "negative-bus-channels") {
            // The count of -2 is reported and then replaced by 0, so that later code never sees a
            // negative channel count.
            EXPECT_EQ(instance->getIOState()->getInputBuses()[0]->getChannelCount(), 0);
        }
        if (std::string(c.fault) == "bad-normalized") {
            // The plug-in's 1.5 is limited to the top of the normalized range.
            EXPECT_EQ(instance->getParameterNormalizedValue(0, 0), 1.0);
        }
        f.host->destroyPluginInstance(*instance);
    }
    // The vendor without MIDI mapping maps nothing, so nothing is reported.
    control("reset", 0);
    control("cc-on-automatable", 1);
    control("vendor", 1);
    // The loop above has already produced one such report, so the check compares with this count
    // and not with zero.
    const std::size_t before = f.handler->count("Listed an automatable parameter");
    ASSERT_NE(create(GAIN, 50), nullptr);
    EXPECT_EQ(f.handler->count("Listed an automatable parameter"), before);
}

TEST_F(Vst3InstanceTest, PresetsRoundTripAndAFailedSaveKeepsTheEarlierFile)
{
    Vst3PluginInstance* first = create(SPLIT_GAIN, 1);
    ASSERT_NE(first, nullptr);
    PluginAudioContext& context = start(*first);
    PluginParameterChangeRecord record;
    std::memset(&record, 0, sizeof record);
    // 0.75 differs from the starting gain of 0.5, so finding it after the load proves that it came
    // through the file. It is set by way of a processed block, since that is how a parameter
    // change reaches the component.
    record.value = 0.75f;
    std::memcpy(context.getParameterChanges(), &record, sizeof record);
    *context.getParameterChangeCountPointer() = 1;
    context.process(64, true, true);
    context.stopProcessing();
    const std::string path = dir.path() + "/gain.vstpreset";
    first->savePreset(String(path.c_str()));
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().string(), path); // nothing beside it

    Vst3PluginInstance* second = create(SPLIT_GAIN, 2);
    ASSERT_NE(second, nullptr);
    // Clears the creation lines, which already hold a setComponentState, so that those found below
    // come from loadPreset.
    log();
    second->loadPreset(String(path.c_str()));
    const auto lines = log();
    EXPECT_TRUE(contains(lines, "component setState 0.750000"));
    // Loading must reach both halves of the plug-in. A separate controller would otherwise still
    // show the old gain.
    EXPECT_TRUE(contains(lines, "controller setComponentState 0.750000"));

    // Another class's preset is refused; a save that cannot open leaves nothing.
    Vst3PluginInstance* other = create(GAIN, 3);
    // FAIL() is reached only when nothing was thrown. An exception of another type passes the
    // catch and fails the test as well.
    try {
        other->loadPreset(String(path.c_str()));
        FAIL();
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Error loading VST3 preset: " + path);
    }
    // ... except from the one maker whose plug-ins report failure wrongly: a line, no error.
    control("vendor", 2);
    // The switch is set before the creation, so that this instance already carries the other
    // vendor. The refusal is the same as before, but it ends as a line on stderr and not as an
    // exception.
    Vst3PluginInstance* misreporting = create(GAIN, 4);
    ASSERT_NE(misreporting, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(misreporting->loadPreset(String(path.c_str())));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Could not load preset for Waves plug-in - ignoring as they incorrectly report this: " + path),
              std::string::npos);
    control("vendor", 0);
    // The directory "none" does not exist, so the file cannot be opened. The check stops before
    // the errno value, which is not part of what is tested.
    const std::string missing = dir.path() + "/none/x.vstpreset";
    try {
        other->savePreset(String(missing.c_str()));
        FAIL();
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString().rfind("Could not open " + missing + " for writing: errno = ", 0), 0u);
    }
    // A save the plug-in refuses leaves the earlier preset whole and nothing beside it.
    const auto kept = std::filesystem::file_size(path);
    control("state-fails", 1);
    try {
        // Saves onto the existing preset on purpose. The plug-in's refusal must show before the
        // old file is touched, hence the comparison of its size afterwards.
        second->savePreset(String(path.c_str()));
        FAIL();
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Error saving VST3 preset: " + path);
    }
    control("state-fails", 0);
    EXPECT_EQ(std::filesystem::file_size(path), kept);
    // Counts the directory's entries. One means that only the preset is there and no half-written
    // file was left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
    // A truncated file is bounded by its size.
    std::vector<char> bytes((std::istreambuf_iterator<char>(std::ifstream(path, std::ios::binary).rdbuf())),
                            std::istreambuf_iterator<char>());
    // Writes the file again without its last 12 bytes. The stream is a temporary, so it is flushed
    // and closed at the end of the statement, before loadPreset opens the file.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 12));
    EXPECT_THROW(second->loadPreset(String(path.c_str())), base::core::IOException);
    // A container path goes nowhere without the interface.
    EXPECT_THROW(second->loadPreset(String((path + "x\nname").c_str())), base::core::IOException);
}

TEST_F(Vst3InstanceTest, AStateSeekPastThirtyTwoBitsIsRefusedAndPutsNothingIntoThePreset)
{
    Vst3PluginInstance* instance = create(GAIN);
    ASSERT_NE(instance, nullptr);
    const std::string path = dir.path() + "/far.vstpreset";
    // 1 TiB, 3 GiB and 2^31 (one past the last position): the seek is refused, the byte lands at the start.
    for (int gib : {1024, 3, 2}) {
        control("state-seek-gib", gib);
        log();
        instance->savePreset(String(path.c_str()));
        // The 2 is the seek's result, kInvalidArgument, and the 0 is kResultOk from the write that
        // followed. The stream must stay usable after a refused seek.
        EXPECT_TRUE(contains(log(), "getState seek 2 at -1 write 0")) << gib;
        // Had the position been accepted, the file would have been filled up to it. A size below
        // 200 bytes shows that it was not.
        EXPECT_LT(std::filesystem::file_size(path), 200u) << gib;
    }
}

TEST_F(Vst3InstanceTest, ARawPresetIsReadOnlyToThePluginEvenWhenEmpty)
{
    Vst3PluginInstance* instance = create(GAIN);
    ASSERT_NE(instance, nullptr);
    // Makes the plug-in try to write into the stream it is given to read its state from.
    control("probe-state-write", 1);
    const std::string empty = dir.path() + "/empty.state";
    const std::string gain = dir.path() + "/gain.state";
    std::ofstream(empty, std::ios::binary).flush();
    const double value = 0.25;
    // This plug-in's state is a single double, so these eight bytes, without any preset header,
    // are a complete raw state.
    std::ofstream(gain, std::ios::binary).write(reinterpret_cast<const char*>(&value), sizeof value);
    log();
    // An empty file is still offered to the plug-in, as the logged write attempt below shows. The
    // load fails because there is no value to read.
    EXPECT_THROW(instance->loadPreset(String(empty.c_str())), base::core::IOException);
    // The write is answered with 1, kResultFalse, and 0 bytes written.
    EXPECT_TRUE(contains(log(), "setState write 1 0"));
    instance->loadPreset(String(gain.c_str()));
    const auto lines = log();
    EXPECT_TRUE(contains(lines, "setState write 1 0"));
    EXPECT_TRUE(contains(lines, "component setState 0.250000"));
}

TEST_F(Vst3InstanceTest, HostContextCarriesEditsRestartsAndRefusesBadCalls)
{
    Vst3PluginInstance* instance = create(GAIN);
    ASSERT_NE(instance, nullptr);
    void* face = nullptr;
    IComponent* component = instance->getComponent();
    (void)component;
    // The controller's handler is the host context.
    IEditController* controller = instance->getController();
    ASSERT_NE(controller, nullptr);
    // Reach the handler through the host application face the plug-in got.
    Vst3Host* host = new Vst3Host(instance);
    EXPECT_EQ(host->queryInterface(IAttributeList::iid.bytes, &face), kResultOk);
    // The attribute list has an address of its own within the host object. The pointer may
    // therefore be used only as the interface that was asked for, and never cast from void*
    // straight to Vst3Host.
    EXPECT_NE(face, static_cast<void*>(host));
    // A successful queryInterface adds a reference, which is given back through the same pointer.
    static_cast<IAttributeList*>(face)->release();
    EXPECT_EQ(host->queryInterface(ITransportControl::iid.bytes, &face), kNoInterface);
    void* message = nullptr;
    TUID messageId;
    std::memcpy(messageId, IMessage::iid.bytes, 16);
    TUID unknownId;
    std::memcpy(unknownId, FUnknown::iid.bytes, 16);
    // The class id and the interface id must both name the message. Asking for a message as plain
    // FUnknown is refused.
    EXPECT_EQ(host->createInstance(messageId, unknownId, &message), kResultFalse);
    EXPECT_EQ(host->createInstance(messageId, messageId, &message), kResultOk);
    static_cast<IMessage*>(message)->release();

    instance->enableNotifications();
    // The value is out of range, yet the call returns kResultOk: the plug-in's mistake is reported
    // to the handler, not to the plug-in.
    EXPECT_EQ(host->performEdit(0, 1.5), kResultOk);
    instance->flushNotifications();
    EXPECT_EQ(f.handler->count("IComponentHandler::performEdit() was called with an invalid value: 1.5 the value "
                               "must be normalized, [0..1]"),
              1u);
    EXPECT_EQ(host->beginEdit(99), kInvalidArgument);
    // The flag is accepted but leaves nothing to be done, in contrast to kReloadComponent below,
    // which marks a pending change.
    EXPECT_EQ(host->restartComponent(kNoteExpressionChanged), kResultOk);
    EXPECT_FALSE(instance->hasPendingChanges());
    EXPECT_EQ(host->restartComponent(kReloadComponent), kResultOk);
    EXPECT_TRUE(instance->hasPendingChanges());
    // The order is left, top, right, bottom, so this view would be 9 wide and 200 high.
    ViewRect small{0, 0, 9, 200};
    EXPECT_EQ(host->resizeView(instance->getEditorView(), &small), kInvalidArgument);
    // A plug-in may hold the context longer than the instance lives. After detach() the object
    // must still answer calls without reaching the instance: a restart gives kResultFalse and an
    // edit is accepted without effect on the result.
    host->detach();
    EXPECT_EQ(host->restartComponent(kIoChanged), kResultFalse);
    EXPECT_EQ(host->performEdit(0, 0.5), kResultOk);
    host->release();
}

TEST_F(Vst3InstanceTest, ViewIsTheUnnamedOneAndBadSizesAreRefused)
{
    Vst3PluginInstance* instance = create(GAIN);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->hasEditor()); // createView("editor") is null, createView(null) is not
    std::int32_t width = 0;
    std::int32_t height = 0;
    EXPECT_TRUE(instance->getPluginSize(width, height));
    EXPECT_EQ(width, 400);
    std::int32_t w = 900;
    std::int32_t h = 900;
    // Both arguments are read and written: the wanted 900 by 900 goes in and the size the view
    // really has, 400 by 300, comes out.
    instance->adjustEditorSize(w, h); // cannot resize: its own size
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    // From here on the plug-in gives a size that getPluginSize must refuse.
    control("view-size", 1);
    EXPECT_FALSE(instance->getPluginSize(width, height));
    log();
    // The view was created but never attached to a window, so it must be let go without the
    // removed() call that belongs to attached().
    instance->closeGUI();
    EXPECT_FALSE(contains(log(), "view removed"));
    EXPECT_EQ(instance->getEditorView(), nullptr);
    // That the plug-in has an editor stays known after the view is gone, so it can be opened
    // again.
    EXPECT_TRUE(instance->hasEditor());
}

TEST_F(Vst3InstanceTest, SineIsAnInstrumentWithATail)
{
    Vst3PluginInstance* instance = create(SINE);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getDeviceTypes(), (std::vector<std::uint32_t>{1}));
    PluginAudioContext& context = start(*instance);
    PluginEventRecord note;
    std::memset(&note, 0, sizeof note);
    note.type = static_cast<std::uint16_t>(PluginEventType::NoteOn);
    // In VST 3, -1 stands for a note without an id of its own.
    note.note.noteId = -1;
    // Key 69 is the A of 440 Hz in standard tuning, about 109 samples a period at 48 kHz. A block
    // of 64 covers more than half a period, enough for a crest to show up in the peak check.
    note.note.key = 69;
    note.note.value = 1.0f;
    std::memcpy(context.getInputEvents(), &note, sizeof note);
    *context.getInputEventCountPointer() = 1;
    context.process(64, true, true);
    *context.getInputEventCountPointer() = 0;
    float peak = 0;
    for (int i = 0; i < 64; ++i) {
        peak = std::max(peak, std::fabs(context.getOutputChannels()[0][i]));
    }
    EXPECT_GT(peak, 0.1f);
    // A tail of 1000 samples: 2 while it lasts, then 0.
    int blocks = 0;
    // The second argument is false only here. The instance then runs on for its tail alone, and
    // the result tells when that is over.
    while (context.process(64, false, true) == 2) {
        ++blocks;
    }
    // 1000 / 64 is 15 in whole numbers: fifteen blocks make 960 samples, and the sixteenth would
    // pass 1000 and returns 0.
    EXPECT_EQ(blocks, 1000 / 64);
    context.stopProcessing();
}

TEST_F(Vst3InstanceTest, BusesAreArrangedAndActivatedAsRequested)
{
    // The logged arrangements are speaker masks in hexadecimal: 3 is left and right, and 80000 is
    // the single mono speaker.
    control("three-inputs", 1);
    Vst3PluginInstance* instance = create(GAIN);
    ASSERT_NE(instance, nullptr);
    // 5.1 becomes stereo, mono stays mono.
    EXPECT_TRUE(contains(log(), "setBusArrangements 3,3,80000 | 3"));
    instance->setAudioInputBusActiveState(2, true);
    // The numbers are media type 0 for audio, direction 0 for input, bus index 2 and state 1 for
    // active.
    EXPECT_EQ(log(), (std::vector<std::string>{"activateBus 0 0 2 1"}));
    EXPECT_THROW(instance->setAudioInputBusActiveState(64, true), std::out_of_range);
    log();
    // Input 0 always, then from the last down: 2 active as asked, 1 inactive.
    instance->reactivate();
    const auto lines = log();
    // Skips the first two lines, which come before the activations, and takes the next three, one
    // for each input bus.
    const std::vector<std::string> activation(lines.begin() + 2, lines.begin() + 5);
    EXPECT_EQ(activation, (std::vector<std::string>{"activateBus 0 0 0 1", "activateBus 0 0 2 1", "activateBus 0 0 1 0"}));
    // The track's index is passed from 1.
    instance->updateTrackInfo(String("Drums"), 0xFF0000, 0, String("uid"));
    EXPECT_EQ(log(), (std::vector<std::string>{"channel context Drums 5 1"}));
}

TEST_F(Vst3InstanceTest, ProgramsComeFromTheRootUnitsListAndReachThePluginAtTheNextBlock)
{
    control("programs", 1);
    Vst3PluginInstance* instance = create(GAIN);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getParameterCount(), 1); // the program parameter is not listed
    EXPECT_EQ(instance->getProgramCount(), 4);
    String name;
    instance->getProgramName(name, 1);
    EXPECT_EQ(name.toStdString(), "Preset 1");
    instance->getProgramName(name, 2);
    EXPECT_EQ(name.toStdString(), "Program 3");
    PluginAudioContext& context = start(*instance);
    // Makes the plug-in log each parameter queue it receives: the parameter id, the number of
    // points, and the offset and value of the last point.
    control("log-points", 1);
    instance->setCurrentProgram(7); // beyond the count: nothing
    instance->setCurrentProgram(2);
    // Emptied after the program was chosen, so that the queue line below can only come from the
    // block itself.
    log();
    *context.getParameterChangeCountPointer() = 0;
    context.process(64, true, true);
    EXPECT_EQ(log(), (std::vector<std::string>{"queue 1 1 0 0.500000"}));
    // Twenty changes of one parameter: sixteen points, a repeated offset keeps the later value.
    PluginParameterChangeRecord records[20];
    std::memset(records, 0, sizeof records);
    // Records 0 and 1 share offset 0 and make one point with the later value. Records 2 to 16 add
    // fifteen more, which fills the sixteen. The last point is record 16 at offset 16 with 16 / 32
    // = 0.5, and records 17 to 19 are dropped.
    for (int r = 0; r < 20; ++r) {
        records[r].value = static_cast<float>(r) / 32.0f;
        records[r].offsetAndEcho = static_cast<std::uint16_t>(r == 1 ? 0 : r);
    }
    std::memcpy(context.getParameterChanges(), records, sizeof records);
    *context.getParameterChangeCountPointer() = 20;
    context.process(64, true, true);
    EXPECT_EQ(log(), (std::vector<std::string>{"queue 0 16 16 0.500000"}));
    context.stopProcessing();
}

TEST_F(Vst3InstanceTest, OurOwnInterfacesHearTheDeviceTheMappingAndTheHostState)
{
    control("own-interfaces", 1);
    // Before the host knows its device (kind 9) nothing is told.
    Vst3PluginInstance* unknown = create(GAIN, 1);
    ASSERT_NE(unknown, nullptr);
    for (const auto& line : log()) {
        // A prefix test turned round: rfind with position 0 gives npos when the line does not
        // begin with these words.
        EXPECT_EQ(line.rfind("audio device", 0), std::string::npos) << line;
    }
    // The device is set between the two creations, so the second instance learns of it while it is
    // being created. The host's number 8 reaches the plug-in as 3.
    f.host->setAudioDevice(8, String("jack"), String("system"));
    Vst3PluginInstance* instance = create(GAIN, 2);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(contains(log(), "audio device 3 jack 0 system"));
    instance->updateHardwareChannelMapping(4, 5);
    EXPECT_EQ(log(), (std::vector<std::string>{"channel mapping 4 5 2 -1 2"}));
    PluginAudioContext& context = start(*instance);
    // A reference into the context, so the assignments below change directly what the next
    // process() reads.
    PluginTransportInfo& transport = *context.getTransport();
    // As a signed 16-bit number this is -32768, the mark for no value. The plug-in then hears the
    // second value, 12. Once the first is 3, it hears that one instead.
    transport.firstExtensionValue = static_cast<std::int16_t>(0x8000); // not valid
    transport.secondExtensionValue = 12;
    // Bit 8 of the flags is the one the plug-in hears as its first host flag.
    transport.flags = 1u << 8;
    log();
    context.process(64, true, true);
    EXPECT_EQ(log(), (std::vector<std::string>{"host value 0 12", "first host flag 1"}));
    transport.firstExtensionValue = 3;
    context.process(64, true, true); // the flags unchanged are not sent again
    EXPECT_EQ(log(), (std::vector<std::string>{"host value 1 3"}));
    context.stopProcessing();
    std::memset(&transport, 0, sizeof transport);
}

TEST_F(Vst3InstanceTest, NanOutputIsNeitherPassedOnNorTrusted)
{
    control("nan-output", 1);
    Vst3PluginInstance* instance = create(FAULTY);
    ASSERT_NE(instance, nullptr);
    PluginAudioContext& context = start(*instance);
    *context.getOutputEventCountPointer() = 0;
    context.process(64, true, true);
    context.stopProcessing();
    ASSERT_EQ(*context.getOutputEventCountPointer(), 5);
    const PluginEventRecord* out = context.getOutputEvents();
    EXPECT_EQ(out[1].note.key, 61);
    // A NaN fails every ordinary comparison, so a test for "below 0 or above 1" alone would let it
    // through. It has to be caught separately and becomes 0.
    EXPECT_EQ(out[1].note.value, 0.0f); // NaN velocity
    EXPECT_EQ(out[2].type, static_cast<std::uint16_t>(PluginEventType::NoteExpression));
    EXPECT_EQ(out[2].note.expressionKind, static_cast<std::uint8_t>(NoteExpressionKind::Pressure));
    EXPECT_EQ(out[2].note.value, 0.0f); // NaN pressure
    // Only the tuning of the started note, with a real value and a known type, passes.
    EXPECT_EQ(out[3].note.expressionKind, static_cast<std::uint8_t>(NoteExpressionKind::Tuning));
    EXPECT_EQ(out[3].note.key, 61);
    EXPECT_FLOAT_EQ(out[3].note.value, 60.0f);
    EXPECT_EQ(out[4].type, static_cast<std::uint16_t>(PluginEventType::MidiMessage));
    // 0xE2 is a pitch bend on the third MIDI channel. Its data bytes give 64 * 128 + 0 = 8192, the
    // centre position, so no bend at all.
    EXPECT_EQ(out[4].midi.status, 0xE2);
    EXPECT_EQ(out[4].midi.data1, 0);
    EXPECT_EQ(out[4].midi.data2, 64);
    instance->flushNotifications();
    EXPECT_EQ(f.handler->count("invalid pressure: nan"), 1u);
}

TEST_F(Vst3InstanceTest, AudioThreadCallsOfTheHandlerAreReportedAndStillCarriedOut)
{
    Vst3PluginInstance* instance = create(GAIN);
    ASSERT_NE(instance, nullptr);
    PluginAudioContext& context = start(*instance);
    control("perform-edit-on-audio", 1);
    std::thread audio([&] {
        for (int block = 0; block < 3; ++block) {
            // Only the first block asks for a restart as well, which is why its report is expected
            // exactly once. The switch is set on the audio thread just before the call, so it
            // cannot change in the middle of a block.
            control("restart-flags", block == 0 ? kParamValuesChanged : 0);
            context.process(64, true, true);
        }
    });
    // After the join nothing runs in process() any more, so the main thread may change the
    // switches and drain the queues.
    audio.join();
    control("perform-edit-on-audio", 0);
    // What the audio thread asked for was only stored. These three calls carry it out on the main
    // thread and send the results to the handler.
    f.host->runPendingActions();
    instance->idle();
    instance->flushNotifications();
    EXPECT_GE(f.handler->count("IComponentHandler::performEdit(0, 0.25 was called on the AudioThread"), 1u);
    EXPECT_EQ(f.handler->count("IComponentHandler::restartComponent() cannot be called from the audio thread"), 1u);
    // The edit reached the main thread; the restart's value change makes it one of all values.
    EXPECT_GE(f.handler->count("UpdateAllParameterNotification"), 1u);
    context.stopProcessing();
}

TEST_F(Vst3InstanceTest, ValuesCrossFromTheAudioThreadToTheControllerWhileBothRun)
{
    Vst3PluginInstance* instance = create(GAIN);
    ASSERT_NE(instance, nullptr);
    PluginAudioContext& context = start(*instance);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        // The value runs from 0 to 0.99 again and again. The last block is number 1999, so the
        // value that must remain is 99 / 100.
        for (int block = 0; block < 2000; ++block) {
            PluginParameterChangeRecord record;
            std::memset(&record, 0, sizeof record);
            record.value = static_cast<float>(block % 100) / 100.0f;
            std::memcpy(context.getParameterChanges(), &record, sizeof record);
            *context.getParameterChangeCountPointer() = 1;
            context.process(64, true, true);
        }
        done = true;
    });
    // Reads values on the main thread while the other thread keeps producing them, which is the
    // overlap under test. How often it runs does not matter.
    while (!done) {
        instance->idle();
    }
    // The main thread calls process() itself below, so the audio thread must have ended: a context
    // is processed by one thread at a time.
    audio.join();
    // A value set while the main thread still held the last publication waits
    // for the producer's next block: run one without changes, then drain.
    instance->idle();
    *context.getParameterChangeCountPointer() = 0;
    context.process(64, true, true);
    instance->idle();
    // The value crossed as a float. 0.99f widened to double is not the double 0.99, so the
    // expected value takes the same way.
    EXPECT_DOUBLE_EQ(instance->getParameterNormalizedValue(0, 0), static_cast<double>(0.99f));
    context.stopProcessing();
}

TEST_F(Vst3InstanceTest, ProcessingAllocatesNothing)
{
    Vst3PluginInstance* instance = create(GAIN);
    ASSERT_NE(instance, nullptr);
    PluginAudioContext& context = start(*instance);
    PluginParameterChangeRecord records[64];
    std::memset(records, 0, sizeof records);
    // One point at each of the 64 samples, far more than the host passes on, so the limiting of
    // points is exercised too.
    for (int r = 0; r < 64; ++r) {
        records[r].value = static_cast<float>(r) / 64.0f;
        records[r].offsetAndEcho = static_cast<std::uint16_t>(r);
    }
    PluginEventRecord notes[128];
    std::memset(notes, 0, sizeof notes);
    // Each pair of records is a note on and a note off for the same key at the same sample:
    // records 6 and 7 are both key 3 at offset 3.
    for (int n = 0; n < 128; ++n) {
        notes[n].type = static_cast<std::uint16_t>(n % 2 == 0 ? PluginEventType::NoteOn : PluginEventType::NoteOff);
        notes[n].sampleOffset = static_cast<std::uint16_t>(n / 2);
        notes[n].note.noteId = -1;
        notes[n].note.key = static_cast<std::int16_t>(n / 2);
        notes[n].note.value = 0.5f;
    }
    auto block = [&] {
        std::memcpy(context.getParameterChanges(), records, sizeof records);
        *context.getParameterChangeCountPointer() = 64;
        std::memcpy(context.getInputEvents(), notes, sizeof notes);
        *context.getInputEventCountPointer() = 128;
        context.process(64, true, true);
    };
    block(); // the pool and the plug-in settle
    // Counted only after the first block, so that memory taken once at the start is not held
    // against the following 10000.
    const long before = allocationCount();
    for (int i = 0; i < 10000; ++i) {
        block();
    }
    EXPECT_EQ(allocationCount() - before, 0);
    context.stopProcessing();
}

TEST_F(Vst3InstanceTest, EditorIsAttachedByItsX11WindowAndResizedOnRequest)
{
    // Stands in for a real window. It keeps only the content size it is given and ignores the
    // other requests, so no display is needed; the native handle is just a number.
    struct Window : PluginWindow {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int64_t getNativeHandle() const override { return 4242; }
        double getScaleFactor() const override { return 1.0; }
        bool isReady() const override { return true; }
        void storeSize(std::int32_t, std::int32_t) override {}
        void setContentSize(std::int32_t w, std::int32_t h) override { width = w, height = h; }
        void setPosition(std::int32_t, std::int32_t) override {}
        void setTitle(const String&) override {}
        void show() override {}
        void hide() override {}
        void postKey(const PluginKeyMessage&) override {}
    };
    Window* window = nullptr;
    f.host->setWindowFactory([&window](PluginHost&, PluginInstance&, std::int64_t, std::int32_t, std::int32_t,
                                       std::int32_t, std::int32_t) {
        auto made = std::make_unique<Window>();
        // The host owns the window. This plain pointer lets the test look at it and must not be
        // used after the close request below.
        window = made.get();
        return std::unique_ptr<PluginWindow>(std::move(made));
    });
    Vst3PluginInstance* instance = create(GAIN);
    ASSERT_NE(instance, nullptr);
    log();
    // The 1 is the instance id that create() uses by default, and so is the one in the close
    // request.
    SmartPtr<OpenGUIRequest> open(new OpenGUIRequest(f.handler.get(), 1, OpenGUIPlacement()));
    f.run(*open);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(contains(log(), "view attached X11EmbedWindowID"));
    // Shift, control and alt of the window become shift, command and alternate.
    EXPECT_TRUE(instance->onKeyDown(u'a', 0, 1 | 2 | 8));
    EXPECT_TRUE(contains(log(), "view key down 7"));
    ViewRect size{0, 0, 500, 200};
    // On the main thread the resize is done within the call: window and view both have the new
    // size when it returns.
    EXPECT_EQ(instance->getHostContext()->resizeView(instance->getEditorView(), &size), kResultOk);
    EXPECT_EQ(window->width, 500);
    EXPECT_EQ(window->height, 200);
    EXPECT_TRUE(contains(log(), "view size 500x200"));
    // From another thread the resize waits for the main thread.
    size.right = 600;
    // The call must return without waiting for the main thread, which is itself waiting in join().
    // The window's width therefore stays 500 until the pending actions run.
    std::thread other([&] { instance->getHostContext()->resizeView(instance->getEditorView(), &size); });
    other.join();
    EXPECT_EQ(window->width, 500);
    f.host->runPendingActions();
    EXPECT_EQ(window->width, 600);
    SmartPtr<CloseGUIRequest> close(new CloseGUIRequest(f.handler.get(), 1));
    f.run(*close);
    EXPECT_TRUE(contains(log(), "view removed"));
}

TEST_F(Vst3InstanceTest, ParameterMenusCarryTheEnginesItemsAndGiveUpWithoutAnAnswer)
{
    Vst3PluginInstance* instance = create(GAIN);
    ASSERT_NE(instance, nullptr);
    instance->setContextMenuTimeoutMillis(100);
    // The call blocks until the engine answers or the time is over. The result is then an empty
    // menu and not null, so the caller can use and release it in the same way.
    IContextMenu* empty = instance->createParameterContextMenu(0); // nobody answers
    EXPECT_EQ(empty->getItemCount(), 0);
    empty->release();
    // A late answer does not reach the next request.
    SmartPtr<ContextMenuInfo> late(new ContextMenuInfo());
    late->getItems().push_back(new TitleContextMenuItemInfo(String("Late")));
    // No request is waiting now, so this answer has to be dropped. If it were kept, "Late" would
    // appear in the next menu.
    f.host->setCreatedContextMenu(late.get());

    // Much longer than the 50 ms the answer takes, so that a slow machine does not give up too
    // early.
    instance->setContextMenuTimeoutMillis(5000);
    SmartPtr<ContextMenuInfo> items(new ContextMenuInfo());
    items->getItems().push_back(new ActionContextMenuItemInfo(String("Automate"), false, 11));
    items->getItems().push_back(new SeparatorContextMenuItemInfo());
    items->getItems().push_back(new TitleContextMenuItemInfo(String("Gain")));
    // The main thread is blocked while it asks for the menu, so the answer has to come from
    // another thread. The pause lets the request begin first, since an answer without a waiting
    // request is dropped.
    std::thread engine([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        f.host->setCreatedContextMenu(items.get());
    });
    IContextMenu* menu = instance->createParameterContextMenu(0);
    engine.join();
    ASSERT_EQ(menu->getItemCount(), 3);
    ContextMenuItem item;
    IContextMenuTarget* target = nullptr;
    menu->getItem(0, item, &target);
    // The false given to the "Automate" item means not enabled and arrives as the disabled flag;
    // its number 11 becomes the tag.
    EXPECT_EQ(item.flags, kIsDisabled);
    EXPECT_EQ(item.tag, 11);
    EXPECT_NE(target, nullptr);
    menu->getItem(2, item, &target);
    EXPECT_EQ(std::u16string(item.name), u"Gain");
    // A title can be read but not chosen, so it comes with the separator flag and without a
    // target.
    EXPECT_EQ(item.flags, kIsSeparator);
    EXPECT_EQ(target, nullptr);
    // Three items have the indexes 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(menu->getItem(3, item, &target), kInvalidArgument);
    menu->release();
    // No parameter 99 exists. The plug-in still gets a menu that it can query and release, only
    // without items.
    IContextMenu* unlisted = instance->createParameterContextMenu(99);
    EXPECT_EQ(unlisted->getItemCount(), 0);
    unlisted->release();
}

} // namespace
} // namespace plugintest
