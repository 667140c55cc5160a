#pragma once

// PluginManager: which process runs each plug-in device's plug-in, and the
// plug-in host processes kept alive while devices need them.
//
// Aims: one host process per host group, architecture and DPI mode, started
// when its first device asks and shut down when its last one leaves; a host
// that dies is reported once to each of its devices and replaced by a new
// one on the next request; engine-wide settings reach every host.
// Invariants: a remote provider is in the manager's map exactly while it may
// hand out its proxy; the local provider's proxy, once made, stays.
// Threads: the "Object Manager" thread (devices, providers, the manager). A
// host's death found elsewhere is moved there through the poster.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/PluginHostProxy.h"
#include "plugin/RemotePluginHostProxy.h"
#include "tmo/engine/EnginePluginHosts.h"

namespace plugin {
class PluginHost;
}

namespace tmo::core {

// What the manager needs of a device that uses a plug-in host.
class PluginHostProxyUser {
public:
    virtual ~PluginHostProxyUser() = default;
    // Object-manager thread: the device's host died (told once per death).
    virtual void onPluginHostDied() = 0;
    // Object-manager thread: checks the device's instance; true when it is
    // now marked not responding.
    virtual bool checkPluginIsResponding(std::int64_t nowMillis, std::int32_t processId, bool inProcess,
                                         std::int32_t deviceCount) = 0;
    virtual bool isMarkedNotResponding() const = 0;
    // Unmarks it and tells the user interface.
    virtual void clearPluginNotResponding() = 0;
    virtual bool isDestroyed() const { return false; }
};

class PluginManager;

class PluginHostProxyProvider : public base::core::Object {
public:
    // Makes the proxy on first use (IOException passes on), sends the
    // keyboard note-input setting when it is on, adds the user (once).
    base::core::SmartPtr<plugin::PluginHostProxy> getPluginHostProxy(PluginHostProxyUser* user);
    void releasePluginHostProxy(PluginHostProxyUser* user);
    void shutdown();
    void activateAppGUI();
    void deactivateAppGUI();
    void setIsComputerKeyboardNoteInputEnabled(bool enabled);
    // Only for the current proxy: tells every user, empties the set, lets the proxy go.
    void proxyDied(plugin::PluginHostProxy* proxy);
    bool checkPluginsAreResponding(std::int64_t nowMillis);
    void clearPluginNotRespondingStates();
    base::core::SmartPtr<plugin::PluginHostProxy> getPluginHostProxyForProcess(std::int32_t processId) const;
    virtual bool isLocal() const = 0;

    plugin::PluginHostProxy* getProxy() const { return proxy.get(); }
    std::size_t getUserCount() const { return users.size(); }

protected:
    virtual base::core::SmartPtr<plugin::PluginHostProxy> createPluginHostProxy() = 0;
    virtual void onProxyReleased() {}

private:
    void releaseProxy();

