// Bytes as a CLAP state file into a CLAP instance's loadPreset, on our test
// module's "knobs" plug-in, whose load reads what is left after the id.
// Invariants: a load ends or throws IOException; the plug-in's load runs only
// for a file with the magic and the plug-in's own id, and reads at most the
// bytes after the id.

#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "TestClapKnobs.h"
#include "base/core/Exception.h"
#include "plugin/PluginHost.h"
#include "plugin/clap/ClapPluginInstance.h"

using namespace base::core;

namespace {

struct World {
    SmartPtr<plugin::PluginHost> host;
    SmartPtr<plugin::PluginInstance> instance;
    TestClapKnobs* knobs = nullptr;

    World()
    {
        host = new plugin::PluginHost(false);
        instance = host->createPluginInstance(1, 2, String(QUONTA_TEST_CLAP_MODULE), String("com.quonta.test.knobs"));
        void* handle = ::dlopen(QUONTA_TEST_CLAP_MODULE, RTLD_NOW | RTLD_NOLOAD);
        knobs = reinterpret_cast<TestClapKnobs* (*)()>(::dlsym(handle, "quontaTestClapKnobs"))();
        ::dlclose(handle);
    }
};

World& world()
{
    static World* w = new World();
    return *w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    World& w = world();
    static const std::string path = "/tmp/quonta-fuzz-clap-state-" + std::to_string(::getpid());
    if (!quonta::fuzz::writeInputFile(path, data, size)) {
        return 0;
    }
    w.knobs->loadCalls = 0;
    w.knobs->loadedSize = 0;
    bool loaded = false;
    try {
        w.instance->loadPreset(String(path.c_str()));
        loaded = true;
    } catch (const IOException&) {
        // The file's report: bad magic, another plug-in's id, an early end.
    }
    ::unlink(path.c_str());
    const char* id = w.knobs->id;
    const std::size_t idLength = std::strlen(id);
    const bool ours = size >= 8 + idLength && std::memcmp(data, "clap", 4) == 0 && data[4] == 0 && data[5] == 0 &&
                      data[6] == 0 && data[7] == idLength && std::memcmp(data + 8, id, idLength) == 0;
    // The id may also come as UTF-16: a load without the ASCII form is fine,
    // a load without the magic or without the plug-in's load is not.
    if ((ours && !loaded) || loaded != (w.knobs->loadCalls == 1) || w.knobs->loadCalls > 1 ||
        (loaded && std::memcmp(data, "clap", 4) != 0)) {
        std::abort();
    }
    if (ours && w.knobs->loadedSize != static_cast<std::int64_t>(std::min<std::size_t>(size - 8 - idLength, 64))) {
        std::abort();
    }
    return 0;
}
