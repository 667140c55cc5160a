#pragma once

// The CLAP event structures the host exchanges with a plug-in, declared from
// the format's public description (only what the host touches).

#include <cstdint>

namespace plugin::clap {

struct clap_event_header {
    std::uint32_t size; // the whole event's size in bytes, header included
    std::uint32_t time; // sample offset in the block
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};

struct clap_input_events {
    void* ctx;
    std::uint32_t (*size)(const clap_input_events* list);
    const clap_event_header* (*get)(const clap_input_events* list, std::uint32_t index);
};

struct clap_output_events {
    void* ctx;
    bool (*try_push)(const clap_output_events* list, const clap_event_header* event);
};

static_assert(sizeof(clap_event_header) == 16);
static_assert(sizeof(clap_input_events) == 24);
static_assert(sizeof(clap_output_events) == 16);

} // namespace plugin::clap
