/*
 * Hands out proxies to plug-in hosts, one in this process and others in separate processes, and
 * keeps track of who uses them. The manager finds or makes a remote provider by a key of bitness,
 * DPI awareness and group name; the provider creates its proxy on first request. When its last
 * user leaves, its host dies or it is shut down, a remote provider lets go of the proxy and takes
 * itself out of the manager's map. Settings and checks fan out from the manager to the local
 * provider and then to the remote ones. A host death noticed off the main thread is posted through
 * the manager before users are told.
 */
#include "tmo/plugin/PluginManager.h"

#include <chrono>
#include <thread>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "plugin/LocalPluginHostProxy.h"
#include "plugin/PluginHost.h"

using namespace base::core;

namespace tmo::core {

namespace {

// Counts the outstanding answers of one rendering-mode switch.
class ChangeRenderingModeReplyHandler : public plugin::PluginHostAsyncReplyHandler {
public:
    void detach() override { --count; }
    void handleReply(plugin::PluginHostReply*) override { --count; }
    void handleError(const String&) override { --count; }
    std::atomic<std::int32_t> count{0};
};

} // namespace

// ---- providers ----

SmartPtr<plugin::PluginHostProxy> PluginHostProxyProvider::getPluginHostProxy(PluginHostProxyUser* user)
{
    if (!proxy) {
        proxy = createPluginHostProxy();
    }
    // Every time: a host made since the setting changed learns it too.
    if (keyboardNoteInput) {
        proxy->setIsComputerKeyboardNoteInputEnabled(true);
    }
    users.insert(user);
    return proxy;
}

// A user that is not registered is ignored, so releasing twice is harmless. The local proxy is
// kept even with no users left.
void PluginHostProxyProvider::releasePluginHostProxy(PluginHostProxyUser* user)
{
    if (users.erase(user) == 0) {
        return;
    }
    if (users.empty() && !isLocal() && proxy) {
        // releaseProxy() makes a remote provider leave the manager's map, which may hold the last
        // reference to it. This one keeps the object alive until the method returns.
        SmartPtr<PluginHostProxyProvider> keep(this);
        proxy->shutdown();
        releaseProxy();
    }
}

// Users stay registered. A later release by one of them finds no proxy and just removes its entry.
void PluginHostProxyProvider::shutdown()
{
    if (proxy) {
        SmartPtr<PluginHostProxyProvider> keep(this);
        proxy->shutdown();
        releaseProxy();
    }
}

void PluginHostProxyProvider::releaseProxy()
{
    // The proxy is cleared before the hook runs, so code reached from onProxyReleased() already
    // sees a provider without one.
    proxy = nullptr;
    onProxyReleased();
}

void PluginHostProxyProvider::activateAppGUI()
{
    if (proxy) {
        proxy->activateAppGUI();
    }
}

void PluginHostProxyProvider::deactivateAppGUI()
{
    if (proxy) {
        proxy->deactivateAppGUI();
    }
}

// The value is remembered even without a proxy; getPluginHostProxy() passes it on once there is
// one.
void PluginHostProxyProvider::setIsComputerKeyboardNoteInputEnabled(bool enabled)
{
    if (enabled == keyboardNoteInput) {
        return;
    }
    keyboardNoteInput = enabled;
    if (proxy) {
        proxy->setIsComputerKeyboardNoteInputEnabled(enabled);
    }
}

void PluginHostProxyProvider::proxyDied(plugin::PluginHostProxy* dead)
{
    if (dead == nullptr || dead != proxy.get()) {
        return; // already replaced or released
    }
    SmartPtr<PluginHostProxyProvider> keep(this);
    // Keeps the dead proxy valid while the users are told, even if one of them makes the provider
    // drop it.
    SmartPtr<plugin::PluginHostProxy> held = proxy;
    // The set is emptied before the users are told. A user that calls releasePluginHostProxy()
    // from its callback is then no longer found, so that call returns early and does not shut down
    // a host that is already dead.
    const std::set<PluginHostProxyUser*> told = std::move(users);
    users.clear();
    for (PluginHostProxyUser* user : told) {
        user->onPluginHostDied();
    }
    releaseProxy();
}

// Returns true if at least one user reports true. Each user also gets the host's process id and
// the number of users sharing that host.
bool PluginHostProxyProvider::checkPluginsAreResponding(std::int64_t nowMillis)
{
    if (!proxy) {
        return false;
    }
    const std::int32_t processId = proxy->getHostProcessId();
    const bool inProcess = proxy->isLocal();
    const auto count = static_cast<std::int32_t>(users.size());
    bool any = false;
    // Runs over a copy, because a callback that adds or releases a user would change the set
    // during the loop.
    for (PluginHostProxyUser* user : std::vector<PluginHostProxyUser*>(users.begin(), users.end())) {
        // The call stands left of the ||, so users after the first true are still checked.
        any = user->checkPluginIsResponding(nowMillis, processId, inProcess, count) || any;
    }
    return any;
}

void PluginHostProxyProvider::clearPluginNotRespondingStates()
{
    for (PluginHostProxyUser* user : std::vector<PluginHostProxyUser*>(users.begin(), users.end())) {
        if (user->isMarkedNotResponding() && !user->isDestroyed()) {
            user->clearPluginNotResponding();
        }
    }
}

SmartPtr<plugin::PluginHostProxy> PluginHostProxyProvider::getPluginHostProxyForProcess(std::int32_t processId) const
{
    if (proxy && proxy->getHostProcessId() == processId) {
        return proxy;
    }
    return nullptr;
}

SmartPtr<plugin::PluginHostProxy> LocalPluginHostProxyProvider::createPluginHostProxy()
{
    plugin::PluginHost* host = plugin::PluginHost::getCurrent();
    if (host == nullptr) {
        throw IOException(String("No plugin host in this process"));
    }
    return SmartPtr<plugin::PluginHostProxy>(new plugin::LocalPluginHostProxy(host));
}

// May run on any thread. On the main thread the provider is told directly; otherwise the work is
// posted there.
void RemotePluginHostProxyProviderManager::proxyDied(plugin::RemotePluginHostProxy& proxy, const String&,
                                                     bool onMainThread)
{
    RemotePluginHostProxyProvider* target = provider.load();
    if (target == nullptr) {
        return;
    }
    if (onMainThread) {
        target->proxyDied(&proxy);
        return;
    }
    // Both stay counted until the action has run: the provider may leave the
    // manager and the proxy its provider in the meantime. The main thread may
    // be letting go of the provider's last reference right now: it is counted
    // only while it has another, under the lock its destructor takes before
    // its memory goes.
    SmartPtr<PluginHostProxyProvider> heldProvider;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Read again under the lock, since the provider may have gone after the first read.
        target = provider.load();
        if (target == nullptr || !target->tryIncrementRefCount()) {
            return;
        }
        heldProvider = target;
        // heldProvider now has its own count, so the one taken by tryIncrementRefCount() is given
        // back.
        target->decrementRefCount();
    }
    SmartPtr<plugin::PluginHostProxy> heldProxy(&proxy);
    PluginManager::getInstance().post([heldProvider, heldProxy] { heldProvider->proxyDied(heldProxy.get()); });
}

