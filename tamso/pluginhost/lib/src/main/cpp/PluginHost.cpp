/*
 * Runs the plug-in host's main thread and owns the loaded plug-ins, their instances and the thread
 * pool. Other threads queue actions and wake a poll loop, which also serves a periodic timer and
 * added descriptors. Work runs inside event scopes, and jobs put off during an event run when it
 * ends. Instances enter the registry once active, and audio threads look them up there without a
 * lock. A library that loses its last instance waits a while before it is unloaded. Queued
 * actions, plug-in lists and poll sources belong to the main thread.
 */
#include "plugin/PluginHost.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "DpiGuard.h"
#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/ProcessorCount.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "plugin/PluginInstance.h"
#include "plugin/PluginText.h"

using namespace base::core;

namespace plugin {

namespace {

// The host made last. The destructor clears it only if it still names that host, so a newer one
// stays current.
std::atomic<PluginHost*> currentHost{nullptr};

std::uint32_t callingThreadId()
{
    return static_cast<std::uint32_t>(::gettid());
}

std::int64_t monotonicMillis()
{
    return static_cast<std::int64_t>(System::currentTimeNanos(false) / 1000000);
}

class LambdaPluginHostAction : public PluginHostAction {
public:
    explicit LambdaPluginHostAction(std::function<void()> function) : function(std::move(function)) {}
    void run(PluginHost&) override { function(); }

private:
    std::function<void()> function;
};

// An exception_ptr shows its type only when rethrown. The pointer must not be null, which holds
// for the callers here, as they pass current_exception() from inside a catch block.
String exceptionText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.getMessage();
    } catch (const std::exception& e) {
        return String(e.what());
    } catch (...) {
        return String("unknown exception");
    }
}

} // namespace

// ---- registry ----

PluginInstanceRegistry::PluginInstanceRegistry(std::int32_t capacity)
{
    auto slots = std::make_unique<Slots>();
    slots->capacity = capacity;
    slots->slots = std::make_unique<std::atomic<PluginInstance*>[]>(static_cast<std::size_t>(capacity));
    for (std::int32_t i = 0; i < capacity; ++i) {
        slots->slots[i].store(nullptr);
    }
    current.store(slots.get());
    // Each slot array stays owned until the registry goes, since a reader may still hold a pointer
    // to an outgrown one.
    arrays.push_back(std::move(slots));
    instances.reserve(static_cast<std::size_t>(capacity));
}

PluginInstanceRegistry::~PluginInstanceRegistry() = default;

// There is no lock against a second writer: add() and remove() must run on one thread at a time,
// while get() may run beside them.
void PluginInstanceRegistry::add(std::int32_t id, PluginInstance* instance)
{
    instances.emplace_back(instance);
    Slots* slots = current.load();
    if (id >= slots->capacity) {
        auto grown = std::make_unique<Slots>();
        // With a capacity of 16, id 16 gives 32, and id 40 gives 45, because doubling alone would
        // not reach it.
        grown->capacity = std::max(2 * slots->capacity, id + 5);
        grown->slots = std::make_unique<std::atomic<PluginInstance*>[]>(static_cast<std::size_t>(grown->capacity));
        for (std::int32_t i = 0; i < grown->capacity; ++i) {
            grown->slots[i].store(i < slots->capacity ? slots->slots[i].load() : nullptr);
        }
        slots = grown.get();
        // Published only when filled, so that get() finds either the old array or a complete new
        // one.
        current.store(slots);
        arrays.push_back(std::move(grown));
    }
    if (id >= 0) {
        slots->slots[id].store(instance);
    }
}

