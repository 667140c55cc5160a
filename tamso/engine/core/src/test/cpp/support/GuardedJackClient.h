#pragma once

// For test programs that link the JACK client library: their own clients
// (peers, recorders, block watches) open and close through the process's
// JackClientGuard like the engine's, so no open of theirs frees an engine
// client after a server failure, and none of theirs is freed by the
// engine's. A test client's server going refuses every open of the process
// until the test closes that client.

#include <jack/jack.h>

#include "engine/jack/JackClientGuard.h"

namespace engine::test {

inline JackClientCalls linkedJackCalls()
{
    return {&::jack_client_open, &::jack_client_close, &::jack_on_info_shutdown};
}

// jack_client_open through the guard (null when refused or failed).
inline jack_client_t* openGuardedJackClient(const char* name, jack_options_t options, jack_status_t* status = nullptr)
{
    return JackClientGuard::open(linkedJackCalls(), name, options, status);
}

// jack_client_close through the guard.
inline void closeGuardedJackClient(jack_client_t* client)
{
    JackClientGuard::close(linkedJackCalls(), client);
}

} // namespace engine::test
