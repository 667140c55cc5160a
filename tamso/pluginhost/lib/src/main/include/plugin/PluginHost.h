#pragma once

// PluginHost: the plug-in host core of one process (the engine's in-process
// host, or the plug-in host program's).
//
// Aims: every plug-in call except audio processing runs on one thread, the
// host main thread (the thread that constructed the host and runs its loop);
// other threads hand work over as actions, which run one by one, each as a
// main-thread event; jobs queued during an event run when it ends.
// The loop: an action queue (lock-free, 16,384 slots) whose pushes wake an
// eventfd, and a 40 ms monotonic timerfd for the idle tick, in one poll.
// Quitting sets a flag and wakes the loop; quit from another thread waits
// until the loop has ended.
// Invariants: the registry, the library lists, the runnables and the event
// depth are touched on the main thread only; the instance registry is also
// read by audio threads (lookups only, never freed arrays under them).
// Life cycle: construct on the main thread -> set up (sample rate, block size,
// device, realtime) -> runMessageLoop until quit -> unloadAllPlugins ->
// release.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "base/core/ConcurrentQueue.h"
#include "base/core/Object.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/ThreadPool.h"
#include "plugin/ContextMenuInfo.h"
#include "plugin/PluginApi.h"
#include "plugin/PluginHostRequest.h"
#include "plugin/PluginWindow.h"

namespace plugin {

class PluginInstance;

// A unit of work for the host main thread.
class PluginHostAction : public base::core::Object {
public:
    virtual void run(PluginHost& host) = 0;
};

// Instances by id. Growing replaces the slot array; old arrays are kept until
// the registry goes, so a reader on another thread never meets a freed one.
// A thread other than the main thread that uses what get found (the host
// program's audio workers) looks it up inside a section of its own Reader:
// remove waits until every reader that was inside when the instance left the
// array has left, so a found instance outlives the section that found it.
class PluginInstanceRegistry {
public:
    // One thread's read sections. enter and leave are the owning thread's
    // only: a store each, no lock, no allocation, no wait.
    class Reader {
    public:
        void enter() { sequence.store(sequence.load(std::memory_order_relaxed) + 1); }
        void leave() { sequence.store(sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    private:
        friend class PluginInstanceRegistry;
        // Odd while inside a section.
        std::atomic<std::uint64_t> sequence{0};
    };

    explicit PluginInstanceRegistry(std::int32_t capacity);
    ~PluginInstanceRegistry();
    // Main thread. Grows to max(2 * capacity, id + 5) when id does not fit.
    void add(std::int32_t id, PluginInstance* instance);
    // Main thread. Once the instance is out of the array, waits for the
    // readers inside a section since before, then drops the registry's
    // reference.
    void remove(std::int32_t id);
    // Any thread. Null for an unknown id or one outside the array.
    PluginInstance* get(std::int32_t id) const;
    // Main thread. A reader that lives as long as the registry.
    Reader& addReader();
    std::int32_t getCapacity() const;
    // Main thread, registration order.
    const std::vector<base::core::SmartPtr<PluginInstance>>& getInstances() const { return instances; }

private:
    struct Slots {
        std::int32_t capacity;
        std::unique_ptr<std::atomic<PluginInstance*>[]> slots;
    };
    std::vector<base::core::SmartPtr<PluginInstance>> instances;
    std::vector<std::unique_ptr<Slots>> arrays;
    std::atomic<Slots*> current{nullptr};
    std::vector<std::unique_ptr<Reader>> readers;
};

class PluginHost : public base::core::Object {
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<std::int64_t()>;
    using ThreadPoolProvider = std::function<base::core::ThreadPool&()>;

    static constexpr std::uint32_t ACTION_QUEUE_CAPACITY = 16384;
    static constexpr std::int64_t IDLE_PERIOD_MS = 40;
    static constexpr std::int64_t UNLOAD_DELAY_MS = 3001;

    // On the thread that becomes the host main thread. Sets the thread's DPI
    // mode through dpi-guard, makes the wake-up and timer descriptors and
    // becomes the current host. clock: the monotonic millisecond clock (tests
    // inject one). Throws IOException when the descriptors cannot be made.
    explicit PluginHost(bool dpiAware, Clock clock = Clock());
    ~PluginHost() override;

    // The current host of the process, or null.
    static PluginHost* getCurrent();

    // ---- main-thread hand-over (any thread) ----
    // Queues the action (counted) and wakes the loop.
    void asyncExec(PluginHostAction* action);
    void asyncExecFunction(std::function<void()> function);
    // Runs at once on the main thread, else queues.
    void execOnMainThread(std::function<void()> function);
    bool isMainThread() const;
    std::uint32_t getMainThreadId() const { return mainThreadId; }

