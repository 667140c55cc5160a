/*
 * Finds the plug-ins under a path, exercises them one after another through a host proxy and
 * reports which passed, failed or misbehaved. runSelfTest collects the items first, then runs
 * testItem for each on a separate thread while the calling thread serves the host's message loop;
 * that loop is told to quit after the last item. Inside testItem another thread renders audio
 * while the first opens the editor, saves a preset and switches programs. Answers come back
 * through one TestReplyHandler shared by the items, and outcomes gather in one TestResults, which
 * is printed and saved once the run thread has been joined.
 */
#include "pluginhost/SelfTest.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <condition_variable>
#include <thread>
#include <typeinfo>

#include <cxxabi.h>

#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "plugin/LocalPluginHostProxy.h"
#include "plugin/PluginApi.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginEventRecords.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginHostNotifications.h"
#include "plugin/PluginHostReplies.h"
#include "plugin/PluginInstanceState.h"
#include "plugin/RemotePluginHostProxy.h"
#include "pluginhost/PluginHostMain.h"

namespace pluginhost {

using base::core::Exception;
using base::core::IOException;
using base::core::LocalFileSystem;
using base::core::OutputStream;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using base::core::System;

namespace {

constexpr std::int32_t TEST_SAMPLE_RATE = 44100;
constexpr std::int32_t TEST_BLOCK_SIZE = 256;

void say(const String& line)
{
    System::out()->println(line);
}

String joined(const char* prefix, const String& text)
{
    StringBuilder b(prefix);
    b << text;
    return b.toString();
}

void nameThisThread(const char* name)
{
    ::pthread_setname_np(::pthread_self(), name);
}

// Hears of dead host processes; the proxy has already failed what was pending.
class TestRemotePluginHostProxyManager : public plugin::RemotePluginHostProxyManager {
public:
    // Records no result itself: the item fails when waitForReply throws the error answer given to
    // its pending request.
    void proxyDied(plugin::RemotePluginHostProxy&, const String& message, bool onMainThread) override
    {
        StringBuilder line("Remote plugin process died ");
        line << (onMainThread ? "on main thread" : "on a different thread to the main thread") << ": " << message;
        System::err()->println(line.toString());
    }
};

// One answer at a time, taken by the test thread's wait.
class TestReplyHandler : public plugin::PluginHostAsyncReplyHandler {
public:
    void detach() override {}
    // The handler has room for one answer. A second one arriving before waitForReply has taken the
    // first replaces it, so a request that uses this handler must be waited for before the next is
    // sent.
    void handleReply(plugin::PluginHostReply* reply) override
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
        failed = false;
        stored = reply;
        changed.notify_all();
    }
    // An error counts as an answer too: it sets done, so the waiting thread wakes and throws
    // rather than staying blocked.
    void handleError(const String& message) override
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
        failed = true;
        error = message;
        stored = nullptr;
        changed.notify_all();
    }
    // Throws PluginException with an error answer's text.
    SmartPtr<plugin::PluginHostReply> waitForReply()
    {
        say(String("Waiting for reply..."));
        SmartPtr<plugin::PluginHostReply> reply;
        {
            std::unique_lock<std::mutex> guard(lock);
            // The predicate covers an answer that came before the wait began as well as spurious
            // wake-ups. Clearing done afterwards makes the handler ready for the next request. The
            // wait has no time limit.
            changed.wait(guard, [this] { return done; });
            done = false;
            if (failed) {
                // Cleared before the throw because the handler outlives the failed item and the
                // next one waits on the same object.
                failed = false;
                throw plugin::PluginException(error);
            }
            reply = std::move(stored);
        }
        String type("none");
        if (reply) {
            int status = 0;
            // The demangled name is a malloc'ed buffer that the caller must release with free,
            // which also accepts null. When demangling fails, the raw type name is printed
            // instead.
            char* name = abi::__cxa_demangle(typeid(*reply).name(), nullptr, nullptr, &status);
            type = String(status == 0 && name != nullptr ? name : typeid(*reply).name());
            std::free(name);
        }
        say(joined("Got reply of type ", type));
        return reply;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    SmartPtr<plugin::PluginHostReply> stored;
    bool done = false;
    bool failed = false;
    String error;
};

// Logs each notification; misbehaviour goes to the results.
class TestingNotificationListener : public plugin::PluginHostProxyHandler {
public:
    // Keeps its own copy of the item but only a reference to the results, which must outlive the
    // listener.
    TestingNotificationListener(const PluginTestItem& item, TestResults& results) : item(item), results(results) {}
    void sendReply(plugin::PluginHostRequest&, plugin::PluginHostReply&) override {}
    void sendVoidReply(plugin::PluginHostRequest&) override {}
    void sendErrorReply(plugin::PluginHostRequest&, const String&) override {}
    void shutdown() override {}
    void startAudioThread(std::int32_t) override {}
    void sendNotifications(plugin::PluginNotifications& batch) override
    {
        for (const auto& notification : batch.getNotifications()) {
            say(notification->toString());
            // Only this notification type leaves a trace in the results. It does not fail the
            // item, which can be listed as passed and as misbehaving in the same run.
            if (auto* misbehaving = dynamic_cast<plugin::PluginMisbehavingNotification*>(notification.get())) {
                std::lock_guard<std::mutex> guard(results.lock);
                addPluginError(item, results.misbehaving, misbehaving->getReason());
            }
        }
    }

private:
    PluginTestItem item;
    TestResults& results;
};

// Half a second of silence through the instance on a thread of its own.
struct TestAudioRun {
    SmartPtr<plugin::PluginAudioContext> context;
    bool succeeded = false;
    String error;

