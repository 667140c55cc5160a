#pragma once

// JackClientGuard: the one door through which every JACK client of this
// process opens and closes (the audio host API's, the MIDI API's, and the
// test programs' own).
//
// Why: libjack keeps one "server running" flag per process. It clears it when
// a client of the process learns that its server went, and the next
// jack_client_open of the process, whether it succeeds or not, then closes
// and deletes every client still allocated in the process and resets its own
// globals. Their owners are left holding freed clients: their next close,
// port or activate call is a use-after-free. So no open may go ahead while a
// client that saw its server go is still open. An open that the server drops
// half-way clears the flag too (the new client's notification thread sees
// the connection end before the open fails), with no notice to anyone.
//
// Aims: an open is refused (null, status JackFailure | JackServerFailed, as
// when no server runs) while any client opened here has had its shutdown
// notice and is not yet closed; its owner closes its own dead client promptly
// and tries the open again later, as it would without a server. An open that
// failed after reaching the server (JackServerError) counts as a notice to
// every client then open here: each owner is told, and opens are refused
// until all of them are closed.
// Invariants: every client opened here holds one slot of the table until it
// is closed here; a slot is marked gone only by libjack's shutdown notice of
// its own client or by a failed open that may have cleared the flag; an
// owner is told once per client.
// Life cycle of a client: open (slot taken, shutdown notice hooked) -> gone
// (the notice came, or an open failed; the owner is told) -> closed by its
// owner, which frees the slot.
// What remains: libjack clears its flag just before it calls the shutdown
// callback, so an open on another thread in that moment still goes ahead and
// frees the clients; and a client whose server goes before the guard hooked
// its notice (jack_client_open still running and then succeeding, or just
// returned) gets none. libjack reports a name taken under JackUseExactName, a
// name too long and a protocol mismatch with the same status as an open the
// server dropped, so these too close every client of the process. A close
// ends libjack's notification thread by an asynchronous cancellation, and a
// cancellation while that thread handles another client's arrival or
// departure leaves libjack's process-wide synchronisation lock taken, so
// that this close and every later one wait for ever: after a notice of a
// server that ends, the thread that reported it is not cancelled (the close
// waits until it ends at the end of its connection), but a close while the
// server runs on still takes that chance.
// Threads: open and close on any thread except libjack's own (never inside
// a JACK callback) and the audio thread; the notice on libjack's thread, or
// on the thread of the failed open.

#include <jack/jack.h>

namespace engine {

// The entry points of the JACK client library the guard calls (the engine
// loads the library at run time; the test programs link it). The notice is
// hooked with jack_on_info_shutdown, which tells why the server went.
struct JackClientCalls {
    decltype(&::jack_client_open) open;
    decltype(&::jack_client_close) close;
    decltype(&::jack_on_info_shutdown) onShutdown;
};

class JackClientGuard {
public:
    // Once per client: its server went. On libjack's notification thread or
    // the client's process thread, with cancellation held off so the owner's
    // close may begin at once (for the rest of that thread when the server
    // quit or the connection failed: libjack's code 0 or JackServerError),
    // or on the thread of an open that failed, inside open() with the
    // guard's lock held. Quick, no JACK call, and it opens or closes no
    // client.
    using Shutdown = void (*)(jack_client_t* client, void* arg);

    // Opens a client, jack_client_open(name, options, status), unless a
    // client opened here saw its server go and is still open; hooks
    // `shutdown` (may be null) as the client's shutdown callback, called
    // after the guard took note. Null when refused or failed; `status` (may
    // be null) then says why.
    static jack_client_t* open(const JackClientCalls& calls, const char* name, jack_options_t options,
                               jack_status_t* status, Shutdown shutdown = nullptr, void* arg = nullptr);
    // Closes a client opened here, also one whose server went; what
    // jack_client_close returned. Nothing (0) for null.
    static int close(const JackClientCalls& calls, jack_client_t* client);

    // Any thread. Whether `client`, opened here and not yet closed, was told
    // its server went.
    static bool sawServerGo(jack_client_t* client) noexcept;
    // Any thread. Whether a client opened here saw its server go and is still
    // open (opens are refused meanwhile).
    static bool holdsAClientOfAGoneServer() noexcept;

    // The engine's JACK process callbacks mark their thread, so that what
    // libjack reports on it is dropped rather than logged (no lock on the
    // audio thread). Lock-free.
    static void markProcessThread() noexcept { processThread = true; }
    static bool onProcessThread() noexcept { return processThread; }

private:
    static thread_local bool processThread;
};

} // namespace engine