    // ---- the loop ----
    // Main thread. Runs actions and idle ticks until quit; then releases the
    // loop-ended semaphore. Actions queued before it runs go first.
    void runMessageLoop();
    // Any thread. Sets quitting and wakes the loop; from another thread waits
    // until a running loop has ended.
    void quit();
    bool isQuitting() const { return quitting.load(); }
    // Main thread. A descriptor the loop waits on too (a window system's
    // connection, a timer); the callback runs as one event when it is
    // readable. Removing it from inside a callback is allowed.
    void addPollSource(int fd, std::function<void()> callback);
    void removePollSource(int fd);
    // Main thread, outside the loop (in-process use, tests): runs the queued
    // actions and, when timerDue, one idle tick; returns the actions run.
    std::int32_t runPendingActions();
    // Main thread: the idle tick as one event.
    void runIdleTick();
    // Called on the main thread around work that may block it for long
    // (the engine switches its audio-device watchdog off and on).
    void setWatchdogHooks(std::function<void()> suspend, std::function<void()> resume);
    void suspendWatchdog();
    void resumeWatchdog();

    // ---- events (main thread) ----
    void enterEvent();
    void leaveEvent();
    struct EventScope {
        explicit EventScope(PluginHost& host) : host(host) { host.enterEvent(); }
        ~EventScope() { host.leaveEvent(); }
        PluginHost& host;
    };
    bool isProcessingEventOnMainThread() const;
    // Queues a job for the end of the current event.
    void runAtEndOfEvent(std::function<void()> job);
    void runRunnablesAtEndOfEvent();

    // ---- requests (main thread) ----
    // Traces "PluginHost: Run " + text when tracing, then executes.
    void runRequest(PluginHostRequest& request);

    // ---- plug-ins (main thread) ----
    base::core::SmartPtr<Plugin> getPlugin(std::int32_t apiType, const base::core::String& path);
    // A caller that only listed or described the library lets it go: without
    // instances it waits for unload like a library whose last instance went.
    void releasePlugin(Plugin& plugin);
    // Loads, creates, activates and registers. Throws on failure (nothing registered).
    base::core::SmartPtr<PluginInstance> createPluginInstance(std::int32_t instanceId, std::int32_t apiType,
                                                              const base::core::String& path,
                                                              const base::core::String& pluginId);
    void destroyPluginInstance(PluginInstance& instance);
    // Any thread (audio threads look instances up).
    PluginInstance* getInstance(std::int32_t id) const { return registry.get(id); }
    const std::vector<base::core::SmartPtr<PluginInstance>>& getInstances() const { return registry.getInstances(); }
    const PluginInstanceRegistry& getRegistry() const { return registry; }
    // Main thread. A reader for a thread that looks instances up (above).
    PluginInstanceRegistry::Reader& addInstanceReader() { return registry.addReader(); }
    void unloadExpiredPlugins();
    void unloadAllPlugins();
    std::size_t getLoadedPluginCount() const { return loaded.size(); }
    std::size_t getPluginsAwaitingUnloadCount() const { return awaitingUnload.size(); }

    // ---- settings ----
    // Rebuilds the plug-in thread pool for the mode (nothing when unchanged).
    void setRealtime(bool realtime);
    // setRealtime, then restarts every instance whose realtime mark differs.
    void applyRealtime(bool realtime);
    base::core::ThreadPool* getThreadPool();
    // Engine: any thread. Stores the setup pair at once, applies the rest on
    // the main thread.
    void setupLocalEngine(std::int32_t sampleRate, std::int32_t blockSize, bool realtime, std::int32_t deviceKind,
                          const base::core::String& deviceIdentifier, const base::core::String& deviceName,
                          const ThreadPoolProvider& provider);
    // Any thread: the provider is replaced at once (an engine that goes must
    // not be reached through it afterwards); the own pool goes on the main
    // thread.
    void shutdownLocalEngine(const ThreadPoolProvider& provider);
    // Metadata and check modes: 44100 Hz, 256 frames, kind 0, "Dummy", realtime.
    void setupDummyAudio();
    void setAudioDevice(std::int32_t kind, const base::core::String& identifier, const base::core::String& name);

    PluginHostProxyHandler* getHandler() const { return handler.get(); }
    void setHandler(PluginHostProxyHandler* value) { handler = value; }
    bool isTracing() const { return trace.load(); }
    void setTracing(bool value) { trace.store(value); }
    bool isDpiAware() const { return dpiAware; }
    std::int32_t getSampleRate() const { return sampleRate; }
    std::int32_t getBlockSize() const { return blockSize; }
    void setSampleRate(std::int32_t value) { sampleRate = value; }
    void setBlockSize(std::int32_t value) { blockSize = value; }
    // The pair in-process audio contexts take their block size from, without
    // an engine (the self-test).
    void setSetupAudio(std::int32_t sampleRate, std::int32_t blockSize)
    {
        setupSampleRate.store(sampleRate);
        setupBlockSize.store(blockSize);
    }
    std::int32_t getSetupSampleRate() const { return setupSampleRate.load(); }
    std::int32_t getSetupBlockSize() const { return setupBlockSize.load(); }
    std::int32_t getAudioDeviceKind() const { return deviceKind; }
    const base::core::String& getAudioDeviceIdentifier() const { return deviceIdentifier; }
    const base::core::String& getAudioDeviceName() const { return deviceName; }
    bool isComputerKeyboardNoteInputEnabled() const { return keyboardNoteInput.load(); }
    void setComputerKeyboardNoteInputEnabled(bool value) { keyboardNoteInput.store(value); }
    // Milliseconds of the host's monotonic clock.
    std::int64_t currentTimeMillis() const;

