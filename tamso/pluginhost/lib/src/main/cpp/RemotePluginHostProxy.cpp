/*
 * Runs plug-ins in a separate host process and talks to it over named pipes. Requests go out on
 * the main pipe and wait in a table by id until the reply thread delivers the answer or hostDied
 * fails them. Audio threads bypass that path: a context borrows a worker while bound and exchanges
 * commands and answers on the worker's own pipe, helped by shared memory signals. A proxy that
 * started its host also has a watcher thread and ends with shutdown(); one attached to an existing
 * pipe ends with close(). The dead flag decides which side answers a request.
 */
#include "plugin/RemotePluginHostProxy.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginHostFraming.h"
#include "plugin/PluginIOState.h"

using namespace base::core;

namespace plugin {

namespace {

void log(const String& line)
{
    System::out()->println(line);
}

String joined(const char* prefix, const String& text)
{
    StringBuilder line(prefix);
    line << text;
    return line.toString();
}

void logError(const String& line)
{
    System::err()->println(line);
}

String decimal(std::int64_t value)
{
    StringBuilder text;
    text << static_cast<int>(value);
    return text.toString();
}

std::atomic<std::int32_t> pipeCounter{0};
std::atomic<std::int64_t> newProxiesShutdownMillis{RemotePluginHostProxy::DEFAULT_SHUTDOWN_TIMEOUT.count()};

} // namespace

void RemotePluginHostProxy::setShutdownTimeoutOfNewProxies(std::chrono::milliseconds timeout)
{
    newProxiesShutdownMillis.store(timeout.count());
}

std::chrono::milliseconds RemotePluginHostProxy::getShutdownTimeoutOfNewProxies()
{
    return std::chrono::milliseconds(newProxiesShutdownMillis.load());
}

RemotePluginHostProxy::RemotePluginHostProxy(PluginHostProxyHandler* handler)
    : PluginHostProxy(handler), hostProcessId(0), ownsHost(true)
{
}

// Divides the block by the smallest number from 1 to 15 that goes in evenly and leaves 32 to 1024
// frames. 2048 gives 1024 (by 2) and 4410 gives 882 (by 5). The result is 0 when nothing fits, as
// for 16, which is too short, or 16384, which would need 16 parts.
std::int32_t RemotePluginHostProxy::blockSizeFor(std::int32_t block)
{
    for (std::int32_t i = 1; i <= 15; ++i) {
        if (block > 0 && block % i == 0 && block / i >= 32 && block / i <= 1024) {
            return block / i;
        }
    }
    return 0;
}

// Starts the host and blocks until it connects to the main pipe. The order matters: the pipe
// exists before the process that looks for it, and the watcher runs before the wait, because only
// the watcher can end that wait if the host exits early. In that case the method throws an
// IOException with the exit code.
void RemotePluginHostProxy::startHostProcess(RemotePluginHostProxyManager* providerManager, const String& executable,
                                             const String& groupName, std::int32_t rate, std::int32_t block,
                                             bool dpiAware, std::int32_t deviceKind, const String& deviceIdentifier,
                                             const String& deviceName, const String& options)
{
    if (block <= 0) {
        throw IOException(String("Invalid plugin host block size 0"));
    }
    manager = providerManager;
    sampleRate = rate;
    blockSize = block;
    contextCount = std::max(0, PluginAudioThreadContextManager::getContextCount());
    // Sized once for all workers that may ever be added, so a later creation fills a slot without
    // moving the vector under audio threads that index it.
    workers.resize(static_cast<std::size_t>(contextCount));
    workerFree.reset(new std::atomic<std::int32_t>[static_cast<std::size_t>(std::max(contextCount, 1))]);
    for (std::int32_t k = 0; k < contextCount; ++k) {
        // 0 means the worker cannot be taken, because it is unconnected or in use; 1 means it is
        // free. connectWorker sets the first 1.
        workerFree[k].store(0);
    }
    process = new ChildProcess();
    StringBuilder id;
    // The process id keeps pipes of different processes apart and the counter those of proxies
    // within one process: process 4711 makes "4711-0", then "4711-1".
    id << static_cast<int>(::getpid()) << "-" << static_cast<int>(pipeCounter.fetch_add(1));
    pipeId = id.toString();
    SmartPtr<NamedServerPipe> main(new NamedServerPipe(pluginHostPipeName(pipeId, String("main")), true, true));
    {
        std::lock_guard<std::mutex> guard(pipeLock);
        serverPipes.push_back(main);
        connected.push_back(false);
    }
    SharedMemory* memory = PluginAudioThreadContextManager::getSharedMemory();
    std::vector<String> arguments = {executable,
                                     String("host"),
                                     groupName,
                                     decimal(rate),
                                     decimal(block),
                                     pipeId,
                                     decimal(contextCount),
                                     String(dpiAware ? "dpi-aware" : "not-dpi-aware"),
                                     decimal(deviceKind),
                                     deviceIdentifier,
                                     deviceName,
                                     memory ? memory->getName() : String("")};
    if (!options.isEmpty()) {
        arguments.push_back(options);
    }
    process->start(arguments);
    hostProcessId = static_cast<std::int32_t>(process->getProcessId());
    watcher = new LambdaThread("Plugin host watcher", Thread::ThreadPriority::Normal, [this] { watchHost(); });
    watcher->start();
    try {
        pipe = main->waitForConnection(nullptr);
    } catch (const IOException&) {
        // Ended by the watcher: the host exited without connecting.
        std::int32_t code = 1;
        {
            std::lock_guard<std::mutex> guard(processLock);
            // The exit status can be collected once. The reaped flag, kept under processLock,
            // stops shutdown() from waiting for it again and killHost from signalling a process id
            // that is no longer ours.
            if (!reaped) {
                code = process->waitFor();
                reaped = true;
            }
        }
        exitCode.store(code);
        watcher->join();
        dead.store(true);
        closeServerPipes();
        StringBuilder message("Plugin host process exited before connecting with exit code ");
        message << static_cast<int>(code);
        throw IOException(message.toString());
    }
    {
        std::lock_guard<std::mutex> guard(pipeLock);
        // The main pipe is entry 0, added first. Marked as connected, it is left open by the
        // watcher, so replies the host wrote before exiting can still be read.
        connected[0] = true;
    }
    replyThread = new LambdaThread("Plugin async reply", Thread::ThreadPriority::Normal, [this] { readReplies(); });
    replyThread->start();
    running.store(true);
}

void RemotePluginHostProxy::watchHost()
{
    siginfo_t info{};
    // Waits for the end without reaping it: the owner reaps it.
    while (::waitid(P_PID, static_cast<id_t>(hostProcessId), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    // si_status is a signal number only in these two cases and an exit code otherwise, so
    // endSignal stays 0 for a host that ended by itself.
    if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
        endSignal.store(info.si_status);
    }
    std::lock_guard<std::mutex> guard(pipeLock);
    // The flag and the loop below share one hold of pipeLock. A pipe listed earlier is closed by
    // the loop; one listed later finds hostExited set, and createPluginInstance closes it. So no
    // connection wait outlives the host.
    hostExited = true;
    hostExitedChanged.notify_all();
    // Only the waits still in progress end here; connections end on their own.
    for (std::size_t i = 0; i < serverPipes.size(); ++i) {
        if (!connected[i]) {
            serverPipes[i]->close();
        }
    }
}

void RemotePluginHostProxy::killHost()
{
    std::lock_guard<std::mutex> guard(processLock);
    // Until the process is reaped the system cannot give its id to another one, and processLock
    // keeps shutdown() from reaping it between this test and the signal. The exchange on killed
    // lets the signal go out once.
    if (process && !reaped && hostProcessId > 0 && !killed.exchange(true)) {
        log(String("Killing pluginhost process"));
        ::kill(hostProcessId, SIGKILL);
    }
}

// Closes connected pipes too, unlike the watcher, and can meet the same pipe more than once, since
// shutdown() and hostDied both call it.
void RemotePluginHostProxy::closeServerPipes()
{
    std::lock_guard<std::mutex> guard(pipeLock);
    for (auto& server : serverPipes) {
        server->close();
    }
}

// Sends a creation request and returns the instance id at once, without waiting for the host. The
// outcome reaches the reply handler; an id is also returned when sending fails. Only a failure to
// make a new worker pipe returns -1.
std::int32_t RemotePluginHostProxy::createPluginInstance(std::uint8_t pluginApi, const String& libraryPath,
                                                         const String& pluginId, const String& initialStatePath,
                                                         PluginHostAsyncReplyHandler* replyHandler,
                                                         PluginHostProxyHandler* notificationHandler)
{
    if (!ownsHost) {
        return PluginHostProxy::createPluginInstance(pluginApi, libraryPath, pluginId, initialStatePath,
                                                     replyHandler, notificationHandler);
    }
    const std::int32_t live = liveInstances++;
    std::int32_t worker = -1;
    const std::int32_t count = workerCount.load();
    // A worker is added while there are no more workers than instances already live, up to
    // contextCount. The first creation (0 live, 0 workers) adds worker 0 and the second adds
    // worker 1. If one instance then goes, the next creation sees 1 live and 2 workers, adds none
    // and sends index -1.
    if (count < contextCount && count <= live) {
        worker = count;
        StringBuilder line("Creating plugin audio thread proxy ");
        line << static_cast<int>(worker);
        log(line.toString());
        try {
            SmartPtr<PluginAudioThreadProxy> thread(new PluginAudioThreadProxy());
            thread->index = worker;
            thread->signalTag = workerSignalTag(pipeId.toStdString(), worker);
            thread->server = new NamedServerPipe(pluginHostPipeName(pipeId, joined("worker", decimal(worker))), true,
                                                 true);
            {
                std::lock_guard<std::mutex> guard(pipeLock);
                serverPipes.push_back(thread->server);
                connected.push_back(false);
                // The watcher may have made its round before this pipe was listed. Closing it here
                // keeps connectWorker from waiting for a host that is gone.
                if (hostExited) {
                    thread->server->close();
                }
            }
            // The slot is filled before the count is raised. Other threads test an index against
            // workerCount first, so they do not reach an empty slot.
            workers[static_cast<std::size_t>(worker)] = thread;
            workerCount.store(count + 1);
        } catch (const IOException& e) {
            const String message = joined("Could not create named pipe for new audio thread communication: ",
                                          e.getMessage());
            logError(message);
            // The request is not in the pending table yet, so hostDied could not answer this
            // handler; it is told here.
            if (replyHandler) {
                replyHandler->handleError(message);
            }
            hostDied(message, false);
            return -1;
        }
    }
    {
        StringBuilder what;
        what << (pluginId.isEmpty() ? String("a plug-in") : pluginId) << " from " << libraryPath;
        // Kept for logDeath, which names what the host had been asked to run. Entries stay after
        // their instance is destroyed.
        std::lock_guard<std::mutex> guard(ranLock);
        ran.push_back(what.toString());
    }
    const std::int32_t instanceId = takeInstanceId();
    SmartPtr<PluginHostRequest> request(new CreatePluginInstanceRequest(
        getHandler(), instanceId, pluginApi, libraryPath, pluginId, initialStatePath, worker, notificationHandler));
    send(request.get(), replyHandler);
    return instanceId;
}

void RemotePluginHostProxy::destroyPluginInstance(std::int32_t instanceId)
{
    // Lowers the figure that decides whether a creation adds a worker. The workers themselves stay
    // and serve later instances.
    if (ownsHost && liveInstances > 0) {
        --liveInstances;
    }
    PluginHostProxy::destroyPluginInstance(instanceId);
}

void RemotePluginHostProxy::unloadPlugin(std::int32_t instanceId, PluginHostAsyncReplyHandler* replyHandler)
{
    if (ownsHost && liveInstances > 0) {
        --liveInstances;
    }
    PluginHostProxy::unloadPlugin(instanceId, replyHandler);
}

// Waits on the reply thread for the host's end of a new worker pipe. True means the reply can be
// read on, also when there is no such worker; false means hostDied has already run and the caller
// must stop reading.
bool RemotePluginHostProxy::connectWorker(std::int32_t worker)
{
    SmartPtr<PluginAudioThreadProxy> thread =
        worker >= 0 && worker < workerCount.load() ? workers[static_cast<std::size_t>(worker)] : nullptr;
    if (!thread) {
        return true;
    }
    try {
        // A host that answered but never connects would hold this thread (and
        // every reply after this one) until it exits: past the limit the wait
        // is ended as a host that does not respond.
        struct Deadline {
            std::mutex lock;
            std::condition_variable changed;
            bool done = false;
            bool passed = false;
        };
        // Shared by this thread and the timer, which holds its own reference. The done flag tells
        // the timer to leave, and passed tells this thread that the timer closed the pipe.
        auto deadline = std::make_shared<Deadline>();
        SmartPtr<NamedServerPipe> server = thread->server;
        const std::chrono::milliseconds limit = workerConnectTimeout;
        SmartPtr<Thread> timer(new LambdaThread("Plugin worker connection", Thread::ThreadPriority::Normal,
                                                [deadline, server, limit] {
                                                    std::unique_lock<std::mutex> guard(deadline->lock);
                                                    // Gives false only when the limit ran out with done
                                                    // still unset. The pipe is closed under the same
                                                    // lock, so once this thread has set done and seen
                                                    // passed as false, the timer can no longer close it.
                                                    if (!deadline->changed.wait_for(
                                                            guard, limit, [&] { return deadline->done; })) {
                                                        deadline->passed = true;
                                                        server->close();
                                                    }
                                                }));
        timer->start();
        SmartPtr<NamedPipe> connection;
        String failure;
        bool failed = false;
        try {
            connection = thread->server->waitForConnection(nullptr);
        } catch (const IOException& e) {
            failure = e.getMessage();
            failed = true;
        }
        bool passed = false;
        {
            std::lock_guard<std::mutex> guard(deadline->lock);
            deadline->done = true;
            passed = deadline->passed;
        }
        deadline->changed.notify_all();
        timer->join();
        // Tested before the failure, because closing the pipe makes the wait fail as well and its
        // message would hide the timeout. A connection that arrived just as the limit passed
        // counts as a timeout too, since its server is closed.
        if (passed) {
            StringBuilder text("Plugin host is not responding: its audio thread ");
            text << static_cast<int>(worker) << " did not connect within " << static_cast<int>(limit.count())
                 << " ms";
            throw IOException(text.toString());
        }
        if (failed) {
            throw IOException(failure);
        }
        {
            std::lock_guard<std::mutex> guard(pipeLock);
            for (std::size_t i = 0; i < serverPipes.size(); ++i) {
                if (serverPipes[i] == thread->server) {
                    // From here the watcher leaves this pipe alone when the host exits, as it does
                    // with the main pipe.
                    connected[i] = true;
                }
            }
        }
        // Set before the worker is marked free: an audio thread that takes the worker by seeing
        // the 1 then also sees its pipe.
        thread->pipe = connection;
        workerFree[worker].store(1);
        return true;
    } catch (const IOException& e) {
        const String message = joined("Error connecting to audio thread to communicate with plug-ins host: ",
                                      e.getMessage());
        logError(message);
        hostDied(message, true);
        return false;
    }
}

std::int32_t RemotePluginHostProxy::acquireWorker()
{
    // Spins: an audio thread neither sleeps nor yields. A proxy that ended
    // returns nothing more, so a binding never waits for a worker that
    // cannot come back.
    while (!dead.load()) {
        const std::int32_t count = workerCount.load();
        // The lowest free index wins. The exchange from 1 to 0 lets a single thread have the
        // worker, and expected is set anew for each try because a failed exchange overwrites it.
        for (std::int32_t k = 0; k < count; ++k) {
            std::int32_t expected = 1;
            if (workerFree[k].compare_exchange_strong(expected, 0)) {
                return k;
            }
        }
    }
    return -1;
}

void RemotePluginHostProxy::releaseWorker(std::int32_t worker)
{
    // Index -1, left by a binding that got no worker, is ignored here, so unbinding needs no test
    // of its own.
    if (worker >= 0 && worker < workerCount.load()) {
        workerFree[worker].store(1);
    }
}

NamedPipe* RemotePluginHostProxy::getWorkerPipe(std::int32_t worker) const
{
    // The pipe itself can also be null, for a worker that was added but has not connected yet.
    if (worker < 0 || worker >= workerCount.load()) {
        return nullptr;
    }
    return workers[static_cast<std::size_t>(worker)]->pipe.get();
}

PluginAudioThreadProxy* RemotePluginHostProxy::getWorkerThread(std::int32_t worker) const
{
    if (worker < 0 || worker >= workerCount.load()) {
        return nullptr;
    }
    return workers[static_cast<std::size_t>(worker)].get();
}

SmartPtr<PluginAudioContext> RemotePluginHostProxy::createAudioContext(std::int32_t instanceId,
                                                                       const PluginIOState& ioState)
{
    return SmartPtr<PluginAudioContext>(new RemotePluginAudioContextProxy(this, instanceId, ioState));
}

// Ends the host in stages: ask the workers, ask the main thread, close our writing ends, wait,
// kill if the time runs out, then collect the exit code. If the host had already died the asking
// is skipped, but the waiting and reaping still happen.
void RemotePluginHostProxy::shutdown()
{
    if (!ownsHost) {
        PluginHostProxy::shutdown();
        return;
    }
    if (!running.load() && !process) {
        return;
    }
    // Read before the exchange below sets dead itself. On a repeated call shutdownRequested is
    // already set, so our own shutdown is not taken for a death of the host.
    const bool hostEndedFirst = dead.load() && !shutdownRequested.load();
    if (!dead.exchange(true)) {
        shutdownRequested.store(true);
        log(String("Sending a shutdown request to the plugin host"));
        for (std::int32_t k = 0; k < workerCount.load(); ++k) {
            SmartPtr<PluginAudioThreadProxy> thread = workers[static_cast<std::size_t>(k)];
            if (!thread || !thread->pipe) {
                continue;
            }
            try {
                OutputStream* out = thread->pipe->getOutputStream();
                // Command 3 ends the conversation on a worker pipe; 0, 1 and 2 are start, stop and
                // process. A failure on one pipe is logged and the other workers are still told.
                out->writeByte(3);
                out->flush();
                out->close();
            } catch (const IOException& e) {
                logError(joined("Error shutting down the output pipe for remote audio thread: ", e.getMessage()));
            }
        }
        PluginHostProxy::shutdown();
        {
            std::lock_guard<std::mutex> guard(lock);
            pending.clear();
            respondingChecks.clear();
        }
        {
            std::lock_guard<std::mutex> guard(notificationHandlersLock);
            notificationHandlers.clear();
        }
        // Our writing ends close: the host reads the shutdown request, then the end.
        if (pipe) {
            try {
                pipe->getOutputStream()->close();
            } catch (const IOException&) {
            }
        }
    }
    if (watcher) {
        std::unique_lock<std::mutex> guard(pipeLock);
        // The wait gives up pipeLock meanwhile, which the watcher needs to report the exit. The
        // flag is tested first, so an exit that came earlier returns at once.
        if (!hostExitedChanged.wait_for(guard, shutdownTimeout, [this] { return hostExited; })) {
            guard.unlock();
            StringBuilder line("Plugin host did not exit within ");
            line << static_cast<int>(shutdownTimeout.count()) << " ms of its shutdown request";
            logError(line.toString());
            killHost();
        }
    }
    if (replyThread) {
        // The reply thread reads until the host, exiting, closes its end.
        replyThread->join();
    }
    log(String("Waiting for plugin host process to exit"));
    std::int32_t code = exitCode.load();
    {
        std::lock_guard<std::mutex> guard(processLock);
        // On a repeated call the process is already reaped and code keeps the value stored in
        // exitCode.
        if (!reaped && process) {
            code = process->waitFor();
            reaped = true;
            exitCode.store(code);
        }
    }
    if (watcher) {
        watcher->join();
    }
    closeServerPipes();
    StringBuilder line("Plugin host process exited with code: ");
    line << static_cast<int>(code);
    log(line.toString());
    // Once, though shutdown may be called again (the last reference does).
    if ((hostEndedFirst || code != 0) && !deathLogged.exchange(true)) {
        logDeath(code);
    }
}

// Writes a single line such as "Plugin host process 4711 was ended by signal 11 (SIGSEGV) while
// running X from /path". shutdown() calls it after joining the watcher, so endSignal has its final
// value.
void RemotePluginHostProxy::logDeath(std::int32_t code)
{
    StringBuilder line("Plugin host process ");
    line << static_cast<int>(hostProcessId);
    const int signal = endSignal.load();
    if (signal != 0) {
        // Gives the name without its prefix, such as "SEGV", and null for a number it does not
        // know.
        const char* name = ::sigabbrev_np(signal);
        line << " was ended by signal " << signal << " (SIG" << (name ? name : "?") << ")";
    } else {
        line << " ended on its own with code " << static_cast<int>(code);
    }
    std::lock_guard<std::mutex> guard(ranLock);
    if (ran.empty()) {
        line << " before it ran any plug-in";
    } else {
        line << " while running ";
        for (std::size_t i = 0; i < ran.size(); ++i) {
            line << (i == 0 ? "" : ", ") << ran[i];
        }
    }
    log(line.toString());
}

RemotePluginAudioContextProxy::RemotePluginAudioContextProxy(RemotePluginHostProxy* proxy, std::int32_t instanceId,
                                                             const PluginIOState& ioState)
    : PluginAudioContext(true, false, proxy->getBlockSize(), ioState), proxy(proxy), instanceId(instanceId)
{
}

void RemotePluginAudioContextProxy::bindToAudioThread(std::int32_t index)
{
    PluginAudioContext::bindToAudioThread(index);
    // Spins until a worker is free. If the proxy is dead this is -1, and the first command then
    // fails in workerPipe.
    worker = proxy->acquireWorker();
}

void RemotePluginAudioContextProxy::unbindFromAudioThread()
{
    PluginAudioContext::unbindFromAudioThread();
    proxy->releaseWorker(worker);
    // Reset so that a second unbind does not free a worker that another context has taken
    // meanwhile.
    worker = -1;
}

NamedPipe& RemotePluginAudioContextProxy::workerPipe(const char* failure)
{
    NamedPipe* pipe = proxy->getWorkerPipe(worker);
    if (pipe == nullptr || proxy->isDead()) {
        // fail throws, so the dereference below is reached only with a pipe that is there.
        fail(failure, IOException(String("Communication lost with plugin host process")));
    }
    return *pipe;
}

// Reports the failure to the proxy, then throws; it does not return, which is why process() has no
// result after its catch. The prefixes passed in end with a space because the thread index
// follows: "... on client audio thread 2 using remote audio thread 0: ...".
void RemotePluginAudioContextProxy::fail(const char* what, const IOException& error)
{
    StringBuilder message(what);
    message << static_cast<int>(getCurrentAudioThreadIndex()) << " using remote audio thread "
            << static_cast<int>(worker) << ": " << error.getMessage();
    proxy->audioFailed(message.toString());
    throw IOException(error.getMessage());
}

// Sends a command that has no answer: the command byte, the client audio thread index and the
// instance id. An IOException on the way ends in fail.
void RemotePluginAudioContextProxy::sendCommand(std::uint8_t command, const char* failure)
{
    NamedPipe& pipe = workerPipe(failure);
    try {
        OutputStream& out = *pipe.getOutputStream();
        out.writeByte(command);
        out.writeInt32(getCurrentAudioThreadIndex());
        out.writeInt32(instanceId);
        if (PluginAudioThreadProxy* thread = proxy->getWorkerThread(worker)) {
            // Each command on this pipe is counted, starts and stops included, because process()
            // passes the count on as the command's position on the pipe.
            ++thread->commandsSent;
        }
        countCommand(PluginAudioThreadContextManager::getSignals(getCurrentAudioThreadIndex()), signalClockNanos());
        out.flush();
    } catch (const IOException& e) {
        fail(failure, e);
    }
}

void RemotePluginAudioContextProxy::countCommand(PluginAudioSignals* signals, std::int64_t sent)
{
    // Before the bytes leave: the host audio thread that reads them then
    // finds them counted, so the count it waits past is never one short.
    if (signals != nullptr) {
        signals->commandSent.store(sent, std::memory_order_relaxed);
        // The release store publishes the time stored just before it: a reader that acquires the
        // new count also sees that time. Load and store are separate steps, so this relies on one
        // thread writing these signals.
        signals->commands.store(signals->commands.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
}

void RemotePluginAudioContextProxy::startProcessing()
{
    sendCommand(0, "Could not start audio processing on client audio thread ");
}

// Sends one block's command and returns the host's answer. The command goes over the pipe and,
// when there are signals, also through shared memory, where the answer can be picked up sooner.
// The pipe carries an answer for each command as well, so one taken from shared memory is still
// owed there and has to be read later.
std::int32_t RemotePluginAudioContextProxy::process(std::int32_t frameCount, bool inputActive, bool realtime)
{
    static const char* failure = "Could not process audio on client audio thread ";
    NamedPipe& pipe = workerPipe(failure);
    PluginAudioThreadProxy& thread = *proxy->getWorkerThread(worker);
    PluginAudioSignals* signals = PluginAudioThreadContextManager::getSignals(getCurrentAudioThreadIndex());
    // Read before the command leaves. Taken afterwards it might already include the answer, and
    // the wait for a change would miss it.
    const std::uint32_t answered = signals != nullptr ? signals->answers.load(std::memory_order_acquire) : 0;
    try {
        OutputStream& out = *pipe.getOutputStream();
        out.writeByte(2);
        out.writeInt32(getCurrentAudioThreadIndex());
        out.writeInt32(instanceId);
        out.writeInt32(frameCount);
        out.writeByte(inputActive ? 1 : 0);
        out.writeByte(realtime ? 1 : 0);
        MirroredCommand mirrored;
        mirrored.worker = thread.signalTag;
        // Places this command among all those sent on the pipe, so the mirrored copy and the bytes
        // on the pipe can be matched.
        mirrored.onPipe = ++thread.commandsSent;
        mirrored.instanceId = instanceId;
        mirrored.frames = frameCount;
        mirrored.inputActive = inputActive;
        mirrored.realtime = realtime;
        const std::int64_t sent = signalClockNanos();
        std::uint32_t count = 0;
        if (signals != nullptr) {
            // Done before the flush, for the reason given in countCommand. The number returned is
            // used below to ask for the answer to this very command.
            count = mirrorAndCountCommand(*signals, mirrored, sent);
        }
        out.flush();
        // While the host serves this command. A wait that sleeps must not be
        // ended by bytes of answers already taken.
        if (thread.owedCount == PluginAudioThreadProxy::OWED_ANSWERS ||
            (thread.owedCount != 0 && answerTime.get() > ANSWER_SPIN_NANOS)) {
            // Two cases lead here: the table of owed answers is full, or a sleeping wait is
            // likely. That wait ends on any pipe input, so old answers left there would wake it at
            // once.
            readOwedAnswers(thread, pipe);
        }
        // Without shared signals the pipe is the only way back: older answers first, then a
        // blocking read for this one.
        if (signals == nullptr) {
            readOwedAnswers(thread, pipe);
            return pipe.getInputStream()->readInt32();
        }
        // An answer that comes within the spin is read without sleeping.
        waitForAnswer(pipe, *signals, answered, sent);
        std::int32_t result = 0;
        if (thread.signalTag != 0 && takeMirroredAnswer(*signals, count, result)) {
            // After results 5 and 7 taken this way the table holds 5, 7, and the pipe will deliver
            // 5, then 7, ahead of any later answer.
            thread.owedAnswers[thread.owedCount++] = result;
        } else {
            // The pipe keeps the order of the commands, so the owed answers stand before this one
            // and must be taken off first.
            readOwedAnswers(thread, pipe);
            result = pipe.getInputStream()->readInt32();
        }
        // One read past the spin includes this thread's wake-up; the
        // shortest recent answers set the expectation, so it is not kept.
        answerTime.note(signalClockNanos() - sent);
        return result;
    } catch (const IOException& e) {
        fail(failure, e);
    }
}

// Takes the pipe copies of earlier answers off the pipe and compares them with what shared memory
// gave. A difference means the two channels are out of step; the exception reaches process(),
// which reports it through fail.
void RemotePluginAudioContextProxy::readOwedAnswers(PluginAudioThreadProxy& thread, NamedPipe& pipe)
{
    const std::uint32_t owed = thread.owedCount;
    thread.owedCount = 0;
    for (std::uint32_t i = 0; i < owed; ++i) {
        if (pipe.getInputStream()->readInt32() != thread.owedAnswers[i]) {
            throw IOException(String("The answer on the worker pipe differs from the one the host gave beside it"));
        }
    }
}

// Waits for an answer without reading it. True means input or a changed answer count was seen,
// false that the time ran out. False is no error: process() then looks in shared memory and,
// failing that, blocks on the pipe.
bool RemotePluginAudioContextProxy::waitForAnswer(NamedPipe& pipe, PluginAudioSignals& signals,
                                                  std::uint32_t answered, std::int64_t sent)
{
    const std::int64_t expected = answerTime.get();
    if (expected <= ANSWER_SPIN_NANOS) {
        return answerSpin.waitForChangeUntil(signals.answers, answered, sent + ANSWER_SPIN_NANOS);
    }
    // Sleeps through most of the expected time and spins for the rest. With 300 µs expected and a
    // lead of 50 µs the sleep ends 250 µs after sending, and the spin lasts until
    // ANSWER_SPIN_NANOS past the 300.
    const std::int64_t wake = sent + expected - wakeLead.get();
    const std::int64_t now = signalClockNanos();
    if (wake > now) {
        if (pipe.waitForInput(wake - now)) {
            return true;
        }
        // How late the sleep really ended goes to wakeLead, whose value sets the wake time of
        // later waits.
        wakeLead.noteLateness(signalClockNanos() - wake);
    }
    return answerSpin.waitForChangeUntil(signals.answers, answered, sent + expected + ANSWER_SPIN_NANOS);
}

void RemotePluginAudioContextProxy::stopProcessing()
{
    sendCommand(1, "Could not stop audio processing on client audio thread ");
}

// Attaches to a host that is already connected, with no watcher and no workers of its own. The
// process may be null, which leaves the id at 0. The reply thread starts last, when the fields it
// reads are set.
RemotePluginHostProxy::RemotePluginHostProxy(PluginHostProxyHandler* handler, NamedPipe* pipe, ChildProcess* process,
                                             HostDiedCallback hostDied)
    : PluginHostProxy(handler), pipe(pipe), process(process),
      hostProcessId(process ? static_cast<std::int32_t>(process->getProcessId()) : 0),
      hostDiedCallback(std::move(hostDied))
{
    replyThread = new LambdaThread("Plugin async reply", Thread::ThreadPriority::AboveNormal,
                                   [this] { readReplies(); });
    replyThread->start();
}

RemotePluginHostProxy::~RemotePluginHostProxy()
{
    if (!ownsHost) {
        close();
        return;
    }
    // Tells hostDied not to take a reference to this proxy: its last one is gone, and a new one
    // would destroy it a second time.
    destroying.store(true);
    if (process && hostProcessId > 0) {
        shutdown();
    }
}

// Ends an attached proxy: stop the reply thread, answer what is pending, then close the output. It
// joins the reply thread and so must not be called from it. A second call returns at once, even
// while the first is still at work.
void RemotePluginHostProxy::close()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (closing.exchange(true)) {
            return;
        }
    }
    // A reply thread that met the host's death has left its read already;
    // otherwise closing the input ends the read in progress.
    if (pipe && !dead.load()) {
        try {
            pipe->getInputStream()->close();
        } catch (const IOException&) {
        }
    }
    // Joined before hostDied, so no reply is being delivered while the remaining requests are
    // failed.
    replyThread->join();
    // Called for its clean-up: requests still pending get an error, and the closing flag keeps the
    // callback from being told.
    hostDied(String("Plugin host proxy closed"), false, false);
    if (pipe) {
        try {
            pipe->getOutputStream()->close();
        } catch (const IOException&) {
        }
    }
}

void RemotePluginHostProxy::forgetPluginInstance(std::int32_t instanceId)
{
    std::vector<SmartPtr<PluginHostAsyncReplyHandler>> detached;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Only the handlers are taken; the requests stay in the table. Their replies may still
        // come, and without the entry readMessage could not read the body and would treat the id
        // as invalid.
        for (auto& entry : pending) {
            if (entry.second->isForPluginInstance(instanceId)) {
                if (SmartPtr<PluginHostAsyncReplyHandler> handler = entry.second->takeReplyHandler()) {
                    detached.push_back(std::move(handler));
                }
            }
        }
    }
    // Called outside the lock, so a handler may call back into this proxy without a deadlock.
    for (auto& handler : detached) {
        handler->detach();
    }
    if (instanceId >= 0) {
        std::lock_guard<std::mutex> guard(notificationHandlersLock);
        notificationHandlers.erase(instanceId);
    }
}

// Writes a request and, if it expects a reply, registers it first. An IOException does not reach
// the caller: hostDied gives the error to the reply handler, possibly before this method returns.
void RemotePluginHostProxy::send(PluginHostRequest* request, PluginHostAsyncReplyHandler* replyHandler)
{
    SmartPtr<PluginHostRequest> keep(request);
    if (request->expectsReply()) {
        // Registered before any byte leaves, because the reply thread may read the answer before
        // the write below has returned.
        std::lock_guard<std::mutex> guard(lock);
        const std::int32_t id = nextRequestId;
        // 0 announces a notification batch: after the largest id numbering starts again at 1.
        nextRequestId = id == std::numeric_limits<std::int32_t>::max() ? 1 : id + 1;
        request->setRequestId(id);
        request->setReplyHandler(replyHandler);
        pending[id] = keep;
        if (request->getTypeId() == PluginHostRequest::CHECK_IS_RESPONDING) {
            respondingChecks.push_back(keep);
        }
    }
    try {
        // Keeps messages from different threads from mixing on the pipe. It is a lock of its own
        // so that the reply thread can go on delivering while a write blocks.
        std::lock_guard<std::mutex> guard(writeLock);
        // SHUTDOWN is let through because shutdown() sets dead before the request goes out.
        if (dead.load() && request->getTypeId() != PluginHostRequest::SHUTDOWN) {
            throw IOException(String("Communication lost with plugin host process"));
        }
        OutputStream* out = pipe ? pipe->getOutputStream() : nullptr;
        if (!out) {
            throw IOException(String("Attempting to send requst to plug-in host process with no output stream"));
        }
        writeRequestMessage(*out, *request);
    } catch (const IOException& e) {
        hostDied(joined("Error sending request to plug-in host: ", e.getMessage()), false);
    }
}

void RemotePluginHostProxy::readReplies()
{
    InputStream* in = pipe ? pipe->getInputStream() : nullptr;
    if (!in) {
        return;
    }
    try {
        while (!dead.load()) {
            readMessage(*in);
        }
    } catch (const IOException& e) {
        // close() ends the read by closing the input, so an exception at that time is expected and
        // is not treated as a death.
        if (!closing.load()) {
            hostDied(joined("Could not read async reply: ", e.getMessage()), true);
        }
    } catch (const Exception& e) {
        log(joined("Plugin host async reply reader thread crashed", e.getMessage()));
    } catch (...) {
        log(String("Plugin host async reply reader thread crashed with unknown exception"));
    }
}

// Reads one whole message. A leading 0 is followed by a notification batch; any other number is a
// request id, followed by a bool and then the reply body or, for false, an error text. Each path
// that goes on reading must consume the message to its end, or the next one starts at the wrong
// byte.
void RemotePluginHostProxy::readMessage(InputStream& in)
{
    const std::int32_t first = in.readInt32();
    if (first == 0) {
        SmartPtr<PluginNotifications> batch = PluginNotifications::read(in);
        if (dead.load()) {
            return;
        }
        SmartPtr<PluginHostProxyHandler> handler;
        {
            std::lock_guard<std::mutex> guard(notificationHandlersLock);
            auto found = notificationHandlers.find(batch->getInstanceId());
            if (found != notificationHandlers.end()) {
                // A counted copy keeps the handler alive when forgetPluginInstance removes the
                // entry during the call, which runs outside the lock.
                handler = found->second;
            }
        }
        if (handler) {
            handler->sendNotifications(*batch);
        }
        return;
    }

    // Any message with a request id proves the host's main thread is running.
    SmartPtr<PluginHostRequest> request;
    std::vector<SmartPtr<PluginHostAsyncReplyHandler>> answeredChecks;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto& check : respondingChecks) {
            // Taking the handler leaves the check without one, so when its own reply arrives it is
            // read but not delivered a second time.
            if (SmartPtr<PluginHostAsyncReplyHandler> handler = check->takeReplyHandler()) {
                answeredChecks.push_back(std::move(handler));
            }
        }
        respondingChecks.clear();
        auto found = pending.find(first);
        if (found != pending.end()) {
            request = found->second;
        }
    }
    for (auto& handler : answeredChecks) {
        handler->handleReply(nullptr);
    }
    // The length of an unknown reply cannot be told, so the stream cannot be followed further. The
    // exception ends the reply thread's loop and the host is declared dead.
    if (!request) {
        StringBuilder message("Invalid async request id ");
        message << static_cast<int>(first);
        throw IOException(message.toString());
    }
    // The host connects a creation's worker before it answers.
    if (ownsHost && request->getTypeId() == PluginHostRequest::CREATE_PLUGIN_INSTANCE) {
        auto& creation = static_cast<CreatePluginInstanceRequest&>(*request);
        if (creation.getAudioThreadIndex() >= 0 && !connectWorker(creation.getAudioThreadIndex())) {
            return;
        }
    }
    // The request stays pending until its body has been read: should the
    // host break in the middle, the host-died handling still answers it.
    if (!in.readBool()) {
        const String message = in.readString();
        deliver(*request, nullptr, &message);
        return;
    }
    SmartPtr<PluginHostReply> reply = request->readReply(in);
    if (reply && reply->getKind() == PluginHostReply::CREATE_PLUGIN_INSTANCE && !dead.load()) {
        auto& created = static_cast<CreatePluginInstanceReply&>(*reply);
        auto& creation = static_cast<CreatePluginInstanceRequest&>(*request);
        if (PluginHostProxyHandler* handler = creation.getNotificationHandler()) {
            std::lock_guard<std::mutex> guard(notificationHandlersLock);
            // Registered before the reply is delivered. Batches are read by this same thread, so
            // the first one after the creation already finds its handler.
            notificationHandlers[created.getInstanceId()] = handler;
        }
    }
    deliver(*request, reply.get(), nullptr);
}

