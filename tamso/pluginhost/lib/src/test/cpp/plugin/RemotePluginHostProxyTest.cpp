/*
 * Drives the engine's proxy for a plug-in host over real pipes, with the test playing the host at
 * the other end. A request goes out on the calling thread and, if it expects an answer, carries a
 * number. The proxy's reply thread reads the answers and batches and hands them to the handler
 * waiting under that number or instance id. When the connection breaks, the pending requests are
 * answered with the reason and the death is reported once. As answers arrive on another thread,
 * the tests wait for them with waitFor() and use a later answer on the same stream as proof that
 * earlier messages were dealt with. The last test starts a real process and covers the connection
 * of its audio thread.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "IoTestSupport.h"
#include "base/core/ChildProcess.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginHostFraming.h"
#include "plugin/RemotePluginHostProxy.h"
#include "PluginHostTestSupport.h"

using namespace base::core;
using namespace plugin;
using namespace plugintest;

namespace {

// The engine's proxy over a pipe pair whose host end the test plays.
class RemoteProxyTest : public ::testing::Test {
protected:
    RemoteProxyTest()
        : proxy(new RemotePluginHostProxy(nullptr, pipes.engineEnd.get(), nullptr,
                                          [this](bool fromReplyThread) {
                                              // May run on the proxy's reply thread while the test
                                              // reads the values, hence the atomics.
                                              deaths++;
                                              diedOnReplyThread = fromReplyThread;
                                          }))
    {
    }
    // The host goes first, as a host program does when the engine shuts it down.
    ~RemoteProxyTest() override
    {
        pipes.hostEnd = nullptr;
        // Closing the host end gives the reply thread an end of stream, which makes the proxy
        // dead. The wait is limited to about a second, so a proxy that misses its death fails to
        // hang the teardown here.
        for (int i = 0; i < 1000 && !proxy->isDead(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        proxy->close();
    }

    // Blocks until a whole request has arrived. A test has to call it as often as it sends, or a
    // later read returns an older request.
    SmartPtr<PluginHostRequest> hostReads() { return readPluginHostRequest(nullptr, *pipes.hostEnd->getInputStream()); }
    OutputStream& hostOut() { return *pipes.hostEnd->getOutputStream(); }
    SmartPtr<RecordingReplyHandler> handler() { return SmartPtr<RecordingReplyHandler>(new RecordingReplyHandler()); }

    // The order of the members counts: the proxy is built last, from the pipes and with a callback
    // that uses the two flags, and it is destroyed first.
    PipePair pipes;
    std::atomic<int> deaths{0};
    std::atomic<bool> diedOnReplyThread{false};
    SmartPtr<RemotePluginHostProxy> proxy;
};

using Lines = std::vector<std::string>;

} // namespace

TEST_F(RemoteProxyTest, RequestsAreNumberedAndRepliesFindTheirRequests)
{
    auto ping = handler(), load = handler(), save = handler();
    proxy->ping(ping.get());
    proxy->setCurrentProgram(3, 1); // no reply: no id
    proxy->loadPreset(3, "/l", load.get());
    proxy->savePreset(3, "/s", save.get());

    std::vector<std::int32_t> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(hostReads()->getRequestId());
    }
    // A request without an answer carries -1 and uses up no number, so the preset requests get 2
    // and 3.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, -1, 2, 3}));

    // Answered in the order 3, 1, 2, so a proxy that matched replies by order of sending would
    // give them to the wrong handlers.
    writeErrorReplyMessage(hostOut(), 3, "Could not save preset /s: disk full");
    writeVoidReplyMessage(hostOut(), 1);
    writeReplyMessage(hostOut(), 2, LoadPresetReply(3, "/l"));
    EXPECT_EQ(save->waitFor(1), Lines{"error:Could not save preset /s: disk full"});
    EXPECT_EQ(ping->waitFor(1), Lines{"reply:null"});
    EXPECT_EQ(load->waitFor(1), Lines{"reply:LoadPresetReply"});
    EXPECT_EQ(text(static_cast<LoadPresetReply&>(*load->reply()).getPath()), "/l");
    EXPECT_FALSE(proxy->isDead());
}

TEST_F(RemoteProxyTest, AnyReplyAnswersPendingRespondingChecksFirst)
{
    auto check = handler(), ping = handler();
    proxy->checkIsResponding(check.get());
    proxy->ping(ping.get());
    hostReads();
    hostReads();
    // The check has id 1 and the ping id 2. A reply to the ping proves that the host responds, so
    // it answers both.
    writeVoidReplyMessage(hostOut(), 2);
    EXPECT_EQ(check->waitFor(1), Lines{"reply:null"});
    EXPECT_EQ(ping->waitFor(1), Lines{"reply:null"});
    // The check's own reply then finds no handler; the stream stays in step.
    writeVoidReplyMessage(hostOut(), 1);
    auto later = handler();
    proxy->ping(later.get());
    EXPECT_EQ(hostReads()->getRequestId(), 3);
    writeVoidReplyMessage(hostOut(), 3);
    EXPECT_EQ(later->waitFor(1), Lines{"reply:null"});
    // The reply to the third request came behind the stray one, so that has been read by now and
    // has not answered the check a second time.
    EXPECT_EQ(check->seen(), Lines{"reply:null"});
}

TEST_F(RemoteProxyTest, BatchesReachTheHandlerOfACreatedInstanceOnly)
{
    SmartPtr<RecordingProxyHandler> notifications(new RecordingProxyHandler());
    auto created = handler();
    // The 1 returned here is the instance id. The request id below is also 1, but it comes from a
    // counter of its own.
    EXPECT_EQ(proxy->createPluginInstance(2, "/p.clap", "id", "", created.get(), notifications.get()), 1);
    EXPECT_EQ(hostReads()->getRequestId(), 1);

    // Instance 1 is not registered yet: its batch is read whole and dropped.
    const PluginNotifications early(1, {SmartPtr<PluginHostNotification>(new PluginModifiedNotification())});
    writeNotificationsMessage(hostOut(), early);
    writeReplyMessage(hostOut(), 1,
                      CreatePluginInstanceReply(1, 0, false, SmartPtr<PluginInstanceState>(new PluginInstanceState()).get(),
                                                SmartPtr<PluginIOState>(new PluginIOState({}, {}, false, false, 0)).get()));
    EXPECT_EQ(created->waitFor(1), Lines{"reply:CreatePluginInstanceReply"});

    const PluginNotifications late(1, {SmartPtr<PluginHostNotification>(new TransportPlayRequest())});
    const PluginNotifications stranger(9, {SmartPtr<PluginHostNotification>(new PluginModifiedNotification())});
    // The stranger goes first. Batches are read in order, so once the late one has arrived the
    // stranger has been read and dropped, and exactly one line may be there.
    writeNotificationsMessage(hostOut(), stranger);
    writeNotificationsMessage(hostOut(), late);
    EXPECT_EQ(notifications->waitFor(1), Lines{"1:TransportPlayRequest()\n"});

    // Forgotten: its batches are dropped again.
    proxy->forgetPluginInstance(1);
    writeNotificationsMessage(hostOut(), late);
    auto ping = handler();
    proxy->ping(ping.get());
    hostReads();
    // The ping's reply follows the batch on the same stream. Once it is answered, the batch has
    // been handled, and the count below can be trusted to be final.
    writeVoidReplyMessage(hostOut(), 2);
    EXPECT_EQ(ping->waitFor(1), Lines{"reply:null"});
    EXPECT_EQ(notifications->waitFor(1).size(), 1u);
}

// Whatever breaks the host connection, each pending request hears of it
// exactly once, later sends fail the same way without throwing, and the
// engine goes on.
TEST_F(RemoteProxyTest, BrokenHostAnswersEveryPendingRequestOnce)
{
    struct Breakage {
        const char* what;
        std::function<void(PipePair&)> breakIt;
        const char* reason;
    };
    // An id that was never given out breaks the connection, unlike the late reply to an already
    // answered check, which is read and dropped. The proxy cannot find its place again in a stream
    // it does not understand, so each of these cases ends it.
    const std::vector<Breakage> cases = {
        {"host end closed", [](PipePair& p) { p.hostEnd = nullptr; },
         "error:Plugin host died: Could not read async reply: End of stream: Broken pipe"},
        {"unknown request id",
         [](PipePair& p) { writeVoidReplyMessage(*p.hostEnd->getOutputStream(), 99); },
         "error:Plugin host died: Could not read async reply: Invalid async request id 99"},
        {"notification type 20",
         [](PipePair& p) {
             // The length given to write() has to equal the number of bytes in the text, here and
             // in the cases below.
             OutputStream& o = *p.hostEnd->getOutputStream();
             o.write(hex("00 00 00 00 01 00 00 00 01 00 00 00 14").data(), 13);
             o.flush();
         },
         "error:Plugin host died: Could not read async reply: Unknown notification type"},
        {"batch count 0x7fffffff",
         [](PipePair& p) {
             // No notification follows the count, so the reader has to refuse the number itself.
             // If it began to read the batch, it would wait for bytes that never come.
             OutputStream& o = *p.hostEnd->getOutputStream();
             o.write(hex("00 00 00 00 01 00 00 00 FF FF FF 7F").data(), 12);
             o.flush();
         },
         "error:Plugin host died: Could not read async reply: Count too large: 2147483647"},
        {"bool 2 as reply status",
         [](PipePair& p) {
             OutputStream& o = *p.hostEnd->getOutputStream();
             o.write(hex("01 00 00 00 02").data(), 5);
             o.flush();
         },
         "error:Plugin host died: Could not read async reply: Unexpected value for bool"},
    };
    for (const Breakage& c : cases) {
        // A death is final, so each case gets its own pipes and proxy, which hide the fixture's.
        PipePair pipes;
        std::atomic<int> deaths{0};
        SmartPtr<RemotePluginHostProxy> proxy(
            new RemotePluginHostProxy(nullptr, pipes.engineEnd.get(), nullptr, [&](bool) { deaths++; }));
        auto first = handler(), second = handler();
        proxy->ping(first.get());
        proxy->loadPreset(1, "/p", second.get());
        // Both requests are read while the connection still works. They are then certainly sent
        // and pending, and their error can come only from the break.
        readPluginHostRequest(nullptr, *pipes.hostEnd->getInputStream());
        readPluginHostRequest(nullptr, *pipes.hostEnd->getInputStream());
        c.breakIt(pipes);
        EXPECT_EQ(first->waitFor(1), Lines{c.reason}) << c.what;
        EXPECT_EQ(second->waitFor(1), Lines{c.reason}) << c.what;

        auto later = handler();
        proxy->ping(later.get());
        // The send fails because the proxy is known to be dead, so the text differs from the first
        // reason. The caller hears it through the handler, as with any other error.
        EXPECT_EQ(later->waitFor(1),
                  Lines{"error:Plugin host died: Error sending request to plug-in host: Communication lost with plugin "
                        "host process"})
            << c.what;
        proxy->close();
        // Counted after close(), so a second answer or a second death caused by closing would show
        // here.
        EXPECT_EQ(first->seen().size(), 1u) << c.what;
        EXPECT_EQ(deaths.load(), 1) << c.what;
        EXPECT_TRUE(proxy->isDead());
    }
}

TEST_F(RemoteProxyTest, DeathKillsTheHostProcessAndTellsTheManagerOnce)
{
    SmartPtr<ChildProcess> host(new ChildProcess());
    // The child would run for 30 seconds and takes no notice of the pipe. If it ends sooner, the
    // proxy has killed it.
    host->start({String("/bin/sleep"), String("30")});
    const pid_t pid = host->getProcessId();
    PipePair pipes;
    std::atomic<int> deaths{0};
    std::atomic<bool> fromReplyThread{false};
    SmartPtr<RemotePluginHostProxy> proxy(new RemotePluginHostProxy(nullptr, pipes.engineEnd.get(), host.get(),
                                                                    [&](bool reader) {
                                                                        fromReplyThread = reader;
                                                                        deaths++;
                                                                    }));
    EXPECT_EQ(proxy->getHostProcessId(), pid);
    auto ping = handler();
    proxy->ping(ping.get());
    pipes.hostEnd = nullptr;
    ping->waitFor(1);
    // The killed child stays a zombie until the ChildProcess reaps it.
    std::string state;
    // Waits up to 200 * 10 ms, two seconds. The third field of the stat file is the process state;
    // reading by blanks works because the name "(sleep)" holds none.
    for (int i = 0; i < 200 && state != "Z"; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pidText, name;
        stat >> pidText >> name >> state;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(state, "Z");
    proxy->close();
    EXPECT_EQ(deaths.load(), 1);
    EXPECT_TRUE(fromReplyThread.load());
}

TEST_F(RemoteProxyTest, ADeadProxyLetsOnlyShutdownThrough)
{
    auto ping = handler();
    proxy->ping(ping.get());
    hostReads();
    // An unknown id makes the proxy dead but leaves the pipe open, so the host end can still read
    // what is written afterwards.
    writeVoidReplyMessage(hostOut(), 99);
    ping->waitFor(1);
    // Checked directly after the answer: the proxy has to count as dead before it tells the
    // pending requests.
    ASSERT_TRUE(proxy->isDead());
    proxy->showGUI(1);  // refused before writing
    proxy->shutdown();  // written, and never throws
    // The first thing to arrive is the shutdown, which proves that the refused request wrote
    // nothing.
    EXPECT_EQ(hostReads()->getTypeId(), PluginHostRequest::SHUTDOWN);
}

TEST_F(RemoteProxyTest, SendersBuildTheirRequests)
{
    // Instance ids count per proxy, also past a failed creation.
    auto a = handler(), b = handler();
    EXPECT_EQ(proxy->createPluginInstance(0, "/a", "", "", a.get(), nullptr), 1);
    EXPECT_EQ(hostReads()->getRequestId(), 1);
    writeErrorReplyMessage(hostOut(), 1, "Could not create plugin instance: Unknown plugin API type: 0");
    EXPECT_EQ(a->waitFor(1), Lines{"error:Could not create plugin instance: Unknown plugin API type: 0"});
    // The failed creation keeps its id, so the next one is 2. An id is not given out twice, and
    // late messages for the first cannot reach the second.
    EXPECT_EQ(proxy->createPluginInstance(1, "/b", "", "", b.get(), nullptr), 2);
    EXPECT_EQ(text(hostReads()->toString()), "CreatePluginInstance(2, /b, , )");

    // The editor size travels only when both extents lie in 10..16000.
    struct SizeCase {
        std::int32_t width, height;
        const char* trace;
    };
    // 9 is one too small and 16001 one too large, and either spoils the whole size: it goes out as
    // not known, with -1 for both extents. 16000 by 10 has both limits and passes.
    for (const SizeCase& c : {SizeCase{9, 500, "OpenGUI(5, 0, , false, 0, 0, false, -1, -1, 1.0, 0, 0, 0, 0)"},
                              SizeCase{16000, 10, "OpenGUI(5, 0, , false, 0, 0, true, 16000, 10, 1.0, 0, 0, 0, 0)"},
                              SizeCase{300, 16001, "OpenGUI(5, 0, , false, 0, 0, false, -1, -1, 1.0, 0, 0, 0, 0)"}}) {
        OpenGUIPlacement placement;
        placement.sizeKnown = true;
        placement.width = c.width;
        placement.height = c.height;
        proxy->openGUI(5, placement);
        EXPECT_EQ(text(hostReads()->toString()), c.trace);
    }

    // Destroying detaches what is pending for the instance; unloading does not.
    auto load = handler(), unload = handler();
    proxy->loadPreset(7, "/x", load.get());
    // The two creations took 1 and 2, and the three editor requests between took none.
    EXPECT_EQ(hostReads()->getRequestId(), 3);
    proxy->destroyPluginInstance(7);
    EXPECT_EQ(text(hostReads()->toString()), "DestroyPluginInstance(7)");
    // Read without waiting, as no answer from the host is involved: the proxy lets go of the
    // handler itself when the destroy request is sent.
    EXPECT_EQ(load->seen(), Lines{"detach"});
    proxy->unloadPlugin(8, unload.get());
    EXPECT_EQ(hostReads()->getRequestId(), 4);
    // The host may still answer the detached request. That reply has to be read whole and dropped,
    // or the one behind it would not be understood.
    writeReplyMessage(hostOut(), 3, LoadPresetReply(7, "/x"));
    writeReplyMessage(hostOut(), 4, PluginUnloadedReply(8));
    EXPECT_EQ(unload->waitFor(1), Lines{"reply:PluginUnloaded"});
    EXPECT_EQ(load->seen(), Lines{"detach"});
}

// Two threads send at once: whole messages, unique ids, one answer each.
TEST_F(RemoteProxyTest, ConcurrentSendersNeverInterleave)
{
    constexpr int perThread = 200;
    std::vector<SmartPtr<RecordingReplyHandler>> handlers;
    for (int i = 0; i < 2 * perThread; ++i) {
        handlers.push_back(handler());
    }
    // The host has to read while the others send. Otherwise a full pipe could block the senders,
    // and the join below would wait for ever.
    std::thread host([&] {
        std::set<std::int32_t> ids;
        // A sender's round writes two requests, a ping and a title, so 2 * 200 * 2 = 800 arrive,
        // of which 400 want an answer.
        for (int i = 0; i < 2 * perThread * 2; ++i) {
            SmartPtr<PluginHostRequest> request = hostReads();
            if (request->expectsReply()) {
                ids.insert(request->getRequestId());
                writeVoidReplyMessage(hostOut(), request->getRequestId());
            }
        }
        // A number given out twice would collapse in the set and leave fewer than 400.
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(2 * perThread));
    });
    // The first thread uses handlers 0 to 199 and the second 200 to 399, so they share nothing but
    // the proxy.
    auto sender = [&](int first) {
        for (int i = first; i < first + perThread; ++i) {
            proxy->ping(handlers[i].get());
            proxy->setWindowTitle(i, "title");
        }
    };
    std::thread one(sender, 0);
    std::thread two(sender, perThread);
    one.join();
    two.join();
    host.join();
    for (auto& h : handlers) {
        EXPECT_EQ(h->waitFor(1), Lines{"reply:null"});
    }
}

namespace {

// Told of its proxy's death.
struct DeathCounter : RemotePluginHostProxyManager {
    // Comes from the proxy's side while the test polls seen(), so the list is guarded and seen()
    // returns a copy.
    void proxyDied(RemotePluginHostProxy&, const String& message, bool) override
    {
        std::lock_guard<std::mutex> guard(lock);
        deaths.push_back(text(message));
    }
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> guard(lock);
        return deaths;
    }
    std::mutex lock;
    std::vector<std::string> deaths;
};

} // namespace

// A live host that answers a creation that brought a worker but never
// connects that worker: the reply thread gives up after its limit, the
// creation is answered as a death of the host, which is killed.
TEST(RemoteProxyOwningItsHost, AHostThatNeverConnectsTheWorkerOfACreationIsTreatedAsNotResponding)
{
    iotest::TempDirectory dir;
    // The "host": alive, it only tells its pipe id; the test speaks for it.
    const std::string script = dir.path() + "/silent-host";
    const std::string idFile = dir.path() + "/pipe-id";
    // The exec makes the sleeping program take over the shell's process id, so killing that id
    // leaves no child behind.
    std::ofstream(script) << "#!/bin/sh\necho \"$5\" > " << idFile << "\nexec sleep 60\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // The shared audio memory goes with the test, whatever it ends with.
    struct AudioContexts {
        // Built before the inner block and released after it, so the memory outlasts the proxy,
        // even when an ASSERT leaves the test early.
        AudioContexts() { PluginAudioThreadContextManager::initServer(1); }
        ~AudioContexts() { PluginAudioThreadContextManager::release(); }
    } contexts;
    {
        SmartPtr<DeathCounter> manager(new DeathCounter());
        SmartPtr<RemotePluginHostProxy> proxy(new RemotePluginHostProxy(nullptr));
        proxy->setWorkerConnectTimeout(std::chrono::milliseconds(200));
        // The host dies with the thread that started it: this one.
        SmartPtr<NamedPipe> host;
        // startHostProcess() has to run on this thread and the host's end has to connect
        // meanwhile, so a helper does the connecting. It polls for the id for up to five seconds,
        // since the script needs time to write it.
        std::thread connecting([&] {
            std::string pipeId;
            for (int i = 0; i < 500 && pipeId.empty(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::ifstream(idFile) >> pipeId;
            }
            host = NamedPipe::connect(pluginHostPipeName(String(pipeId.c_str()), String("main")), nullptr, true, true);
        });
        proxy->startHostProcess(manager.get(), String(script.c_str()), String("silent"), 48000, 64, false, 1,
                                String("dummy"), String("dummy"), String());
        // The helper writes the host variable, so it may be read only after the join.
        connecting.join();
        ASSERT_TRUE(host);
        const std::int32_t pid = proxy->getHostProcessId();

        SmartPtr<RecordingReplyHandler> created(new RecordingReplyHandler());
        EXPECT_EQ(proxy->createPluginInstance(1, "/a.vst3", "id", "", created.get(), nullptr), 1);
        SmartPtr<PluginHostRequest> request = readPluginHostRequest(nullptr, *host->getInputStream());
        EXPECT_EQ(text(request->toString()), "CreatePluginInstance(1, /a.vst3, , id)");
        const auto answered = std::chrono::steady_clock::now();
        // The host's own "not yet" never reaches the caller. The worker of this creation is waited
        // for first, and its failure replaces the answer.
        writeErrorReplyMessage(*host->getOutputStream(), request->getRequestId(), "not yet");
        const std::string reason = "Error connecting to audio thread to communicate with plug-ins host: "
                                   "Plugin host is not responding: its audio thread 0 did not connect within 200 ms";
        EXPECT_EQ(created->waitFor(1), Lines{"error:Plugin host died: " + reason});
        // The limit is 200 ms; five seconds leave room for a slow machine and still catch a wait
        // without a limit.
        EXPECT_LT(std::chrono::steady_clock::now() - answered, std::chrono::seconds(5));
        // The manager hears of it after the pending requests were answered.
        for (int i = 0; i < 500 && manager->seen().empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(manager->seen(), Lines{reason});
        EXPECT_TRUE(proxy->isDead());
        // Killed, then reaped by the shutdown the last reference runs.
        proxy = nullptr;
        // Signal 0 sends nothing and only asks whether the process exists. A killed child that was
        // not yet reaped would still be found, so this checks the reaping too.
        EXPECT_NE(::kill(pid, 0), 0);
    }
}
