// A preset-discovery library's calls into the host: the input is the script
// of the test library (see its source), so any sequence of host-table and
// receiver calls, texts (invalid UTF-8 too), handles (bogus, null, of the
// wrong kind) and codes reaches the host during its init and during the
// parse of files "a.fxp", "b.fxb" and "c" by every file type, into both
// receivers. Invariants: no failure escapes but the loader's and the parse's
// documented IOException; the catalogue writes. Scripts that would make the
// library write files are passed over.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "pluginhost/MetadataSender.h"
#include "pluginhost/PresetDiscoveryDynamicLibrary.h"
#include "pluginhost/PresetDiscoveryListing.h"

using namespace base::core;
using namespace pluginhost;

namespace {

void (*setScript)(const char*) = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    void* library = ::dlopen(QUONTA_TEST_PRESET_DISCOVERY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::abort();
    }
    setScript = reinterpret_cast<void (*)(const char*)>(::dlsym(library, "quonta_test_preset_discovery_set_script"));
    // The printer's lines are not the finding; keep them out of the log.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (setScript == nullptr) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    const std::string script(reinterpret_cast<const char*>(data), size);
    if (script.find("append") != std::string::npos) {
        return 0; // the test library's file writer is for tests, not for the fuzzer
    }
    setScript(script.c_str());
    SmartPtr<PresetDiscoveryDynamicLibrary> library(new PresetDiscoveryDynamicLibrary());
    try {
        library->load(String(QUONTA_TEST_PRESET_DISCOVERY_LIBRARY));
    } catch (const IOException&) {
    }
    std::vector<std::uint8_t> bytes;
    VectorOutputStream out(&bytes);
    library->writeFileTypes(out);
    PresetScanResults results;
    for (const SmartPtr<PresetDiscoveryDynamicLibrary::FileType>& type : library->getFileTypes()) {
        for (const char* path : {"a.fxp", "b.fxb", "c"}) {
            MetadataSender sender(String(path), out);
            try {
                library->parsePresetFile(*type, String(path), sender);
            } catch (const IOException&) {
            }
            PresetDiscoveryDynamicLibrary::PluginIdSet* set =
                type->locations.empty() ? nullptr : type->locations.front()->pluginIdSet;
            APPDMetadataPrinter printer(String(path), results, set);
            try {
                library->parsePresetFile(*type, String(path), printer);
            } catch (const IOException& e) {
                printer.recordFailedParse(e.getMessage());
            }
        }
    }
    return 0;
}
