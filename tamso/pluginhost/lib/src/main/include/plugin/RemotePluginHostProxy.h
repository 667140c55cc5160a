#pragma once

// RemotePluginHostProxy: the engine's proxy of a plug-in host process,
// speaking over the host's connected main pipe pair.
//
// Aims: every request that expects a reply is answered exactly once, by its
// reply, its error reply or, when the host breaks, by "Plugin host died: " and
// the reason; send never throws; whatever the host writes, the engine never
// stops because of it.
// Invariants: a request is entered in the pending table under its id before
// its bytes are written, so a reply never arrives for an unknown id of ours;
// the table and the responding-check list are guarded by one lock, the map of
// instance notification handlers by its own; whole messages are written under
// a write lock, so sends from several threads never interleave on the pipe.
// Reply handlers are called without any lock held, on the reply thread or,
// when the host dies on a send, on the sending thread.
// Life cycle: construct (the "Plugin async reply" thread starts reading) ->
// sends -> the host dies (end of stream, bad data, failed write), or close().
// A dead proxy lets only a ShutdownRequest through and drops what it reads.
//
// A proxy that starts its own host (the unconnected constructor, then
// startHostProcess) also owns the host's pipes and process: workers (one
// host audio thread each) are made as instances need them, audio context
// proxies borrow a free one per binding, and shutdown (or the last
// reference) ends the workers, sends the shutdown request and waits for the
// host. The ended flag is set first by whichever of shutdown and the
// host's death comes first: a host that exits after our own shutdown
// request is never killed, and the manager hears of a death only once.
// Every wait on a live host is bounded: the shutdown's wait for its exit,
// and the reply thread's wait for a worker a creation brought (past either
// limit the host is killed as one that does not respond).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/core/ChildProcess.h"
#include "base/core/Exception.h"
#include "base/core/NamedPipe.h"
#include "base/core/NamedServerPipe.h"
#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginAudioSignals.h"
#include "plugin/PluginHostProxy.h"

namespace plugin {

class RemotePluginHostProxy;
class PluginIOState;

// Told, at most once per proxy, that its host died. onMainThread: the
// caller runs on the thread that owns the proxy's provider.
class RemotePluginHostProxyManager : public base::core::Object {
public:
    virtual void proxyDied(RemotePluginHostProxy& proxy, const base::core::String& message, bool onMainThread) = 0;
};

// One host audio thread as the engine sees it: the worker pipe pair and,
// once the host connected it, its streams. What follows the streams belongs
// to the audio thread that borrowed the worker (the borrowing hands it on).
struct PluginAudioThreadProxy : public base::core::Object {
    std::int32_t index = -1;
    base::core::SmartPtr<base::core::NamedServerPipe> server;
    base::core::SmartPtr<base::core::NamedPipe> pipe;
    // The pipe's tag in mirrored commands (workerSignalTag), 0 for none.
    std::uint64_t signalTag = 0;
    // Commands written on the pipe so far.
    std::uint32_t commandsSent = 0;
    // Answers taken from their mirrors whose bytes are still to be read off
    // the pipe, oldest first, with the values they must hold. They are read
    // in one go (one system call, while the host serves the next command)
    // once the list is full, and before any answer is read from the pipe or
    // slept for; few enough that the host's writes never fill the pipe.
    static constexpr std::uint32_t OWED_ANSWERS = 8;
    std::int32_t owedAnswers[OWED_ANSWERS] = {};
    std::uint32_t owedCount = 0;
};

class RemotePluginHostProxy : public PluginHostProxy {
public:
    // Told once, when the host is found dead: from the reply thread
    // (fromReplyThread true; the receiver hands the news to its own thread)
    // or from a sending thread.
    using HostDiedCallback = std::function<void(bool fromReplyThread)>;

    // pipe: the engine's end of the host's connected main pair. process: the
    // host program, or null; it is killed when the host is found dead.
    RemotePluginHostProxy(PluginHostProxyHandler* handler, base::core::NamedPipe* pipe,
                          base::core::ChildProcess* process, HostDiedCallback hostDied = HostDiedCallback());
    // Unconnected: startHostProcess starts the host and connects.
    explicit RemotePluginHostProxy(PluginHostProxyHandler* handler);
    // Closes (see close); a proxy that started its host shuts it down.
    ~RemotePluginHostProxy() override;

    // B / i for the smallest i in 1..15 that divides B into 32..1024 frames; 0 when none does.
    static std::int32_t blockSizeFor(std::int32_t deviceBlockSize);