    // Runs as the body of the audio thread. It writes succeeded and error without a lock, so
    // testItem may read them only after joining the thread.
    void run()
    {
        nameThisThread("Test audio thread");
        say(String("Running test audio engine"));
        plugin::PluginAudioContext& c = *context;
        const std::int32_t block = c.getBlockSize();
        c.bindToAudioThread(0);
        // The transport is optional, hence the null check here and in the loop. It is filled in
        // before startProcessing, so the plug-in's first block starts at position zero with a
        // tempo and a 4/4 time signature.
        if (plugin::PluginTransportInfo* transport = c.getTransport()) {
            transport->sampleRate = TEST_SAMPLE_RATE;
            transport->tempo = 120.0;
            transport->positionInBeats = 0.0;
            transport->positionInSeconds = 0.0;
            transport->positionInSamples = 0;
            transport->timeSignatureNumerator = 4;
            transport->timeSignatureDenominator = 4;
        }
        // The input buffers are cleared once, ahead of the first block; the loop below does not
        // write to them again.
        for (std::int32_t k = 0; k < c.getInputChannelCount(); ++k) {
            std::fill(c.getInputChannels()[k], c.getInputChannels()[k] + block, 0.0f);
        }
        c.unbindFromAudioThread();
        try {
            c.bindToAudioThread(0);
            c.startProcessing();
            c.setStarted(true);
            c.unbindFromAudioThread();
            // Half a second at 44100 Hz is 22050 samples, and the cast drops the fraction: with
            // blocks of 256, 22050 / 256 = 86.13 gives 86 blocks, or 22016 samples.
            const std::int32_t blocks = static_cast<std::int32_t>(22050.0 / block);
            const double step = block * (1.0 / TEST_SAMPLE_RATE);
            for (std::int32_t i = 0; i < blocks; ++i) {
                c.bindToAudioThread(0);
                c.sortInputEventsIfNeeded();
                c.process(block, true, false);
                c.unbindFromAudioThread();
                // Moves the position on by one block, so with 256 samples the second block starts
                // at sample 256 and at about 0.0058 seconds.
                if (plugin::PluginTransportInfo* transport = c.getTransport()) {
                    transport->positionInSeconds += step;
                    transport->positionInSamples += static_cast<std::uint64_t>(block);
                }
            }
            c.bindToAudioThread(0);
            c.stopProcessing();
            c.setStarted(false);
            c.unbindFromAudioThread();
            succeeded = true;
        } catch (const Exception& e) {
            // IOException and PluginException alike: the base of both.
            error = joined("Error rendering audio: ", e.getMessage());
            // The failure may have come after startProcessing, so a stop is attempted. A second
            // exception is swallowed here: it must not leave the thread function, which would
            // terminate the program, and the first message is the one kept.
            try {
                c.stopProcessing();
            } catch (const Exception&) {
            }
            c.setStarted(false);
        }
    }
};

void printPluginErrors(const PluginErrors& entry, OutputStream& out)
{
    StringBuilder head;
    head << entry.path << ":" << entry.pluginId << ":";
    out.println(head.toString());
    for (const String& error : entry.errors) {
        out.println(joined("        ", error));
    }
}

void sleepMillis(int millis)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(millis));
}