// Must not be called from inside a reader's own section: it would wait for a sequence that only
// the caller can move on.
void PluginInstanceRegistry::remove(std::int32_t id)
{
    Slots* slots = current.load();
    PluginInstance* instance = nullptr;
    if (id >= 0 && id < slots->capacity) {
        instance = slots->slots[id].exchange(nullptr);
    }
    if (instance == nullptr) {
        return;
    }
    // A reader inside now may have found the instance before it left: its
    // section ends within the call it is serving. The exchange above and the
    // reader's entering store are both sequentially consistent, so a reader
    // this does not see inside finds the slot empty.
    for (const auto& reader : readers) {
        const std::uint64_t seen = reader->sequence.load();
        // An odd sequence means that the reader is inside. Waiting for any change is enough, even
        // if the reader has entered again, because the later section finds the slot empty.
        if ((seen & 1u) != 0) {
            while (reader->sequence.load(std::memory_order_acquire) == seen) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
    }
    auto found = std::find_if(instances.begin(), instances.end(),
                              [&](const SmartPtr<PluginInstance>& i) { return i.get() == instance; });
    if (found != instances.end()) {
        // Drops the registry's reference, possibly the last one, and so comes after the wait.
        instances.erase(found);
    }
}

// The reader sits behind a unique_ptr, so the reference stays valid as more are added. remove()
// walks this list without a lock, so the two must not overlap.
PluginInstanceRegistry::Reader& PluginInstanceRegistry::addReader()
{
    readers.push_back(std::make_unique<Reader>());
    return *readers.back();
}

// The result carries no reference. Away from the thread that removes instances, it may be used
// only within a reader's section, which is what remove() waits for.
PluginInstance* PluginInstanceRegistry::get(std::int32_t id) const
{
    Slots* slots = current.load();
    if (id < 0 || id >= slots->capacity) {
        return nullptr;
    }
    return slots->slots[id].load();
}

std::int32_t PluginInstanceRegistry::getCapacity() const
{
    return current.load()->capacity;
}

// ---- host ----

PluginHost::PluginHost(bool dpiAware, Clock clock)
    : actions(String("PluginHostAction"), ACTION_QUEUE_CAPACITY), mainThreadId(callingThreadId()),
      dpiAware(dpiAware), clock(clock ? std::move(clock) : Clock(monotonicMillis))
{
    if (dpiAware) {
        setThreadToDpiAwareAndInstallCreateThreadTrap();
    } else {
        setThreadToDpiUnawareAndUninstallCreateThreadTrap();
    }
    // Non-blocking, so that runPendingActions() can read it even when no wake is waiting.
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (wakeFd < 0 || timerFd < 0) {
        // Fetched before the descriptors are closed, as close() may overwrite the error.
        const String reason = System::getLastErrorMessage();
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
        if (timerFd >= 0) {
            ::close(timerFd);
        }
        throw IOException(joinText("Could not create the plug-in host's event descriptors: ", reason));
    }
    itimerspec period{};
    // The interval repeats the timer and the first value starts it; a first value of zero would
    // leave it switched off. tv_nsec has to stay under one second, so the period must be below
    // 1000 ms.
    period.it_interval.tv_nsec = IDLE_PERIOD_MS * 1000000;
    period.it_value.tv_nsec = IDLE_PERIOD_MS * 1000000;
    ::timerfd_settime(timerFd, 0, &period, nullptr);
    // Set last, so that getCurrent() never returns a host whose set-up failed.
    currentHost.store(this);
}

PluginHost::~PluginHost()
{
    PluginHost* self = this;
    currentHost.compare_exchange_strong(self, nullptr);
    // Actions still queued hold references; release them unrun.
    PluginHostAction* action = nullptr;
    while (actions.tryPop(action)) {
        action->decrementRefCount();
    }
    pool.reset();
    ::close(wakeFd);
    ::close(timerFd);
}

PluginHost* PluginHost::getCurrent()
{
    return currentHost.load();
}

bool PluginHost::isMainThread() const
{
    return callingThreadId() == mainThreadId;
}

std::int64_t PluginHost::currentTimeMillis() const
{
    return clock();
}

// EAGAIN means that the counter is full. The descriptor is then readable anyway and the loop will
// wake, so this is no error.
void PluginHost::wake()
{
    const std::uint64_t one = 1;
    if (::write(wakeFd, &one, sizeof one) != static_cast<ssize_t>(sizeof one) && errno != EAGAIN) {
        StringBuilder line("PluginHost::asyncExec - GetLastError() returned ");
        line << errno;
        System::out()->println(line.toString());
    }
}

// The reference is taken before the push, because the main thread may run and release the action
// at once. The wake comes after it, so that the woken loop finds the action.
void PluginHost::asyncExec(PluginHostAction* action)
{
    action->incrementRefCount();
    actions.push(action);
    wake();
}

void PluginHost::asyncExecFunction(std::function<void()> function)
{
    SmartPtr<PluginHostAction> action(new LambdaPluginHostAction(std::move(function)));
    asyncExec(action.get());
}

// On the main thread the function runs before this returns, ahead of actions still queued. From
// elsewhere it is queued, and the caller does not wait.
void PluginHost::execOnMainThread(std::function<void()> function)
{
    if (isMainThread()) {
        function();
    } else {
        asyncExecFunction(std::move(function));
    }
}

void PluginHost::runAction(PluginHostAction* action)
{
    // A second reference has to exist before the queue's is given up, or the action could be
    // deleted here.
    SmartPtr<PluginHostAction> keep(action);
    action->decrementRefCount(); // the queue's reference
    EventScope event(*this);
    try {
        action->run(*this);
    } catch (...) {
        // One failing action must not end the host: requests answer their own
        // failures (the request action catches first); anything else is logged.
        System::err()->println(joinText("PluginHost: Exception while running an action: ", exceptionText(std::current_exception())));
    }
}

// The quit flag is tested before each pop, so an action is not taken off and then lost. What
// remains is released by the destructor.
void PluginHost::drainActions()
{
    PluginHostAction* action = nullptr;
    while (!quitting.load() && actions.tryPop(action)) {
        runAction(action);
    }
}

// Does the loop's work for actions without the loop, and does not stop for quit(). Actions queued
// by a running action are run and counted as well.
std::int32_t PluginHost::runPendingActions()
{
    std::uint64_t count = 0;
    (void)::read(wakeFd, &count, sizeof count);
    std::int32_t ran = 0;
    PluginHostAction* action = nullptr;
    while (actions.tryPop(action)) {
        runAction(action);
        ++ran;
    }
    return ran;
}

void PluginHost::runMessageLoop()
{
    loopRunning.store(true);
    std::vector<pollfd> fds;
    drainActions();
    while (!quitting.load()) {
        // Built anew each round, as callbacks can add and remove sources. The two fixed entries
        // come first, so indexes 0 and 1 are the wake and the timer.
        fds.assign({{wakeFd, POLLIN, 0}, {timerFd, POLLIN, 0}});
        for (const auto& source : pollSources) {
            fds.push_back({source.first, POLLIN, 0});
        }
        int ready;
        {
            EventScope event(*this);
            ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), -1);
        }
        if (ready < 0) {
            continue; // EINTR
        }
        if (fds[0].revents & POLLIN) {
            // The counter is emptied before the queue. An action pushed after that makes the
            // descriptor readable again; the other order could swallow its wake and leave it
            // waiting.
            std::uint64_t count = 0;
            (void)::read(wakeFd, &count, sizeof count);
            drainActions();
        }
        if ((fds[1].revents & POLLIN) && !quitting.load()) {
            // Without the read the timer would stay readable and poll() would return at once.
            // Several missed periods make one tick.
            std::uint64_t expirations = 0;
            (void)::read(timerFd, &expirations, sizeof expirations);
            runIdleTick();
        }
        for (std::size_t i = 2; i < fds.size() && !quitting.load(); ++i) {
            // Hang-ups and errors reach the callback too. poll() reports them unasked, so a source
            // left unserved would keep the loop spinning.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            // Looked up again: an earlier callback may have removed it.
            for (const auto& source : pollSources) {
                if (source.first == fds[i].fd) {
                    // A copy, because the callback may remove its own source and with it the
                    // stored function. The break afterwards is needed for the same reason: the
                    // list may have changed.
                    std::function<void()> callback = source.second;
                    EventScope event(*this);
                    callback();
                    break;
                }
            }
        }
    }
    loopRunning.store(false);
    loopEnded.release();
}

