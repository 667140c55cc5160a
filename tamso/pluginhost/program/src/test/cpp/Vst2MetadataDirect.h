#pragma once

// The metadata of Debian's VST 2 plug-ins as a host reading each effect
// directly finds it (the peer of the metadata service's answers), and the
// list of those libraries.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MinimalVst2Host.h"

namespace metadatatest {

// What a host reading the effect directly finds, in the record's order.
struct Vst2Fields {
    std::string name, vendor, id, version, category;
    std::vector<std::int32_t> kinds;
    std::int32_t inputs = 0, outputs = 0;
    bool dpi = false;
};

inline std::string asciiOrMark(const char* text)
{
    for (const char* c = text; *c != 0; ++c) {
        if (static_cast<unsigned char>(*c) > 127) {
            return "(utf16)";
        }
    }
    return text;
}

inline Vst2Fields readDirectly(const std::string& path)
{
    plugintest::MinimalVst2Host host(path, 44100.0f, 256);
    Vst2Fields f;
    if (!host.ok()) {
        return f;
    }
    using namespace plugin::vst2;
    char text[128] = {};
    host.dispatch(effGetEffectName, 0, 0, text);
    f.name = asciiOrMark(text);
    if (f.name.empty()) {
        const std::string file = std::filesystem::path(path).filename().string();
        f.name = file.substr(0, file.rfind('.'));
    }
    std::memset(text, 0, sizeof text);
    host.dispatch(effGetVendorString, 0, 0, text);
    f.vendor = asciiOrMark(text);
    char id[16];
    std::snprintf(id, sizeof id, "%x", static_cast<unsigned>(host.effect->uniqueID));
    f.id = id;
    f.version = std::to_string(host.dispatch(effGetVendorVersion));
    static const char* const categories[] = {"Unknown", "Effect",   "Synth",   "Analysis",
                                             "Mastering", "Spacializer", "Delay / Reverb", "Surround",
                                             "Restoration", "Offline", "Shell", "Generator"};
    const auto category = host.dispatch(effGetPlugCategory);
    f.category = category >= 0 && category < 12 ? categories[category] : "Other";
    if ((host.effect->flags & effFlagsIsSynth) != 0) {
        f.kinds.push_back(1);
    }
    if (host.effect->numInputs > 0 && host.effect->numOutputs > 0) {
        f.kinds.push_back(0);
    }
    if (f.kinds.empty()) {
        f.kinds.push_back(0);
    }
    f.inputs = host.effect->numInputs;
    f.outputs = host.effect->numOutputs;
    char canDo[] = "supportsViewDpiScaling";
    f.dpi = host.dispatch(effCanDo, 0, 0, canDo) == 1;
    return f;
}

// Every VST 2 plug-in library of the Debian packages, sorted; LSP's core
// library (no entry of its own) left out.
inline std::vector<std::string> debianVst2Libraries()
{
    std::vector<std::string> paths;
    for (const char* folder : {"/usr/lib/lxvst", "/usr/lib/vst"}) {
        if (!std::filesystem::is_directory(folder)) {
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const std::string path = entry.path().string();
            if (entry.is_regular_file() && entry.path().extension() == ".so" &&
                path.find("lsp-plugins-vst2-") == std::string::npos) {
                paths.push_back(path);
            }
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace metadatatest
