#pragma once

// JackDynamicLibrary: the JACK client library, loaded at run time so that the
// engine runs (and offers JACK as unavailable) on machines without it.
//
// Aims: one process-wide library object whose entry points are looked up
// once, right after loading; a missing entry point fails the load, so a
// loaded library always has every call the engine makes. `jack_free` is an
// optional extra (older libraries lack it; then the C library's free
// releases what jack_get_ports returns).
// Threads: loaded and replaced on the object-manager thread of the
// configuration connection; the entry points are called from any thread
// once loaded (they never change while loaded).

#include <jack/jack.h>
#include <jack/transport.h>

#include "base/core/DynamicLibrary.h"
#include "base/core/String.h"

namespace tmo::preferences {

// The entry points, in the order they are looked up.
#define QUONTA_JACK_ENTRY_POINTS(X)                                                                             \
    X(jack_client_open)                                                                                         \
    X(jack_client_close)                                                                                        \
    X(jack_get_sample_rate)                                                                                     \
    X(jack_get_buffer_size)                                                                                     \
    X(jack_port_register)                                                                                       \
    X(jack_port_unregister)                                                                                     \
    X(jack_connect)                                                                                             \
    X(jack_disconnect)                                                                                          \
    X(jack_port_get_buffer)                                                                                     \
    X(jack_port_name)                                                                                           \
    X(jack_port_set_name)                                                                                       \
    X(jack_get_ports)                                                                                           \
    X(jack_port_by_name)                                                                                        \
    X(jack_port_get_total_latency)                                                                              \
    X(jack_port_flags)                                                                                          \
    X(jack_set_process_callback)                                                                                \
    X(jack_set_thread_init_callback)                                                                            \
    X(jack_activate)                                                                                            \
    X(jack_deactivate)                                                                                          \
    X(jack_set_timebase_callback)                                                                               \
    X(jack_release_timebase)                                                                                    \
    X(jack_transport_start)                                                                                     \
    X(jack_transport_stop)                                                                                      \
    X(jack_transport_query)                                                                                     \
    X(jack_set_sync_callback)                                                                                   \
    X(jack_set_port_registration_callback)                                                                      \
    X(jack_set_buffer_size_callback)                                                                            \
    X(jack_set_sample_rate_callback)                                                                            \
    X(jack_on_info_shutdown)                                                                                    \
    X(jack_frames_to_time)                                                                                      \
    X(jack_port_get_latency_range)                                                                              \
    X(jack_set_latency_callback)

class JackDynamicLibrary : public base::core::DynamicLibrary {
public:
    // The file the engine loads.
    static constexpr const char* defaultFileName = "libjack.so.0";

    explicit JackDynamicLibrary(const base::core::String& fileName) : fileName(fileName) {}

    // The process's library (not yet loaded at first).
    static JackDynamicLibrary& global();
    // Tests: the process's library becomes a new, unloaded one at `file`
    // (the previous object stays alive for callers still holding it).
    static void replaceGlobalForTest(const base::core::String& file);

    // Loads the library's file (see base::core::DynamicLibrary::load).
    void load() { DynamicLibrary::load(fileName); }
    // Releases an array jack_get_ports returned; null is allowed.
    void freePorts(const char** ports) const;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define QUONTA_JACK_POINTER(name) decltype(&::name) name = nullptr;
    QUONTA_JACK_ENTRY_POINTS(QUONTA_JACK_POINTER)
#undef QUONTA_JACK_POINTER
#pragma GCC diagnostic pop
    decltype(&::jack_free) jack_free = nullptr;

protected:
    void resolveSymbols() override;

private:
    base::core::String fileName;
};

} // namespace tmo::preferences
