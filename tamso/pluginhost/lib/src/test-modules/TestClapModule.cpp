// A CLAP library of our own for tests: an instrument that is an audio effect
// too, a descriptor of CLAP 0.x, one without id, a null descriptor and a
// "stereo" plug-in with null texts. QUONTA_TEST_CLAP_INIT=false makes the
// entry's init refuse. quontaTestModuleCounters tells how often init and
// deinit ran.

#include <cstdlib>
#include <cstring>

#include "plugin/clap/ClapEntry.h"

using namespace plugin::clap;

namespace {

int counters[3] = {0, 0, 0}; // init, deinit, factory requests

const char* const synthFeatures[] = {"instrument", "audio-effect", nullptr};
const char* const stereoFeatures[] = {"stereo", nullptr};

const clap_plugin_descriptor descriptors[] = {
    {{1, 1, 0}, "com.quonta.test.synth", "Test Synth", "Quonta Test", nullptr, nullptr, nullptr, "2.0", nullptr,
     synthFeatures},
    {{0, 9, 4}, "com.quonta.test.old", "Old", "Quonta Test", nullptr, nullptr, nullptr, "0.1", nullptr, nullptr},
    {{1, 0, 0}, nullptr, "No Id", "Quonta Test", nullptr, nullptr, nullptr, "1.0", nullptr, nullptr},
    {{1, 2, 0}, "com.quonta.test.stereo", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     stereoFeatures},
};

std::uint32_t count(const clap_plugin_factory*)
{
    return 5;
}

const clap_plugin_descriptor* descriptor(const clap_plugin_factory*, std::uint32_t index)
{
    if (index == 2) {
        return nullptr;
    }
    return index < 2 ? &descriptors[index] : index < 5 ? &descriptors[index - 1] : nullptr;
}

const clap_plugin* create(const clap_plugin_factory*, const clap_host*, const char*)
{
    return nullptr;
}

const clap_plugin_factory factory{count, descriptor, create};

bool init(const char*)
{
    ++counters[0];
    const char* mode = std::getenv("QUONTA_TEST_CLAP_INIT");
    return mode == nullptr || std::strcmp(mode, "false") != 0;
}

void deinit()
{
    ++counters[1];
}

const void* getFactory(const char* id)
{
    ++counters[2];
    return std::strcmp(id, "clap.plugin-factory") == 0 ? &factory : nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry{{1, 1, 0}, init, deinit, getFactory};

extern "C" __attribute__((visibility("default"))) const int* quontaTestModuleCounters()
{
    return counters;
}
