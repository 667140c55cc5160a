#pragma once

// The script-driven test preset-discovery library, in process, and the
// expected bytes of catalogues and metadata events.

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

namespace presettest {

#ifdef QUONTA_TEST_PRESET_DISCOVERY_LIBRARY
// Sets the test library's script (it is loaded once, never unloaded).
inline void setScript(const std::string& script)
{
    void* library = ::dlopen(QUONTA_TEST_PRESET_DISCOVERY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto set = reinterpret_cast<void (*)(const char*)>(::dlsym(library, "quonta_test_preset_discovery_set_script"));
    set(script.c_str());
}
#endif

// Big-endian wire bytes, written the way the expected value reads.
struct Wire {
    std::vector<std::uint8_t> bytes;
    Wire& byte(std::uint8_t value)
    {
        bytes.push_back(value);
        return *this;
    }
    Wire& int32(std::int32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift));
        }
        return *this;
    }
    // ASCII texts only: length, then one byte each.
    Wire& string(const std::string& text)
    {
        int32(static_cast<std::int32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    Wire& boolean(bool value) { return byte(value ? 1 : 0); }
};

} // namespace presettest
