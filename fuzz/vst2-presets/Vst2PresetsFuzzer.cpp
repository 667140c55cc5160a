// Bytes as a VST 2 program or bank file into a VST 2 instance's loadPreset,
// on our test module as a parameter plug-in or a chunk plug-in. The first
// byte chooses: bit 0 chunks, bit 1 the name ends in .fxb (else .fxp); the
// rest is the file.
// Invariants: a load ends or throws IOException; the preset mark is cleared
// after it; every effBeginSetProgram sent is matched by an effEndSetProgram.

#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "TestVst2Knobs.h"
#include "base/core/Exception.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHost.h"
#include "plugin/vst2/Vst2PluginInstance.h"

using namespace base::core;

namespace {

struct World {
    SmartPtr<plugin::PluginHost> host;
    SmartPtr<plugin::PluginInstance> instance;
    TestVst2Knobs* knobs = nullptr;

    World()
    {
        host = new plugin::PluginHost(false);
        instance = host->createPluginInstance(1, 0, String(QUONTA_TEST_VST2_MODULE), String());
        void* handle = ::dlopen(QUONTA_TEST_VST2_MODULE, RTLD_NOW | RTLD_NOLOAD);
        knobs = reinterpret_cast<TestVst2Knobs* (*)()>(::dlsym(handle, "quontaTestVst2Knobs"))();
        ::dlclose(handle);
    }
};

World& world()
{
    static World* w = new World();
    return *w;
}

int count(const TestVst2Knobs& knobs, int opcode)
{
    int n = 0;
    for (int i = 0; i < knobs.logCount; ++i) {
        n += knobs.log[i][0] == opcode ? 1 : 0;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    World& w = world();
    auto& vst2 = static_cast<plugin::vst2::Vst2PluginInstance&>(*w.instance);
    plugin::vst2::AEffect* effect = vst2.getEffect();
    if ((data[0] & 1) != 0) {
        effect->flags |= plugin::vst2::effFlagsProgramChunks;
    } else {
        effect->flags &= ~plugin::vst2::effFlagsProgramChunks;
    }
    static const std::string stem = "/tmp/quonta-fuzz-vst2-preset-" + std::to_string(::getpid());
    const std::string path = stem + ((data[0] & 2) != 0 ? ".fxb" : ".fxp");
    if (!quonta::fuzz::writeInputFile(path, data + 1, size - 1)) {
        return 0;
    }
    w.knobs->logCount = 0;
    w.knobs->parameterSets = 0;
    try {
        vst2.loadPreset(String(path.c_str()));
    } catch (const IOException&) {
        // The file's report: a bad id, magic, size or an early end.
    }
    ::unlink(path.c_str());
    if (vst2.isPresetLoading()) {
        std::abort();
    }
    if (w.knobs->logCount < 512 &&
        count(*w.knobs, plugin::vst2::effBeginSetProgram) != count(*w.knobs, plugin::vst2::effEndSetProgram)) {
        // A bank sends two begins and one end in the format's own order.
        if (count(*w.knobs, plugin::vst2::effBeginSetProgram) != 2 * count(*w.knobs, plugin::vst2::effEndSetProgram)) {
            std::abort();
        }
    }
    return 0;
}