// A descriptor has one callback, so a new one replaces the old. The list has no lock and belongs
// to the loop's thread; poll() watches the new source from the next round on.
void PluginHost::addPollSource(int fd, std::function<void()> callback)
{
    removePollSource(fd);
    pollSources.emplace_back(fd, std::move(callback));
}

void PluginHost::removePollSource(int fd)
{
    for (auto it = pollSources.begin(); it != pollSources.end(); ++it) {
        if (it->first == fd) {
            pollSources.erase(it);
            return;
        }
    }
}

// From another thread this returns once a running loop has ended. On the main thread it must not
// wait, since the loop can only end after the caller returns.
void PluginHost::quit()
{
    quitting.store(true);
    wake();
    if (!isMainThread() && loopRunning.load()) {
        loopEnded.acquire();
        loopEnded.release(); // later callers pass too
    }
}

void PluginHost::setWatchdogHooks(std::function<void()> suspend, std::function<void()> resume)
{
    watchdogSuspend = std::move(suspend);
    watchdogResume = std::move(resume);
}

void PluginHost::suspendWatchdog()
{
    if (watchdogSuspend) {
        watchdogSuspend();
    }
}

void PluginHost::resumeWatchdog()
{
    if (watchdogResume) {
        watchdogResume();
    }
}

