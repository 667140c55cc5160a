/*
 * Lays out the C structures through which a loader gets from an opened library to a plug-in.
 * clap_plugin_entry::init must succeed before get_factory is asked for CLAP_PLUGIN_FACTORY_ID, and
 * deinit comes last. The untyped result is cast to clap_plugin_factory, whose descriptors supply
 * the id that create_plugin takes.
 */
#pragma once

// The CLAP library entry, plug-in factory and descriptor, declared from the
// format's public description (only what the loader uses).

#include <cstdint>

namespace plugin::clap {

struct clap_version_t {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};

struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features; // null-terminated
};

struct clap_host;
struct clap_plugin;

struct clap_plugin_factory {
    std::uint32_t (*get_plugin_count)(const clap_plugin_factory* factory);
    const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory, std::uint32_t index);
    const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                        const char* plugin_id);
};

struct clap_plugin_entry {
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};

constexpr const char* CLAP_PLUGIN_FACTORY_ID = "clap.plugin-factory";
constexpr const char* CLAP_PLUGIN_INVALIDATION_FACTORY_ID = "clap.plugin-invalidation-factory/draft0";

// Three 32-bit version numbers take 12 bytes, padding makes 16, and nine 8-byte pointers bring 88;
// a build with 4-byte pointers stops here.
static_assert(sizeof(clap_plugin_descriptor) == 88);
static_assert(sizeof(clap_plugin_entry) == 40);

} // namespace plugin::clap