// The preset file of the item's format in the results directory.
String presetPath(std::int32_t api, const String& directory)
{
    String extension;
    try {
        extension = plugin::getPluginApi(api).getPresetFileExtension();
    } catch (const Exception&) {
    }
    // Reached with an empty extension both when the format lookup throws and when the format names
    // none. The file name depends on the format alone, so items of one format save to the same
    // path, for example test-preset.clap-preset.
    if (extension.isEmpty()) {
        extension = String("clap-preset");
    }
    return LocalFileSystem::appendPathComponent(directory, joined("test-preset.", extension));
}

// Takes one item to its verdict. It joins the passed list only if no step threw and the audio
// thread reported success; otherwise an entry goes to the failed list. Failures derived from
// Exception end here, which lets the run go on with the next item.
void testItem(TestProxyProvider& provider, const PluginTestItem& item, const String& directory, TestResults& results,
              TestReplyHandler& replies)
{
    say(String(""));
    say(String(""));
    say(String("--------------------------------------------------------------------"));
    say(String(""));
    say(joined("Testing plugin ", item.path));
    if (!item.pluginId.isEmpty()) {
        say(joined("Plugin id: ", item.pluginId));
    }
    // Out before the plug-in's code runs: a plug-in that ends the process
    // (in process, or the host with it) leaves at least the name of what ran.
    System::out()->flush();
    SmartPtr<plugin::PluginHostProxy> proxy;
    try {
        proxy = provider.createProxy();
    } catch (const Exception& e) {
        addPluginError(item, results.failed, joined("Could not create a plugin host proxy: ", e.getMessage()));
        return;
    }
    // Declared ahead of the thread because the thread's lambda holds just a raw pointer to it; the
    // object has to live until the join.
    std::unique_ptr<TestAudioRun> audio;
    std::thread audioThread;
    try {
        say(String("Creating plug-in instance"));
        SmartPtr<TestingNotificationListener> listener(new TestingNotificationListener(item, results));
        const std::int32_t id = proxy->createPluginInstance(static_cast<std::uint8_t>(item.api), item.path,
                                                            item.pluginId, String(""), &replies, listener.get());
        SmartPtr<plugin::PluginHostReply> reply = replies.waitForReply();
        // The cast gives null for a null reply as well as for a reply of another type. created
        // points into the object held by reply, so reply must stay alive while created is in use,
        // down to the program loop.
        auto* created = dynamic_cast<plugin::CreatePluginInstanceReply*>(reply.get());
        if (created == nullptr) {
            throw plugin::PluginException(String("No plugin instance created"));
        }
        say(String("Successfully created plug-in instance"));
        say(String("CreatePluginInstanceReply"));
        audio = std::make_unique<TestAudioRun>();
        audio->context = proxy->createAudioContext(id, *created->getIOState());
        if (!audio->context) {
            throw plugin::PluginException(String("No audio context for the plugin instance"));
        }
        // Rendering starts before the editor and preset steps, so they meet an instance that may
        // be processing at the same time.
        audioThread = std::thread([run = audio.get()] { run->run(); });
        const bool editor = created->hasEditor();
        if (editor) {
            say(String("Opening plug-in GUI"));
            plugin::OpenGUIRequest::Placement placement;
            placement.windowTitle = String("Test");
            placement.displayWidth = 1024;
            placement.displayHeight = 1024;
            proxy->openGUI(id, placement);
            say(String("Plugin GUI is open"));
            sleepMillis(500);
        }
        sleepMillis(100);
        say(String("Saving preset"));
        String nativePreset;
        // If the path cannot be converted, nativePreset stays empty and the save is still
        // requested with it.
        try {
            nativePreset = LocalFileSystem::toNativePath(presetPath(item.api, directory));
        } catch (const IOException&) {
        }
        proxy->savePreset(id, nativePreset, &replies);
        replies.waitForReply();
        // A creation reply without a state counts as having no programs. setCurrentProgram is
        // given no reply handler, so the loop paces itself with a short sleep instead of waiting
        // for answers.
        const std::size_t programs = created->getState() != nullptr ? created->getState()->getProgramNames().size() : 0;
        for (std::size_t i = 0; i < programs; ++i) {
            sleepMillis(50);
            StringBuilder line("Setting current program number ");
            line << static_cast<int>(i);
            say(line.toString());
            proxy->setCurrentProgram(id, static_cast<std::int32_t>(i));
        }
        // Joining comes before the editor is closed and the instance destroyed, so the audio
        // thread has finished with its context by then. It also makes reading the outcome below
        // free of races.
        audioThread.join();
        if (editor) {
            say(String("Closing plug-in GUI"));
            proxy->closeGUI(id);
            say(String("Plugin GUI is closed"));
        }
        say(String("Destroying plug-in instance"));
        proxy->destroyPluginInstance(id);
        // Destroying is requested without a reply handler, so a ping follows it and its answer is
        // awaited before the instance is reported as destroyed.
        proxy->ping(&replies);
        replies.waitForReply();
        say(String("Plugin instance destroyed"));
        if (audio->succeeded) {
            results.passed.push_back(item);
            StringBuilder line;
            line << item.path << " passed!";
            say(line.toString());
        } else {
            addPluginError(item, results.failed, joined("Error rendering audio :", audio->error));
        }
    } catch (const Exception& e) {
        System::err()->println(joined("Could not test plug-in: ", e.getMessage()));
        addPluginError(item, results.failed, e.getMessage());
        // A step failed while audio may still be rendering. The thread has to be joined before the
        // function returns, since destroying a joinable std::thread terminates the program, and
        // its lambda still uses the audio object.
        if (audioThread.joinable()) {
            say(String("Test failed waiting for test audio engine to complete"));
            audioThread.join();
        }
    }
    if (audioThread.joinable()) {
        audioThread.join();
    }
}

} // namespace