void PluginHost::runIdleTick()
{
    EventScope event(*this);
    // Copy: an idle step may destroy nothing, but a format's idle may queue.
    std::vector<SmartPtr<PluginInstance>> instances = registry.getInstances();
    for (auto& instance : instances) {
        // The copied list holds references, so an instance that an earlier idle step destroyed is
        // still there to be asked, and is skipped.
        if (!instance->isDestroyed()) {
            try {
                instance->idle();
            } catch (...) {
                System::err()->println(joinText("PluginHost: Exception in idle of plugin instance: ", exceptionText(std::current_exception())));
            }
        }
    }
    unloadExpiredPlugins();
}

// ---- events ----

void PluginHost::enterEvent()
{
    // A nested event first runs the jobs left by the one around it, so they do not wait behind the
    // nested work.
    if (eventDepth > 0) {
        runRunnablesAtEndOfEvent();
    }
    ++eventDepth;
}

// The depth drops after the jobs have run: they count as part of the event, and the assertion in
// runRunnablesAtEndOfEvent() needs a depth above 0.
void PluginHost::leaveEvent()
{
    runRunnablesAtEndOfEvent();
    --eventDepth;
}

bool PluginHost::isProcessingEventOnMainThread() const
{
    return isMainThread() && eventDepth > 0;
}

// For the main thread, as the queue has no lock. A job added outside an event waits until a later
// one ends.
void PluginHost::runAtEndOfEvent(std::function<void()> job)
{
    runnables.push_back(std::move(job));
}

void PluginHost::runRunnablesAtEndOfEvent()
{
    BASE_ASSERT(isProcessingEventOnMainThread());
    while (!runnables.empty()) {
        // Taken off the queue before it runs. A job that enters a nested event comes back into
        // this loop and would otherwise be run again. Jobs added by a job run in the same pass.
        std::function<void()> job = std::move(runnables.front());
        runnables.pop_front();
        try {
            job();
        } catch (...) {
            System::err()->println(joinText("PluginHost: Exception in end-of-event job: ", exceptionText(std::current_exception())));
        }
    }
}

void PluginHost::runRequest(PluginHostRequest& request)
{
    if (isTracing()) {
        System::out()->println(joinText("PluginHost: Run ", request.toString()));
    }
    request.execute(*this);
}

// ---- plug-ins ----

SmartPtr<Plugin> PluginHost::getPlugin(std::int32_t apiType, const String& path)
{
    // An unknown format throws here, before the lists are touched.
    PluginApi& api = getPluginApi(apiType);
    for (auto& plugin : loaded) {
        if (&plugin->getApi() == &api && plugin->getPath() == path) {
            return plugin;
        }
    }
    for (auto it = awaitingUnload.begin(); it != awaitingUnload.end(); ++it) {
        if (&(*it)->getApi() == &api && (*it)->getPath() == path) {
            // This reference has to be taken before the erase, which drops the list's own.
            SmartPtr<Plugin> plugin = *it;
            awaitingUnload.erase(it);
            plugin->setReleaseTime(0);
            loaded.push_back(plugin);
            return plugin;
        }
    }
    SmartPtr<Plugin> plugin = api.loadPlugin(*this, path);
    loaded.push_back(plugin);
    return plugin;
}