RemotePluginHostProxyProvider::RemotePluginHostProxyProvider(PluginManager& manager, std::int32_t hostType,
                                                             bool dpiAware, const String& groupName)
    : manager(manager), hostType(hostType), dpiAware(dpiAware), groupName(groupName),
      providerManager(new RemotePluginHostProxyProviderManager(this))
{
}

// The provider manager is a separate counted object holding a plain pointer back here, so it has
// to forget this provider before the memory goes.
RemotePluginHostProxyProvider::~RemotePluginHostProxyProvider()
{
    providerManager->forget();
}

SmartPtr<plugin::PluginHostProxy> RemotePluginHostProxyProvider::createPluginHostProxy()
{
    // Type 1 is the native host and 0 the non-native one, as set in getRemoteProvider().
    if (hostType != 0 && hostType != 1) {
        System::err()->println(String("Illegal state: Unknow plugin host type"));
        std::abort();
    }
    const String& executable = manager.getExecutable(hostType == 1);
    PluginManager::HostAudioSetup setup;
    if (!manager.getAudioSetup(setup)) {
        throw IOException(String("No audio device to start a plugin host for"));
    }
    const std::int32_t block = plugin::RemotePluginHostProxy::blockSizeFor(setup.deviceBlockSize);
    SmartPtr<plugin::RemotePluginHostProxy> proxy(new plugin::RemotePluginHostProxy(nullptr));
    // The proxy is returned only after the host process has been started. If starting throws, the
    // provider keeps no half-started proxy.
    proxy->startHostProcess(providerManager.get(), executable, groupName, setup.sampleRate, block, dpiAware,
                            setup.deviceKind, setup.deviceIdentifier, setup.deviceName, setup.options);
    return SmartPtr<plugin::PluginHostProxy>(proxy.get());
}

