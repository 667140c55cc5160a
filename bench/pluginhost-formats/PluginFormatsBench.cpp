// Scanning Debian's VST 2 libraries (/usr/lib/lxvst, /usr/lib/vst and its
// folders) through the VST 2 loader: architecture check, dlopen, entry,
// listing the class, closing the listing's effect and freeing the library;
// against the bare dlopen, entry call, effClose and dlclose of the same files.
// One iteration scans every library once, each freed before the next.

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "plugin/PluginHost.h"
#include "plugin/vst2/Vst2Plugin.h"

namespace {

// Two benchmarks open and close the same VST 2 shared objects, one through PluginHost and one with
// plain loader calls. Each first collects its paths here, outside the timed loop, so the directory
// walk costs neither of them anything. A root that is not a directory is skipped, and paths
// containing "/lsp-plugins-vst2-" are left out of both rows, which keeps their times comparable.
// An empty list ends a benchmark with an error before its loop starts.
std::vector<std::string> libraries()
{
    std::vector<std::string> found;
    for (const char* root : {"/usr/lib/lxvst", "/usr/lib/vst"}) {
        if (!std::filesystem::is_directory(root)) {
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const std::string path = entry.path().string();
            if (entry.is_regular_file() && entry.path().extension() == ".so" &&
                path.find("/lsp-plugins-vst2-") == std::string::npos) {
                found.push_back(path);
            }
        }
    }
    return found;
}

void BM_ScanThroughTheLoader(benchmark::State& state)
{
    const auto paths = libraries();
    if (paths.empty()) {
        state.SkipWithError("no Debian VST 2 plug-ins installed");
        return;
    }
    base::core::SmartPtr<plugin::PluginHost> host(new plugin::PluginHost(true));
    for (auto _ : state) {
        for (const std::string& path : paths) {
            base::core::SmartPtr<plugin::Plugin> plugin = host->getPlugin(0, base::core::String(path.c_str()));
            std::vector<base::core::String> ids;
            plugin->listClassIds(ids);
            benchmark::DoNotOptimize(ids.data());
            host->releasePlugin(*plugin);
            host->unloadAllPlugins();
        }
    }
    state.counters["libraries"] = static_cast<double>(paths.size());
}

// Effects commonly ask for the host's version from inside their entry function, and many return no
// effect when the answer is 0. So that one opcode gets 2400, meaning VST 2.4, and every other
// request gets 0.
plugin::vst2::VstIntPtr bareHost(plugin::vst2::AEffect*, plugin::vst2::VstInt32 opcode, plugin::vst2::VstInt32,
                                 plugin::vst2::VstIntPtr, void*, float)
{
    return opcode == plugin::vst2::audioMasterVersion ? 2400 : 0;
}

void BM_BareLoaderCalls(benchmark::State& state)
{
    const auto paths = libraries();
    if (paths.empty()) {
        state.SkipWithError("no Debian VST 2 plug-ins installed");
        return;
    }
    for (auto _ : state) {
        for (const std::string& path : paths) {
            // RTLD_NOW resolves all symbols inside this call, so binding is part of the measured
            // time. RTLD_LOCAL keeps one plug-in's exports from satisfying another's lookups.
            void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr) {
                continue;
            }
            auto entry = reinterpret_cast<plugin::vst2::VstPluginMainProc>(::dlsym(library, "VSTPluginMain"));
            // Older VST 2 libraries export their entry point as "main" instead.
            if (entry == nullptr) {
                entry = reinterpret_cast<plugin::vst2::VstPluginMainProc>(::dlsym(library, "main"));
            }
            // A missing entry and an entry that returns null both skip the close. effClose has to
            // come before dlclose, because the dispatcher's code lives in the library, and the
            // effect must not be touched afterwards.
            if (plugin::vst2::AEffect* effect = entry == nullptr ? nullptr : entry(bareHost)) {
                benchmark::DoNotOptimize(effect->uniqueID);
                effect->dispatcher(effect, plugin::vst2::effClose, 0, 0, nullptr, 0.0f);
            }
            ::dlclose(library);
        }
    }
    // Counts the paths found, including any that dlopen refused.
    state.counters["libraries"] = static_cast<double>(paths.size());
}

BENCHMARK(BM_BareLoaderCalls)->Iterations(5)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanThroughTheLoader)->Iterations(5)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
