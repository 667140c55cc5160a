/*
 * Drives one CLAP plug-in from library load to teardown on the caller's thread. The constructor
 * does the whole start-up, process runs one block of fixed length, and the destructor takes things
 * down in reverse. The plug-in calls back through C function pointers, which find this object
 * through the ctx field of the event lists.
 */
#pragma once

// A minimal CLAP host for tests and benchmarks: loads a library, creates one
// plug-in, activates it and calls its process directly with the events it is
// given in order, offering no host extension.

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/clap/ClapHost.h"

namespace plugintest {

class MinimalClapHost {
public:
    // Throws nothing when loading fails: plugin is then null and ok() returns false. Check ok()
    // before calling process, which dereferences the pointer.
    MinimalClapHost(const std::string& path, const char* id, double sampleRate, std::uint32_t frames)
        : frames(frames)
    {
        host.clap_version = {1, 1, 2};
        host.name = "minimal";
        host.vendor = "";
        host.url = "";
        host.version = "1";
        host.get_extension = [](const plugin::clap::clap_host*, const char*) -> const void* { return nullptr; };
        host.request_restart = [](const plugin::clap::clap_host*) {};
        host.request_process = [](const plugin::clap::clap_host*) {};
        host.request_callback = [](const plugin::clap::clap_host*) {};
        // RTLD_NOW resolves symbols at load, so a missing one fails here and not in the middle of
        // a block. RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded
        // later.
        library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return;
        }
        entry = static_cast<const plugin::clap::clap_plugin_entry*>(::dlsym(library, "clap_entry"));
        if (entry == nullptr || !entry->init(path.c_str())) {
            // Cleared so that the destructor doesn't call deinit after a failed init.
            entry = nullptr;
            return;
        }
        const auto* factory =
            static_cast<const plugin::clap::clap_plugin_factory*>(entry->get_factory("clap.plugin-factory"));
        plugin = factory == nullptr ? nullptr : factory->create_plugin(factory, &host, id);
        // The calls run in the order CLAP requires, and the first failure skips the rest. Passing
        // frames as both minimum and maximum fixes the block length.
        if (plugin == nullptr || !plugin->init(plugin) || !plugin->activate(plugin, sampleRate, frames, frames) ||
            !plugin->start_processing(plugin)) {
            plugin = nullptr;
            return;
        }
        // Lambdas without captures convert to C function pointers, so the object has to travel in
        // ctx.
        in.ctx = this;
        in.size = [](const plugin::clap::clap_input_events* list) {
            return static_cast<std::uint32_t>(static_cast<MinimalClapHost*>(list->ctx)->events.size());
        };
        in.get = [](const plugin::clap::clap_input_events* list, std::uint32_t i) {
            auto& events = static_cast<MinimalClapHost*>(list->ctx)->events;
            return i < events.size() ? events[i] : nullptr;
        };
        out.ctx = this;
        // Reports success but drops the event, so plug-in output can't be observed here.
        out.try_push = [](const plugin::clap::clap_output_events*, const plugin::clap::clap_event_header*) {
            return true;
        };
    }
    // The library is closed last because the code of plugin and entry lives in it.
    ~MinimalClapHost()
    {
        if (plugin != nullptr) {
            plugin->stop_processing(plugin);
            plugin->deactivate(plugin);
            plugin->destroy(plugin);
        }
        if (entry != nullptr) {
            entry->deinit();
        }
        if (library != nullptr) {
            ::dlclose(library);
        }
    }
    // A copy would leave ctx and the host pointer given to the plug-in aimed at the old object.
    MinimalClapHost(const MinimalClapHost&) = delete;
    MinimalClapHost& operator=(const MinimalClapHost&) = delete;

    bool ok() const { return plugin != nullptr; }

    // One block: stereo in and out (either may be empty for none), the
    // events in the order given.
    void process(std::vector<float*> inputs, std::vector<float*> outputs,
                 const std::vector<const plugin::clap::clap_event_header*>& blockEvents)
    {
        // Copies the pointers, not the events, which must stay alive until process returns.
        events = blockEvents;
        // One buffer holds all channels: two pointers give a channel count of 2 but an
        // audio_inputs_count of 1. Each pointer needs room for frames samples.
        plugin::clap::clap_audio_buffer inBuffer{inputs.data(), nullptr, static_cast<std::uint32_t>(inputs.size()), 0,
                                                 0};
        plugin::clap::clap_audio_buffer outBuffer{outputs.data(), nullptr, static_cast<std::uint32_t>(outputs.size()),
                                                  0, 0};
        plugin::clap::clap_process record{};
        record.frames_count = frames;
        record.audio_inputs = inputs.empty() ? nullptr : &inBuffer;
        record.audio_inputs_count = inputs.empty() ? 0 : 1;
        record.audio_outputs = outputs.empty() ? nullptr : &outBuffer;
        record.audio_outputs_count = outputs.empty() ? 0 : 1;
        record.in_events = &in;
        record.out_events = &out;
        plugin->process(plugin, &record);
    }

    const plugin::clap::clap_plugin* plugin = nullptr;

private:
    std::uint32_t frames;
    plugin::clap::clap_host host{};
    void* library = nullptr;
    const plugin::clap::clap_plugin_entry* entry = nullptr;
    plugin::clap::clap_input_events in{};
    plugin::clap::clap_output_events out{};
    std::vector<const plugin::clap::clap_event_header*> events;
};

} // namespace plugintest