// Must build the same key as getRemoteProvider(), or the entry would stay in the map. The next
// request for this combination makes a new provider.
void RemotePluginHostProxyProvider::onProxyReleased()
{
    manager.removeRemoteProvider(PluginManager::remoteProviderKey(hostType == 1, dpiAware, groupName));
}

// ---- manager ----

PluginManager::PluginManager() : localProvider(new LocalPluginHostProxyProvider())
{
    setProcessPluginHosts(this);
}

PluginManager& PluginManager::getInstance()
{
    static PluginManager manager;
    return manager;
}

void PluginManager::setPluginHostExecutables(const String& nonNative, const String& native)
{
    nonNativeExecutable = nonNative;
    nativeExecutable = native;
}

void PluginManager::setAudioSetupSource(AudioSetupSource source)
{
    std::lock_guard<std::mutex> guard(engineLinkLock);
    audioSetup = std::move(source);
}

void PluginManager::setPoster(Poster value)
{
    std::lock_guard<std::mutex> guard(engineLinkLock);
    poster = std::move(value);
}

// False when no source is set or the source has no setup to give. The source runs with the lock
// held, so it must not call back into the methods here that take engineLinkLock.
bool PluginManager::getAudioSetup(HostAudioSetup& setup) const
{
    std::lock_guard<std::mutex> guard(engineLinkLock);
    return audioSetup && audioSetup(setup);
}

// Like getAudioSetup(), calls out under the lock. Once setPoster() has returned, the previous
// poster is therefore no longer running. Without a poster the work is dropped and the result is
// false.
bool PluginManager::post(std::function<void()> work) const
{
    std::lock_guard<std::mutex> guard(engineLinkLock);
    return poster && poster(std::move(work));
}

// A non-native, DPI-aware host for the group "fx" gets the key "fx-32-dpi-aware"; a native one
// without DPI awareness gets just "fx".
std::string PluginManager::remoteProviderKey(bool native, bool dpiAware, const String& groupName)
{
    std::string key = groupName.toStdString();
    if (!native) {
        key += "-32";
    }
    if (dpiAware) {
        key += "-dpi-aware";
    }
    return key;
}

SmartPtr<RemotePluginHostProxyProvider> PluginManager::getRemoteProvider(bool native, bool dpiAware,
                                                                         const String& groupName)
{
    const std::string key = remoteProviderKey(native, dpiAware, groupName);
    auto found = remoteProviders.find(key);
    if (found != remoteProviders.end()) {
        return found->second;
    }
    SmartPtr<RemotePluginHostProxyProvider> provider(
        new RemotePluginHostProxyProvider(*this, native ? 1 : 0, dpiAware, groupName));
    // A provider made after the setting changed missed the fan-out, so it is given the current
    // value here.
    provider->setIsComputerKeyboardNoteInputEnabled(keyboardNoteInput);
    remoteProviders[key] = provider;
    return provider;
}

