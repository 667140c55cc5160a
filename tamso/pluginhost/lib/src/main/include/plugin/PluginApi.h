#pragma once

// The plug-in formats a host can load, and the library objects it loads.
//
// Aims: a format (VST 2, VST 3, CLAP, or a test format) registers one
// PluginApi under its type number; the host core asks the registry for the
// type a request names and lets the API load a library once per path.
// Invariants: one API per type; a Plugin belongs to one host and is loaded,
// entered and freed on that host's main thread only.
// Life cycle of a Plugin: loadPlugin -> createInstance (any number) -> when
// its last instance is destroyed the host keeps it waiting for unload ->
// revived by a new instance, or unload + freeLibrary after the grace time.

#include <cstdint>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace plugin {

class Plugin;
class PluginHost;
class PluginInstance;
class PluginMetadata;

// A plug-in library that could not be loaded. The kind tells the user
// interface why: not a plug-in at all, or one built for another architecture.
class PluginException : public base::core::Exception {
public:
    enum ErrorKind : std::int32_t { GENERAL = 0, NOT_A_PLUGIN = 1, WRONG_ARCHITECTURE = 2 };
    explicit PluginException(const base::core::String& message, ErrorKind kind = GENERAL,
                             const base::core::Exception* cause = nullptr)
        : base::core::Exception(message, cause), kind(kind)
    {
    }
    ErrorKind getErrorKind() const { return kind; }
    BASE_CORE_EXCEPTION_CLONE(PluginException)

private:
    ErrorKind kind;
};

class NotAPluginException : public PluginException {
public:
    explicit NotAPluginException(const base::core::String& message = base::core::String("Not a plug-in file"))
        : PluginException(message, NOT_A_PLUGIN)
    {
    }
    BASE_CORE_EXCEPTION_CLONE(NotAPluginException)
};

class WrongPluginArchitectureException : public PluginException {
public:
    explicit WrongPluginArchitectureException(
        const base::core::String& message = base::core::String("Wrong architecture"))
        : PluginException(message, WRONG_ARCHITECTURE)
    {
    }
    BASE_CORE_EXCEPTION_CLONE(WrongPluginArchitectureException)
};

// One plug-in format. Registered once per process, before any host loads.
class PluginApi {
public:
    virtual ~PluginApi() = default;
    // 0 VST 2, 1 VST 3, 2 CLAP; other numbers belong to no released format.
    virtual std::int32_t getType() const = 0;
    virtual base::core::String getName() const = 0;
    // Without the dot; empty when the format has no preset files of its own.
    virtual base::core::String getPresetFileExtension() const { return base::core::String(); }
    // Host main thread. Loads the library at path; throws PluginException or
    // another base-library exception.
    virtual base::core::SmartPtr<Plugin> loadPlugin(PluginHost& host, const base::core::String& path) = 0;
};

// Any thread, at start-up. Registers api under its type, replacing an earlier
// one; the api must outlive every host (formats register static objects).
void registerPluginApi(PluginApi* api);
// Removes the api of that type, if any (tests).
void unregisterPluginApi(std::int32_t type);
// The api of that type. Throws PluginException "Unknown plugin API type: " + type.
PluginApi& getPluginApi(std::int32_t type);

// A loaded plug-in library. Main thread of its host only.
class Plugin : public base::core::Object {
public:
    Plugin(PluginApi& api, const base::core::String& path) : api(api), path(path) {}

    PluginApi& getApi() const { return api; }
    const base::core::String& getPath() const { return path; }
    // The last path component after "/" or "\".
    base::core::String getFileName() const;

    // A new instance with that id of the plug-in named pluginId inside the
    // library. The format completes the instance's creation before returning.
    // Throws on failure.
    virtual base::core::SmartPtr<PluginInstance> createInstance(PluginHost& host, std::int32_t instanceId,
                                                                const base::core::String& pluginId) = 0;
    // Appends the ids of the plug-in classes in the library; true when the
    // library is a collection whose classes are addressed by these ids, false
    // for a library of one plug-in (its id is then informative). Throws
    // PluginException when the library does not answer as its format must.
    virtual bool listClassIds(std::vector<base::core::String>&) { return false; }
    // The description of one class; null when the format knows no such class.
    virtual base::core::SmartPtr<PluginMetadata> getMetadata(const base::core::String& classId);
    // The loader's handle of the library (dlopen's); null once freed.
    virtual void* getLibraryHandle() const { return nullptr; }
    // The library's exit step, before it is freed.
    virtual void unload() {}
    // Frees the library; nothing of it may run afterwards.
    virtual void freeLibrary() {}

    std::int32_t getInstanceCount() const { return instanceCount; }
    void addInstance() { ++instanceCount; }
    void removeInstance() { --instanceCount; }
    // Milliseconds of the host clock at which the library became unused; 0 while used.
    std::int64_t getReleaseTime() const { return releaseTime; }
    void setReleaseTime(std::int64_t value) { releaseTime = value; }

private:
    PluginApi& api;
    base::core::String path;
    std::int32_t instanceCount = 0;
    std::int64_t releaseTime = 0;
};

} // namespace plugin