// Starts a new host process on every call, so each item gets its own and a plug-in that crashes
// takes down only the process testing it.
SmartPtr<plugin::PluginHostProxy> SandboxedTestProxyProvider::createProxy()
{
    // Static, so that one manager serves all proxies and stays valid when a process dies after its
    // item has been dealt with.
    static SmartPtr<TestRemotePluginHostProxyManager> deaths(new TestRemotePluginHostProxyManager());
    SmartPtr<plugin::RemotePluginHostProxy> proxy(new plugin::RemotePluginHostProxy(nullptr));
    proxy->startHostProcess(deaths.get(), program, String("PluginTest"), TEST_SAMPLE_RATE, TEST_BLOCK_SIZE, true, 0,
                            String("Dummy"), String("Dummy"), String(""));
    return SmartPtr<plugin::PluginHostProxy>(proxy.get());
}

// Creates the proxy on first use and hands out the same one afterwards, so the items share the
// host of this process. That host must exist before the first call, otherwise IOException is
// thrown and the item is recorded as failed.
SmartPtr<plugin::PluginHostProxy> LocalTestProxyProvider::createProxy()
{
    if (!proxy) {
        plugin::PluginHost* host = plugin::PluginHost::getCurrent();
        if (host == nullptr) {
            throw IOException(String("No plugin host in this process"));
        }
        proxy = new plugin::LocalPluginHostProxy(host);
    }
    return proxy;
}