    // ---- context menus ----
    // Any thread (the request reader): replaces the created menu under the
    // slot's lock and releases the semaphore once.
    void setCreatedContextMenu(ContextMenuInfo* menu);
    // Main thread: takes the menu out of the slot (null when none).
    base::core::SmartPtr<ContextMenuInfo> takeCreatedContextMenu();
    base::core::Semaphore& getContextMenuSemaphore() { return contextMenuSemaphore; }

    // ---- editor windows ----
    void setWindowFactory(PluginWindowFactory factory) { windowFactory = std::move(factory); }
    const PluginWindowFactory& getWindowFactory() const { return windowFactory; }
    // The window system's connection of this host, made by the first editor
    // window and closed with the host.
    const std::shared_ptr<void>& getWindowSystem() const { return windowSystem; }
    void setWindowSystem(std::shared_ptr<void> value) { windowSystem = std::move(value); }

    // ---- keys (main thread) ----
    using KeyMessage = PluginKeyMessage;
    using KeyReceiver = PluginKeyReceiver;
    // Forwards a key the plug-in did not take to the owner; a key-up whose
    // key-down was not forwarded is not forwarded (false); null gives false.
    bool handleKeyboardMessage(KeyReceiver* owner, const KeyMessage& message);
    // The filter of the main thread's key messages: true when the message is
    // consumed (forwarded to the editor's window, or a repeated key-down of a
    // forwarded key). Letters (on the US-English layout) go to a plug-in
    // editor's window only while computer-keyboard note input is enabled;
    // the space bar always; nothing with Shift, Control or left Alt held.
    // Reports a changed Caps Lock state through the editor's instance.
    bool filterKeyboardMessage(const KeyMessage& message, const PluginKeyboardState& keyboard);

private:
    void wake();
    // The engine's pool instead of our own (own again when empty).
    void replaceThreadPoolProvider(const ThreadPoolProvider& provider);
    void drainActions();
    void runAction(PluginHostAction* action);

    std::set<std::int32_t> heldKeys;
    int capsLockState = -1; // -1 none recorded yet
    std::atomic<bool> quitting{false};
    base::core::SmartPtr<PluginHostProxyHandler> handler;
    std::vector<base::core::SmartPtr<Plugin>> loaded;
    PluginInstanceRegistry registry{4};
    std::int32_t sampleRate = 44100;
    std::int32_t blockSize = 512;
    std::atomic<std::int32_t> setupSampleRate{0};
    std::atomic<std::int32_t> setupBlockSize{0};
    std::int32_t deviceKind = 9;
    base::core::String deviceIdentifier;
    base::core::String deviceName;
    base::core::ConcurrentQueue actions;
    std::uint32_t mainThreadId;
    bool dpiAware;
    std::atomic<bool> trace{false};
    std::int32_t eventDepth = 0;
    std::deque<std::function<void()>> runnables;
    std::atomic<bool> keyboardNoteInput{false};
    std::vector<base::core::SmartPtr<Plugin>> awaitingUnload;
    std::unique_ptr<base::core::ThreadPool> pool;
    bool poolRealtime = false;
    // Written by the engine's threads, read on the main and plug-in threads.
    mutable std::mutex providerLock;
    std::atomic<std::uint64_t> localEngineGeneration{0};
    ThreadPoolProvider threadPoolProvider;
    Clock clock;
    int wakeFd = -1;
    int timerFd = -1;
    std::atomic<bool> loopRunning{false};
    base::core::Semaphore loopEnded{0};
    std::function<void()> watchdogSuspend;
    std::function<void()> watchdogResume;
    std::mutex contextMenuLock;
    base::core::SmartPtr<ContextMenuInfo> createdContextMenu;
    base::core::Semaphore contextMenuSemaphore{0};
    PluginWindowFactory windowFactory;
    std::vector<std::pair<int, std::function<void()>>> pollSources;
    std::shared_ptr<void> windowSystem; // goes first: it removes its poll source
};

// The pipe name of a plug-in host channel: "quonta/engine/plugin" + pipe id +
// "/" + channel, with every "/" made a "+" (pipe names are single path
// components here): quonta+engine+plugin42-0+main.
base::core::String pluginHostPipeName(const base::core::String& pipeId, const base::core::String& channel);

} // namespace plugin