void PluginManager::removeRemoteProvider(const std::string& key)
{
    remoteProviders.erase(key);
}

// Calls f on the local provider first, then on the remote ones. The counted copies also keep a
// provider alive when f makes it leave the map.
template <class F>
void PluginManager::forEachProvider(F&& f)
{
    SmartPtr<PluginHostProxyProvider> local(localProvider.get());
    f(*local);
    // Providers may leave the map while they are used.
    std::vector<SmartPtr<RemotePluginHostProxyProvider>> remotes;
    for (auto& entry : remoteProviders) {
        remotes.push_back(entry.second);
    }
    for (auto& provider : remotes) {
        f(*provider);
    }
}

void PluginManager::shutdownAllPluginHosts()
{
    forEachProvider([](PluginHostProxyProvider& provider) { provider.shutdown(); });
}

void PluginManager::activateAppGUI()
{
    forEachProvider([](PluginHostProxyProvider& provider) { provider.activateAppGUI(); });
}

void PluginManager::deactivateAppGUI()
{
    forEachProvider([](PluginHostProxyProvider& provider) { provider.deactivateAppGUI(); });
}

void PluginManager::setIsComputerKeyboardNoteInputEnabled(bool enabled)
{
    if (enabled == keyboardNoteInput) {
        return;
    }
    keyboardNoteInput = enabled;
    forEachProvider([enabled](PluginHostProxyProvider& provider) { provider.setIsComputerKeyboardNoteInputEnabled(enabled); });
}

void PluginManager::clearPluginNotRespondingStates()
{
    forEachProvider([](PluginHostProxyProvider& provider) { provider.clearPluginNotRespondingStates(); });
}

bool PluginManager::checkPluginsAreResponding(std::int64_t nowMillis)
{
    bool any = false;
    forEachProvider([&any, nowMillis](PluginHostProxyProvider& provider) {
        any = provider.checkPluginsAreResponding(nowMillis) || any;
    });
    return any;
}

SmartPtr<plugin::PluginHostProxy> PluginManager::findPluginHostProxy(std::int32_t processId)
{
    if (SmartPtr<plugin::PluginHostProxy> proxy = localProvider->getPluginHostProxyForProcess(processId)) {
        return proxy;
    }
    // The map can be walked directly here, as the lookup only compares process ids and does not
    // release providers.
    for (auto& entry : remoteProviders) {
        if (SmartPtr<plugin::PluginHostProxy> proxy = entry.second->getPluginHostProxyForProcess(processId)) {
            return proxy;
        }
    }
    return nullptr;
}

// Blocks the calling thread until the hosts have answered or the wait runs out, then goes on in
// either case.
void PluginManager::setRealtimeRendering(bool value)
{
    if (value == realtime) {
        return;
    }
    realtime = value;
    SmartPtr<ChangeRenderingModeReplyHandler> handler(new ChangeRenderingModeReplyHandler());
    forEachProvider([&handler, value](PluginHostProxyProvider& provider) {
        if (plugin::PluginHostProxy* proxy = provider.getProxy()) {
            // Counted before the request goes out, because the answer may arrive before
            // setRealtime() returns.
            ++handler->count;
            proxy->setRealtime(value, handler.get());
        }
    });
    // 500 rounds of 10 ms limit the wait to about five seconds; it ends sooner once the count
    // reaches zero.
    for (int i = 0; i < 500 && handler->count.load() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (const std::int32_t left = handler->count.load(); left > 0) {
        StringBuilder line("Could not switch rendering mode for ");
        line << static_cast<int>(left) << " plug-in hosts - proceeding with rendering anyway";
        System::err()->println(line.toString());
    }
}

} // namespace tmo::core