// A name without a slash was found through the search path and cannot be opened as it stands, so
// the kernel's link to the running executable is used. "./host" is returned unchanged, while
// "host" gives "/proc/self/exe".
String ownProgramPath(const String& argument0)
{
    if (argument0.contains(String("/"))) {
        return argument0;
    }
    return String("/proc/self/exe");
}

// Path and plug-in id together identify an entry; the format is not compared. The returned
// reference points into the vector and is valid only until the list grows, so use it at once as
// addPluginError does.
PluginErrors& findOrCreatePluginErrors(const PluginTestItem& item, std::vector<PluginErrors>& list)
{
    for (PluginErrors& entry : list) {
        if (entry.path == item.path && entry.pluginId == item.pluginId) {
            return entry;
        }
    }
    list.push_back(PluginErrors{item.path, item.pluginId, item.api, {}});
    return list.back();
}

// Several messages for one item end up in a single entry, so the size of a list counts plug-ins,
// not messages.
void addPluginError(const PluginTestItem& item, std::vector<PluginErrors>& list, const String& message)
{
    findOrCreatePluginErrors(item, list).errors.push_back(message);
}

// Walks directories recursively and appends to the same items and results at each level. A library
// that cannot be loaded or listed becomes a failed entry without an item; other files are passed
// over silently.
void collectPluginsToTest(plugin::PluginHost& host, const String& path, std::vector<PluginTestItem>& items,
                          TestResults& results)
{
    // Finds the start of the last path component: for "/a/b/Foo.vst3" the last slash is at index
    // 4, so start becomes 5 and the name is "Foo.vst3".
    int start = 0;
    for (int i = 0; i < path.length(); ++i) {
        if (path[i] == U'/') {
            start = i + 1;
        }
    }
    String name;
    try {
        name = LocalFileSystem::normalizePath(path.substring(start));
    } catch (const IOException&) {
    }
    LocalFileSystem* files = LocalFileSystem::getInstance();
    // The name is checked before the directory test, so a plug-in that is itself a directory is
    // taken as one plug-in and its contents are not searched.
    if (const std::optional<std::int32_t> api = pluginApiForFileName(name)) {
        const String native = LocalFileSystem::toNativePath(path);
        try {
            SmartPtr<plugin::Plugin> library = host.getPlugin(*api, native);
            std::vector<String> ids;
            library->listClassIds(ids);
            // The library is needed here only for its class ids and is released before any test
            // runs; the instances are created later through a proxy.
            host.releasePlugin(*library);
            // A library that lists no classes is still tested once, with an empty plug-in id.
            if (ids.empty()) {
                items.push_back(PluginTestItem{native, String(""), *api});
            }
            for (const String& id : ids) {
                items.push_back(PluginTestItem{native, id, *api});
            }
        } catch (const Exception& e) {
            addPluginError(PluginTestItem{native, String(""), *api}, results.failed, e.getMessage());
        }
        return;
    }
    if (files->isDirectory(path)) {
        for (const String& child : files->listChildPaths(path)) {
            collectPluginsToTest(host, child, items, results);
        }
    }
}