    base::core::SmartPtr<plugin::PluginHostProxy> proxy;
    std::set<PluginHostProxyUser*> users;
    bool keyboardNoteInput = false;
};

class LocalPluginHostProxyProvider : public PluginHostProxyProvider {
public:
    bool isLocal() const override { return true; }

protected:
    // On the current host core; IOException without one.
    base::core::SmartPtr<plugin::PluginHostProxy> createPluginHostProxy() override;
};

class RemotePluginHostProxyProvider;

// Moves a proxy's death report to the provider's thread.
class RemotePluginHostProxyProviderManager : public plugin::RemotePluginHostProxyManager {
public:
    explicit RemotePluginHostProxyProviderManager(RemotePluginHostProxyProvider* provider) : provider(provider) {}
    void proxyDied(plugin::RemotePluginHostProxy& proxy, const base::core::String& message,
                   bool onMainThread) override;
    // The provider's destructor: no report reaches it from here on. Waits for
    // a report that is taking its reference on another thread.
    void forget()
    {
        std::lock_guard<std::mutex> guard(lock);
        provider.store(nullptr);
    }

private:
    // Held by a report off the main thread while it takes the provider's
    // reference, and by `forget`.
    std::mutex lock;
    std::atomic<RemotePluginHostProxyProvider*> provider; // not owned
};

class RemotePluginHostProxyProvider : public PluginHostProxyProvider {
public:
    RemotePluginHostProxyProvider(PluginManager& manager, std::int32_t hostType, bool dpiAware,
                                  const base::core::String& groupName);
    ~RemotePluginHostProxyProvider() override;
    bool isLocal() const override { return false; }
    const base::core::String& getGroupName() const { return groupName; }

protected:
    base::core::SmartPtr<plugin::PluginHostProxy> createPluginHostProxy() override;
    // Leaves the manager's map.
    void onProxyReleased() override;

private:
    PluginManager& manager;
    std::int32_t hostType;
    bool dpiAware;
    base::core::String groupName;
    base::core::SmartPtr<RemotePluginHostProxyProviderManager> providerManager;
};

class PluginManager : public EnginePluginHosts {
public:
    // The audio device a new host process is started for.
    struct HostAudioSetup {
        std::int32_t sampleRate = 0;
        std::int32_t deviceBlockSize = 0;
        std::int32_t deviceKind = 1;
        base::core::String deviceIdentifier{"dummy"};
        base::core::String deviceName{"dummy"};
        // "trace", "debug", "debug-trace" or empty.
        base::core::String options;
    };
    // False when there is no engine with an audio device.
    using AudioSetupSource = std::function<bool(HostAudioSetup&)>;
    // Queues work on the "Object Manager" thread; false when there is none.
    using Poster = std::function<bool(std::function<void()>)>;

    static PluginManager& getInstance();
    ~PluginManager() override { setProcessPluginHosts(nullptr); }

    void setPluginHostExecutables(const base::core::String& nonNative, const base::core::String& native);
    const base::core::String& getExecutable(bool native) const { return native ? nativeExecutable : nonNativeExecutable; }
    // Any thread. The project connection installs both with its engine and
    // empties them before the engine goes; each is called under one lock, so
    // emptying waits for a call under way.
    void setAudioSetupSource(AudioSetupSource source);
    void setPoster(Poster value);
    bool getAudioSetup(HostAudioSetup& setup) const;
    bool post(std::function<void()> work) const;

    LocalPluginHostProxyProvider& getLocalProvider() { return *localProvider; }
    base::core::SmartPtr<RemotePluginHostProxyProvider> getRemoteProvider(bool native, bool dpiAware,
                                                                          const base::core::String& groupName);
    static std::string remoteProviderKey(bool native, bool dpiAware, const base::core::String& groupName);
    void removeRemoteProvider(const std::string& key);
    std::size_t getRemoteProviderCount() const { return remoteProviders.size(); }

    void shutdownAllPluginHosts();
    void activateAppGUI() override;
    void deactivateAppGUI() override;
    void setIsComputerKeyboardNoteInputEnabled(bool enabled);
    bool isComputerKeyboardNoteInputEnabled() const { return keyboardNoteInput; }
    void clearPluginNotRespondingStates() override;
    bool checkPluginsAreResponding(std::int64_t nowMillis) override;
    base::core::SmartPtr<plugin::PluginHostProxy> findPluginHostProxy(std::int32_t processId);
    // Waits up to 5 s for every host to switch.
    void setRealtimeRendering(bool realtime) override;
    bool isRealtimeRendering() const { return realtime; }

private:
    PluginManager();
    template <class F>
    void forEachProvider(F&& f);

    base::core::String nonNativeExecutable;
    base::core::String nativeExecutable;
    base::core::SmartPtr<LocalPluginHostProxyProvider> localProvider;
    std::map<std::string, base::core::SmartPtr<RemotePluginHostProxyProvider>> remoteProviders;
    bool keyboardNoteInput = false;
    bool realtime = true;
    mutable std::mutex engineLinkLock; // audioSetup, poster
    AudioSetupSource audioSetup;
    Poster poster;
};

} // namespace tmo::core