    // The thread the host may die with (PR_SET_PDEATHSIG). Creates the main
    // pipe pair, starts `executable` in host mode and waits for the host to
    // connect. A host that ends unconnected ends the wait: IOException with
    // its exit code; so does a block size of 0 (nothing is started). options:
    // the optional last argument ("trace", "debug", "debug-trace") or empty.
    void startHostProcess(RemotePluginHostProxyManager* manager, const base::core::String& executable,
                          const base::core::String& groupName, std::int32_t sampleRate, std::int32_t blockSize,
                          bool dpiAware, std::int32_t deviceKind, const base::core::String& deviceIdentifier,
                          const base::core::String& deviceName, const base::core::String& options);
    // Brings a worker for the instance when every existing one serves a live instance.
    std::int32_t createPluginInstance(std::uint8_t pluginApi, const base::core::String& libraryPath,
                                      const base::core::String& pluginId, const base::core::String& initialStatePath,
                                      PluginHostAsyncReplyHandler* replyHandler,
                                      PluginHostProxyHandler* notificationHandler) override;
    void destroyPluginInstance(std::int32_t instanceId) override;
    void unloadPlugin(std::int32_t instanceId, PluginHostAsyncReplyHandler* replyHandler) override;
    // The engine side of the instance's shared audio context.
    base::core::SmartPtr<PluginAudioContext> createAudioContext(std::int32_t instanceId,
                                                                const PluginIOState& ioState) override;
    // A started proxy: ends workers, sends the shutdown request, drops what is
    // pending without answering it, and waits for the host to exit (every
    // call waits; only the first does the rest). A host still running after
    // the shutdown timeout is killed, so a hung host never holds the caller.
    // Otherwise the base's request.
    void shutdown() override;
    // Longer than the host's own wait for its shutdown to finish.
    static constexpr std::chrono::milliseconds DEFAULT_SHUTDOWN_TIMEOUT{15000};
    void setShutdownTimeout(std::chrono::milliseconds timeout) { shutdownTimeout = timeout; }
    // What proxies made from now on take as their shutdown timeout
    // (DEFAULT_SHUTDOWN_TIMEOUT unless a test shortens it), and what waits
    // for their shutdowns are measured by.
    static void setShutdownTimeoutOfNewProxies(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds getShutdownTimeoutOfNewProxies();
    // How long the reply thread waits for the host to connect the worker a
    // creation brought, once the host answered it: the host connects before
    // it answers, so only a host that does not respond reaches the limit,
    // and is then treated as dead.
    static constexpr std::chrono::milliseconds DEFAULT_WORKER_CONNECT_TIMEOUT{10000};
    void setWorkerConnectTimeout(std::chrono::milliseconds timeout) { workerConnectTimeout = timeout; }
    // The host's exit code once shutdown waited for it; -1 before.
    std::int32_t getExitCode() const { return exitCode.load(); }
    std::int32_t getWorkerCount() const { return workerCount.load(); }
    std::int32_t getBlockSize() const { return blockSize; }
    const base::core::String& getPipeId() const { return pipeId; }

    // Audio threads (the audio context proxies). A free worker's index, or -1
    // once the proxy has ended; spins without sleeping while none is free.
    std::int32_t acquireWorker();
    void releaseWorker(std::int32_t worker);
    base::core::NamedPipe* getWorkerPipe(std::int32_t worker) const;
    // The worker itself, or null for an index that names none.
    PluginAudioThreadProxy* getWorkerThread(std::int32_t worker) const;
    void audioFailed(const base::core::String& message) { hostDied(message, true); }

    // Any thread but the reply thread. Ends the reply thread and answers what is
    // still pending with "Plugin host died: Plugin host proxy closed". Does not
    // tell the host-died callback. Idempotent.
    void close();

    std::int32_t getHostProcessId() const override { return hostProcessId; }
    bool isLocal() const override { return false; }
    void forgetPluginInstance(std::int32_t instanceId) override;
    // Any thread. Registers the request (when it expects a reply), writes and
    // flushes it. A failure runs the host-died handling; nothing is thrown.
    void send(PluginHostRequest* request, PluginHostAsyncReplyHandler* replyHandler) override;

    bool isDead() const { return dead.load(); }

private:
    void readReplies();
    void watchHost();
    void killHost();
    void closeServerPipes();
    // The log's line on a host that ended unasked or failing: how, and
    // which plug-ins it ran.
    void logDeath(std::int32_t code);
    bool connectWorker(std::int32_t worker);
    void readMessage(base::core::InputStream& in);
    void deliver(PluginHostRequest& request, PluginHostReply* reply, const base::core::String* error);
    // announce: print the reason (a deliberate close does not).
    void hostDied(const base::core::String& reason, bool fromReplyThread, bool announce = true);

    base::core::SmartPtr<base::core::NamedPipe> pipe;
    base::core::SmartPtr<base::core::ChildProcess> process;
    std::int32_t hostProcessId;
    HostDiedCallback hostDiedCallback;

    std::mutex lock; // pending, respondingChecks, nextRequestId
    std::map<std::int32_t, base::core::SmartPtr<PluginHostRequest>> pending;
    std::vector<base::core::SmartPtr<PluginHostRequest>> respondingChecks;
    std::int32_t nextRequestId = 1;

    std::mutex notificationHandlersLock;
    std::map<std::int32_t, base::core::SmartPtr<PluginHostProxyHandler>> notificationHandlers;

    std::mutex writeLock; // one whole message at a time
    std::atomic<bool> dead{false};
    std::atomic<bool> closing{false};
    std::atomic<bool> killed{false};
    base::core::SmartPtr<base::core::Thread> replyThread;

    // Only for a proxy that starts its host.
    bool ownsHost = false;
    base::core::SmartPtr<RemotePluginHostProxyManager> manager;
    std::int32_t sampleRate = 0;
    std::int32_t blockSize = 0;
    std::int32_t contextCount = 0;
    base::core::String pipeId;
    std::vector<base::core::SmartPtr<PluginAudioThreadProxy>> workers;
    std::unique_ptr<std::atomic<std::int32_t>[]> workerFree;
    std::atomic<std::int32_t> workerCount{0};
    std::int32_t liveInstances = 0;
    std::mutex pipeLock; // serverPipes, connected, hostExited
    std::vector<base::core::SmartPtr<base::core::NamedServerPipe>> serverPipes;
    std::vector<bool> connected;
    bool hostExited = false;
    std::condition_variable hostExitedChanged;
    std::chrono::milliseconds shutdownTimeout = getShutdownTimeoutOfNewProxies();
    std::chrono::milliseconds workerConnectTimeout = DEFAULT_WORKER_CONNECT_TIMEOUT;
    std::mutex processLock; // reaping against killing
    bool reaped = false;
    std::atomic<std::int32_t> exitCode{-1};
    base::core::SmartPtr<base::core::Thread> watcher;
    std::atomic<bool> running{false};
    std::atomic<bool> destroying{false};
    // Set once this side asked the host to end: the end of its pipes is then
    // no failure to report.
    std::atomic<bool> shutdownRequested{false};
    // What the host was asked to run ("<id> from <library>", in order) and
    // the signal that ended it (0: it exited), for the log of its death.
    std::mutex ranLock;
    std::vector<base::core::String> ran;
    std::atomic<int> endSignal{0};
    std::atomic<bool> deathLogged{false};
};

// The engine's side of a remote instance's shared context: each call is one
// command on the worker it borrowed when bound, counted in the context's
// PluginAudioSignals as it leaves; a process command is mirrored there too,
// and then spins briefly on the answer count: an answer the host gave from
// the mirror is taken at once, and its bytes are read off the pipe later, a
// few answers at a time while a process command is on its way; any other is
// read from the pipe. An answer that usually takes longer than the spin (a
// heavy plug-in, a host asleep) is slept for until shortly before it is due,
// and spun for from then.
class RemotePluginAudioContextProxy : public PluginAudioContext {
public:
    RemotePluginAudioContextProxy(RemotePluginHostProxy* proxy, std::int32_t instanceId, const PluginIOState& ioState);
    void bindToAudioThread(std::int32_t index) override;
    void unbindFromAudioThread() override;
    // IOException "Communication lost with plugin host process" when bound
    // without a worker; a failed command ends the proxy and throws on.
    void startProcessing() override;
    std::int32_t process(std::int32_t frameCount, bool inputActive, bool realtime) override;
    void stopProcessing() override;
    std::int32_t getWorker() const { return worker; }

