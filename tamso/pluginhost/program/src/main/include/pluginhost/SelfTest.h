#pragma once

// The self-test of the "test" and "test-local" modes: every plug-in under a
// path is created, run for half a second of audio while its editor opens, a
// preset is saved and its programs are stepped, then it is destroyed; the
// summary goes to standard output and into "test-results.txt" in the
// working directory.
//
// "test" runs each plug-in in a host process of its own kind started from
// this program; "test-local" runs all of them in this process (a crash in a
// plug-in then ends it). The main thread serves the host core's loop while
// a test thread drives the plug-ins one after another.

#include <cstdint>
#include <mutex>
#include <vector>

#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/PluginHostProxy.h"

namespace plugin {
class PluginHost;
class LocalPluginHostProxy;
} // namespace plugin

namespace pluginhost {

struct PluginTestItem {
    base::core::String path; // native form
    base::core::String pluginId;
    std::int32_t api = 0;
};

// The complaints about one plug-in, in order.
struct PluginErrors {
    base::core::String path;
    base::core::String pluginId;
    std::int32_t api = 0;
    std::vector<base::core::String> errors;
};

struct TestResults {
    std::vector<PluginErrors> failed;
    // Written by the thread that delivers notifications: under `lock`.
    std::vector<PluginErrors> misbehaving;
    std::vector<PluginTestItem> passed;
    std::mutex lock;
};

class TestProxyProvider {
public:
    virtual ~TestProxyProvider() = default;
    // Test thread. Throws base::core::Exception when no proxy can be made.
    virtual base::core::SmartPtr<plugin::PluginHostProxy> createProxy() = 0;
    // True when no other process ever opens the audio contexts' block.
    virtual bool runsInThisProcess() const { return false; }
};

// A host process of this program's own kind per call ("PluginTest", 44100 Hz,
// 256 frames, DPI-aware, a dummy device).
class SandboxedTestProxyProvider : public TestProxyProvider {
public:
    explicit SandboxedTestProxyProvider(const base::core::String& program) : program(program) {}
    base::core::SmartPtr<plugin::PluginHostProxy> createProxy() override;

private:
    base::core::String program;
};

// One in-process proxy for the current host core, made on the first call.
class LocalTestProxyProvider : public TestProxyProvider {
public:
    base::core::SmartPtr<plugin::PluginHostProxy> createProxy() override;
    bool runsInThisProcess() const override { return true; }

private:
    base::core::SmartPtr<plugin::PluginHostProxy> proxy;
};

// The path this program starts itself by: argument 0 when it names a path,
// else the running program (a name found on the search path cannot be
// started again by that name).
base::core::String ownProgramPath(const base::core::String& argument0);

// Main thread. The number of failed plug-ins. `path` in the base library's
// file-system form.
std::int32_t runSelfTest(TestProxyProvider& provider, const base::core::String& path);

// Appends the plug-ins under `path`; libraries that cannot be listed become
// failed entries.
void collectPluginsToTest(plugin::PluginHost& host, const base::core::String& path, std::vector<PluginTestItem>& items,
                          TestResults& results);
// The entry of `list` for the item's plug-in (same path and id), appended when missing.
PluginErrors& findOrCreatePluginErrors(const PluginTestItem& item, std::vector<PluginErrors>& list);
void addPluginError(const PluginTestItem& item, std::vector<PluginErrors>& list, const base::core::String& message);

void printTestSummary(const TestResults& results, base::core::OutputStream& out);

} // namespace pluginhost