// Does nothing while instances remain. A plug-in that already waits is not in the loaded list, so
// its release time is not set back.
void PluginHost::releasePlugin(Plugin& plugin)
{
    if (plugin.getInstanceCount() != 0) {
        return;
    }
    auto found = std::find_if(loaded.begin(), loaded.end(), [&](const SmartPtr<Plugin>& p) { return p.get() == &plugin; });
    if (found != loaded.end()) {
        plugin.setReleaseTime(currentTimeMillis());
        awaitingUnload.push_back(*found);
        loaded.erase(found);
    }
}

SmartPtr<PluginInstance> PluginHost::createPluginInstance(std::int32_t instanceId, std::int32_t apiType,
                                                          const String& path, const String& pluginId)
{
    SmartPtr<Plugin> plugin = getPlugin(apiType, path);
    SmartPtr<PluginInstance> instance;
    try {
        instance = plugin->createInstance(*this, instanceId, pluginId);
        // A library without a complete factory makes no instance.
        if (!instance) {
            throw PluginException(joinText("No plug-in instance for ", pluginId, " in ", path));
        }
        instance->activate();
    } catch (...) {
        if (instance) {
            // A failure while cleaning up is swallowed, so that the caller gets the first error
            // from the rethrow below.
            try {
                instance->terminate();
            } catch (...) {
            }
            instance->setProcessingState(PluginInstance::DESTROYED);
        }
        // A library that never got an instance waits for unload like an unused one.
        releasePlugin(*plugin);
        throw;
    }
    // Reached only after activate() succeeded, so a failed instance is neither findable by id nor
    // counted on its plug-in.
    registry.add(instanceId, instance.get());
    plugin->addInstance();
    return instance;
}

void PluginHost::destroyPluginInstance(PluginInstance& instance)
{
    // The registry may hold the last reference. This one keeps the instance alive through the
    // steps below, and the next line does the same for its library.
    SmartPtr<PluginInstance> keep(&instance);
    SmartPtr<Plugin> plugin(instance.getModule());
    const std::int32_t id = instance.getInstanceId();
    instance.setBeingDestroyed();
    if (instance.getProcessingState() == PluginInstance::PROCESSING) {
        instance.callStopProcessing();
        instance.clearAudioContext();
    }
    instance.closeGUI();
    instance.deleteEditorWindow();
    instance.terminate();
    instance.setProcessingState(PluginInstance::DESTROYED);
    registry.remove(id);
    if (plugin) {
        plugin->removeInstance();
        // The library's last instance is gone: it waits for unload, so that a
        // new instance soon after revives it instead of loading it again.
        releasePlugin(*plugin);
    }
}

// Called from the idle tick, so a library goes at the first tick on which it has waited
// UNLOAD_DELAY_MS or longer.
void PluginHost::unloadExpiredPlugins()
{
    const std::int64_t now = currentTimeMillis();
    for (auto it = awaitingUnload.begin(); it != awaitingUnload.end();) {
        if (now - (*it)->getReleaseTime() >= UNLOAD_DELAY_MS) {
            // Keeps the plug-in alive past the erase. It leaves the list before unload() runs, so
            // getPlugin() can no longer revive it.
            SmartPtr<Plugin> plugin = *it;
            it = awaitingUnload.erase(it);
            System::out()->println(joinText("PluginHost: Unloading plugin ", plugin->getPath()));
            plugin->unload();
            plugin->freeLibrary();
        } else {
            ++it;
        }
    }
}