    // How long a process command waits for its answer before sleeping in the
    // read: a few round trips of a small block through a host that spins too.
    static constexpr std::int64_t ANSWER_SPIN_NANOS = 30000;
    const SignalSpin& getAnswerSpin() const { return answerSpin; }
    // The answer time this proxy expects, 0 before its first answer.
    std::int64_t getExpectedAnswerNanos() const { return answerTime.get(); }

private:
    base::core::NamedPipe& workerPipe(const char* failure);
    void sendCommand(std::uint8_t command, const char* failure);
    [[noreturn]] void fail(const char* what, const base::core::IOException& error);
    static void countCommand(PluginAudioSignals* signals, std::int64_t sent);
    // Reads the answers taken from their mirrors earlier off the pipe; bytes
    // that differ from them fail as a broken pipe would.
    static void readOwedAnswers(PluginAudioThreadProxy& thread, base::core::NamedPipe& pipe);
    bool waitForAnswer(base::core::NamedPipe& pipe, PluginAudioSignals& signals, std::uint32_t answered,
                       std::int64_t sent);

    base::core::SmartPtr<RemotePluginHostProxy> proxy;
    std::int32_t instanceId;
    std::int32_t worker = -1;
    SignalSpin answerSpin{ANSWER_SPIN_NANOS};
    AnswerTime answerTime;
    WakeLead wakeLead;
};

} // namespace plugin