// Writes to any stream, so the console and the results file get the same text. The failed and
// misbehaving sections appear only when they have entries, while the closing line with the counts
// is always written.
void printTestSummary(const TestResults& results, OutputStream& out)
{
    out.println(String("Passed plugins:"));
    out.println(String(""));
    for (const PluginTestItem& item : results.passed) {
        StringBuilder line("    ");
        line << item.path << ":" << item.pluginId;
        out.println(line.toString());
    }
    if (!results.failed.empty()) {
        out.println(String(""));
        out.println(String(""));
        out.println(String("Failed plugins:"));
        out.println(String(""));
        for (const PluginErrors& entry : results.failed) {
            printPluginErrors(entry, out);
        }
    }
    if (!results.misbehaving.empty()) {
        out.println(String(""));
        out.println(String(""));
        out.println(String("Misbehaving plugins:"));
        out.println(String(""));
        for (const PluginErrors& entry : results.misbehaving) {
            printPluginErrors(entry, out);
        }
    }
    out.println(String(""));
    out.println(String(""));
    StringBuilder counts("Passed : ");
    counts << static_cast<int>(results.passed.size()) << " Failed: " << static_cast<int>(results.failed.size())
           << " Misbehaving: " << static_cast<int>(results.misbehaving.size());
    out.println(counts.toString());
}

// Returns the number of failed entries; misbehaving plug-ins do not add to it.
std::int32_t runSelfTest(TestProxyProvider& provider, const String& path)
{
    // In process a crashing plug-in ends the run before the block is released.
    if (provider.runsInThisProcess()) {
        plugin::PluginAudioThreadContextManager::initInProcess(1);
    } else {
        plugin::PluginAudioThreadContextManager::initServer(1);
    }
    TestResults results;
    std::int32_t failed = 0;
    {
        // The inner block ends the lifetime of the host and the reply handler before the audio
        // thread contexts are released below it.
        SmartPtr<plugin::PluginHost> host(new plugin::PluginHost(false));
        host->setSampleRate(TEST_SAMPLE_RATE);
        host->setBlockSize(TEST_BLOCK_SIZE);
        host->setSetupAudio(TEST_SAMPLE_RATE, TEST_BLOCK_SIZE);
        host->setAudioDevice(0, String("Testing"), String("Testing"));
        String directory;
        // Without a working directory the run continues with an empty one, which then serves as
        // the base for the preset and results paths.
        try {
            directory = LocalFileSystem::fromNativePath(currentWorkingDirectory());
        } catch (const IOException& e) {
            System::err()->println(e.getMessage());
        }
        std::vector<PluginTestItem> items;
        collectPluginsToTest(*host, path, items, results);

        SmartPtr<TestReplyHandler> replies(new TestReplyHandler());
        // Everything is captured by reference, which holds only because run is joined before these
        // locals go out of scope. quit must come after the last item, as it is what lets
        // runMessageLoop return.
        std::thread run([&] {
            nameThisThread("Test run thread");
            const std::vector<PluginTestItem> copy = items;
            for (const PluginTestItem& item : copy) {
                testItem(provider, item, directory, results, *replies);
            }
            host->quit();
        });
        host->runMessageLoop();
        // After this join nothing else in the run adds verdicts, so the summary reads the lists
        // without taking the lock.
        run.join();
        printTestSummary(results, *System::out());
        // Failing to save the file is only reported; the summary is already on the console and the
        // returned count does not change.
        try {
            const String file = LocalFileSystem::appendPathComponent(directory, String("test-results.txt"));
            SmartPtr<OutputStream> out = LocalFileSystem::getInstance()->createOutputStream(file, nullptr);
            printTestSummary(results, *out);
            out->close();
        } catch (const IOException& e) {
            System::err()->println(joined("Error saving test results: ", e.getMessage()));
        }
        host->unloadAllPlugins();
        failed = static_cast<std::int32_t>(results.failed.size());
    }
    plugin::PluginAudioThreadContextManager::release();
    return failed;
}

} // namespace pluginhost