// Ignores the delay, but leaves plug-ins that still have instances. Each library waiting here is
// unloaded before the first one is freed, so code in one library is still mapped while another
// shuts down.
void PluginHost::unloadAllPlugins()
{
    for (auto it = loaded.begin(); it != loaded.end();) {
        if ((*it)->getInstanceCount() == 0) {
            awaitingUnload.push_back(*it);
            it = loaded.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& plugin : awaitingUnload) {
        System::out()->println(joinText("PluginHost: Unloading plugin ", plugin->getPath()));
        plugin->unload();
    }
    for (auto& plugin : awaitingUnload) {
        System::out()->println(joinText("PluginHost: Unloading plugin library ", plugin->getPath()));
        plugin->freeLibrary();
    }
    awaitingUnload.clear();
}

// ---- settings ----

void PluginHost::setRealtime(bool realtime)
{
    // A provider takes the place of the host's own pool. The lock is released before the pool is
    // torn down, so that threads asking for a pool are not held up by that.
    bool provided = false;
    {
        std::lock_guard<std::mutex> guard(providerLock);
        provided = static_cast<bool>(threadPoolProvider);
    }
    if (provided) {
        pool.reset();
        return;
    }
    if (pool && poolRealtime == realtime) {
        return;
    }
    // The old pool ends before the new one starts, so the two never run side by side.
    pool.reset();
    pool = std::make_unique<ThreadPool>(String("PluginsThreadPool"), base::core::availableProcessorCount(),
                                        realtime ? Thread::ThreadPriority::Audio : Thread::ThreadPriority::BelowNormal);
    poolRealtime = realtime;
}

// The pool is changed first, so that instances find the new one when they restart. Those already
// in the wanted mode keep running.
void PluginHost::applyRealtime(bool realtime)
{
    setRealtime(realtime);
    std::vector<SmartPtr<PluginInstance>> instances = registry.getInstances();
    for (auto& instance : instances) {
        if (instance->isRealtime() != realtime) {
            instance->setRealtime(realtime);
            instance->restartProcessing();
        }
    }
}

// A provider comes before the host's own pool. It is called under the lock, so replacing it waits
// for the call to end; it must not call anything that takes providerLock. The result may be null
// when there is neither.
ThreadPool* PluginHost::getThreadPool()
{
    {
        std::lock_guard<std::mutex> guard(providerLock);
        if (threadPoolProvider) {
            return &threadPoolProvider();
        }
    }
    return pool.get();
}

// The two atomics show the new values at once, while the rest changes later on the main thread.
void PluginHost::setupLocalEngine(std::int32_t newSampleRate, std::int32_t newBlockSize, bool realtime,
                                  std::int32_t kind, const String& identifier, const String& name,
                                  const ThreadPoolProvider& provider)
{
    setupSampleRate.store(newSampleRate);
    setupBlockSize.store(newBlockSize);
    SmartPtr<PluginHost> self(this);
    // Marks this set-up as the latest. If it takes generation 1 and a shutdown then makes it 2,
    // the queued function finds 2 and leaves without effect.
    const std::uint64_t generation = ++localEngineGeneration;
    asyncExecFunction([self, generation, newSampleRate, newBlockSize, realtime, kind, identifier, name, provider] {
        // An engine that went (or a newer set-up) before this ran: its
        // provider would outlive it.
        if (self->localEngineGeneration.load() != generation) {
            return;
        }
        // Comes before applyRealtime(), which asks whether there is a provider to decide on
        // keeping a pool.
        self->replaceThreadPoolProvider(provider);
        self->sampleRate = newSampleRate;
        self->blockSize = newBlockSize;
        self->setAudioDevice(kind, identifier, name);
        self->applyRealtime(realtime);
    });
}

// The generation is raised first, so that a set-up still in the queue cannot bring the old
// provider back afterwards.
void PluginHost::shutdownLocalEngine(const ThreadPoolProvider& provider)
{
    ++localEngineGeneration;
    replaceThreadPoolProvider(provider);
}

void PluginHost::replaceThreadPoolProvider(const ThreadPoolProvider& provider)
{
    {
        std::lock_guard<std::mutex> guard(providerLock);
        threadPoolProvider = provider;
    }
    // While the loop runs, the pool is torn down on the main thread, which also creates and reads
    // it. Without a loop a queued action might not run, so it is done here.
    if (isMainThread() || !loopRunning.load()) {
        pool.reset();
        return;
    }
    SmartPtr<PluginHost> self(this);
    asyncExecFunction([self] { self->pool.reset(); });
}

void PluginHost::setupDummyAudio()
{
    sampleRate = 44100;
    blockSize = 256;
    setAudioDevice(0, String("Dummy"), String("Dummy"));
    applyRealtime(true);
}

void PluginHost::setAudioDevice(std::int32_t kind, const String& identifier, const String& name)
{
    deviceKind = kind;
    deviceIdentifier = identifier;
    deviceName = name;
}

// ---- context menus ----

void PluginHost::setCreatedContextMenu(ContextMenuInfo* menu)
{
    {
        std::lock_guard<std::mutex> guard(contextMenuLock);
        createdContextMenu = menu;
    }
    // Released after the menu is stored, so a woken waiter finds it. A null menu wakes the waiter
    // too, which then takes an empty pointer.
    contextMenuSemaphore.release();
}

SmartPtr<ContextMenuInfo> PluginHost::takeCreatedContextMenu()
{
    std::lock_guard<std::mutex> guard(contextMenuLock);
    return std::move(createdContextMenu);
}

// ---- keys ----

bool PluginHost::handleKeyboardMessage(KeyReceiver* owner, const KeyMessage& message)
{
    if (owner == nullptr) {
        return false;
    }
    // A key-up is passed on only if its key-down was, so the receiver gets no release without a
    // press.
    if (!message.down) {
        if (heldKeys.erase(message.scanCode) == 0) {
            return false;
        }
    } else {
        heldKeys.insert(message.scanCode);
    }
    owner->postKey(message);
    return true;
}

namespace {

// The virtual key of a scan code on the US-English layout, for the keys the
// filter needs: letters (0x41-0x5A) and the space bar (0x20); 0 otherwise.
std::int32_t usEnglishVirtualKey(std::int32_t scanCode)
{
    static const char rows[][11] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const std::int32_t starts[] = {0x10, 0x1E, 0x2C};
    for (int row = 0; row < 3; ++row) {
        // The rows differ in length: 0x12 is 2 past the start of the first row and gives 'E',
        // which is 0x45. Upper-case letters have the same value as their virtual keys.
        const auto length = static_cast<std::int32_t>(std::char_traits<char>::length(rows[row]));
        if (scanCode >= starts[row] && scanCode < starts[row] + length) {
            return rows[row][scanCode - starts[row]];
        }
    }
    return scanCode == 0x39 ? 0x20 : 0;
}

} // namespace

// True means that the host has taken the message and the plug-in's window should not get it. The
// keys of a plug-in editor are passed on so that letters and the space bar still work while it has
// the focus.
bool PluginHost::filterKeyboardMessage(const KeyMessage& message, const PluginKeyboardState& keyboard)
{
    PluginInstance* target = nullptr;
    for (const auto& instance : registry.getInstances()) {
        PluginWindow* window = instance->getEditorWindow();
        // A parent of 0 means that there is none, and must not match a window whose handle is 0.
        if (window != nullptr && (window->getNativeHandle() == message.window ||
                                  (message.parentWindow != 0 && window->getNativeHandle() == message.parentWindow))) {
            target = instance.get();
            break;
        }
    }
    if (target != nullptr) {
        EventScope event(*this);
        const int caps = keyboard.capsLock ? 1 : 0;
        if (capsLockState != caps) {
            capsLockState = caps;
            target->sendNotification(new CapsLockStateChangedNotification(keyboard.capsLock));
        }
    }
    const bool held = heldKeys.count(message.scanCode) != 0;
    if (message.down) {
        // Repeats of a key that was taken are swallowed, but not posted again.
        if (held) {
            return true;
        }
        // A repeat for a key that is not held here means that its first press went to the plug-in,
        // so the rest goes there as well.
        if (message.autoRepeat) {
            return false;
        }
        if (keyboard.leftShift || keyboard.rightShift || keyboard.leftControl || keyboard.rightControl ||
            keyboard.leftAlt) {
            return false;
        }
        const std::int32_t key = usEnglishVirtualKey(message.scanCode);
        // The space bar passes whether or not note input is enabled; letters need it.
        if (key != 0x20) {
            if (!isComputerKeyboardNoteInputEnabled()) {
                return false;
            }
            if (key < 0x41 || key > 0x5A) {
                return false;
            }
        }
    } else if (!held) {
        // The press went to the plug-in, so the release has to follow it.
        return false;
    }
    if (target == nullptr) {
        return false;
    }
    handleKeyboardMessage(target->getEditorWindow(), message);
    return true;
}

// The slashes are replaced after joining, so those inside the two arguments change too: id "7" and
// channel "audio" end the name in "plugin7+audio".
String pluginHostPipeName(const String& pipeId, const String& channel)
{
    StringBuilder name("quonta/engine/plugin");
    name << pipeId << "/" << channel;
    return name.toString().replace(U'/', U'+');
}

} // namespace plugin