// Hands a reply or an error to the request's handler. Under the lock either this method or
// hostDied takes the handler, so it is not answered twice. A request whose handler was taken
// earlier is just removed.
void RemotePluginHostProxy::deliver(PluginHostRequest& request, PluginHostReply* reply, const String* error)
{
    SmartPtr<PluginHostAsyncReplyHandler> handler;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (dead.load()) {
            return; // the host-died handling has answered it
        }
        pending.erase(request.getRequestId());
        handler = request.takeReplyHandler();
    }
    if (!handler) {
        return;
    }
    if (error) {
        handler->handleError(*error);
    } else {
        handler->handleReply(reply);
    }
}

// Declares the host dead and may run on several threads and more than once. Each call answers
// whatever is pending at that moment; only the first goes on to the callback, the manager and the
// kill. fromReplyThread says who is calling, and announce whether the reason is logged.
void RemotePluginHostProxy::hostDied(const String& reason, bool fromReplyThread, bool announce)
{
    // Told on its own thread, the manager lets this proxy go at once, while
    // the death is still being handled here: the proxy stays until then.
    // (Elsewhere a last release waits for the reply thread in the destructor.)
    SmartPtr<RemotePluginHostProxy> self(ownsHost && !fromReplyThread && !destroying.load() ? this : nullptr);
    // After our own shutdown request the host's end is no failure.
    if (announce && !shutdownRequested.load()) {
        log(reason);
    }
    const String message = joined("Plugin host died: ", reason);
    std::vector<SmartPtr<PluginHostAsyncReplyHandler>> handlers;
    bool first = false;
    bool tell = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Also requests registered after the death: each is answered once.
        for (auto& entry : pending) {
            if (SmartPtr<PluginHostAsyncReplyHandler> handler = entry.second->takeReplyHandler()) {
                handlers.push_back(std::move(handler));
            }
        }
        pending.clear();
        respondingChecks.clear();
        // The exchange picks the one call that does the rest. Under the same lock deliver tests
        // dead, so a reply is either delivered before this point or left to the handlers collected
        // above.
        first = !dead.exchange(true);
        // Decided here, under the lock close() takes too: a death found
        // before close() began is told even when close() follows at once.
        tell = first && !closing.load();
    }
    // Runs without the lock, because a handler may send again. That send finds dead set and comes
    // back here, where its own request is answered and the call ends at the test of first.
    for (auto& handler : handlers) {
        handler->handleError(message);
    }
    if (ownsHost) {
        // Releases any thread blocked in a connection wait.
        closeServerPipes();
    }
    if (!first) {
        return;
    }
    if (hostDiedCallback && tell) {
        hostDiedCallback(fromReplyThread);
    }
    if (manager) {
        manager->proxyDied(*this, reason, !fromReplyThread);
    }
    if (ownsHost) {
        // Broken communication does not mean that the process has ended, so it is killed; killHost
        // does nothing if it was already reaped or signalled.
        killHost();
    } else if (process && process->getProcessId() > 0 && !killed.exchange(true)) {
        log(String("Killing pluginhost process"));
        ::kill(process->getProcessId(), SIGKILL);
    }
}

} // namespace plugin
