#include "engine/jack/JackClientGuard.h"

#include <atomic>
#include <mutex>
#include <pthread.h>

namespace engine {

namespace {

// A client opened here. `client` and the owner's callback change only under
// the guard's lock; `gone` is also set by the client's notice, which reads
// the rest on libjack's thread.
struct Slot {
    std::atomic<jack_client_t*> client{nullptr};
    std::atomic<bool> gone{false};
    std::atomic<JackClientGuard::Shutdown> shutdown{nullptr};
    std::atomic<void*> arg{nullptr};
};

// More than the engine and any test program open at once.
constexpr int slotCount = 64;

Slot slots[slotCount];

std::mutex& guardLock()
{
    static std::mutex* lock = new std::mutex; // never destroyed: closes may run as the process ends
    return *lock;
}

// Marks `slot` gone and tells its owner, once per client: the notice and a
// failed open (below) may both take note of the same client.
void markGone(Slot& slot)
{
    if (slot.gone.exchange(true, std::memory_order_seq_cst)) {
        return;
    }
    jack_client_t* client = slot.client.load(std::memory_order_acquire);
    if (const JackClientGuard::Shutdown shutdown = slot.shutdown.load()) {
        shutdown(client, slot.arg.load());
    }
}

// Whether the thread that reports `code` is near its end: the server's own
// notice that it is quitting (code 0) is followed only by the last
// notifications it sends as it closes, then by the end of the connection;
// a connection that failed (JackServerError) ends the notification thread,
// and the process thread that saw it fail ends itself. Any other code is a
// failure the server reports while it may keep running.
bool endsTheReportingThread(jack_status_t code) noexcept
{
    return code == 0 || (code & JackServerError) != 0;
}

// libjack's notification thread, or the client's process thread. The owner
// may close the client as soon as it hears of this, and the close ends
// libjack's notification thread by an asynchronous cancellation. Inside our
// frames that would end the program; inside libjack's handling of another
// client's arrival or departure, which a quitting server still sends after
// its notice, it leaves the library's process-wide lock of client
// synchronisation taken for good, and the close itself then waits on it for
// ever. So the cancellation stays held off for the rest of a thread that is
// near its end: the close waits until the thread ends by itself, at the end
// of its connection.
void noticeOf(jack_status_t code, const char*, void* arg)
{
    int previous = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    markGone(*static_cast<Slot*>(arg));
    if (!endsTheReportingThread(code)) {
        pthread_setcancelstate(previous, nullptr);
    }
}

// Whether a failed jack_client_open may have left libjack's "server running"
// flag cleared. The library starts the new client's notification thread
// before it asks the server for the client; when the server drops the
// connection then, that thread marks the server gone for the whole process
// (no shutdown callback is hooked yet) and the open fails. Every failure
// after the server was reached comes back as JackFailure | JackServerError
// whatever its cause (libjack 1.9.21 overwrites the status: a name taken
// under JackUseExactName, a name too long and a protocol mismatch read the
// same), so all of them count. A failure before the server was reached
// starts no thread: an option the library does not know (JackInvalidOption)
// is refused before anything else, and no server to talk to
// (JackServerFailed) ends the open before the client is made.
bool mayHaveClearedTheServerFlag(jack_status_t status) noexcept
{
    return (status & JackServerError) != 0;
}

bool anyGone() noexcept
{
    for (const Slot& slot : slots) {
        if (slot.client.load(std::memory_order_acquire) != nullptr && slot.gone.load(std::memory_order_seq_cst)) {
            return true;
        }
    }
    return false;
}

} // namespace

thread_local bool JackClientGuard::processThread = false;

jack_client_t* JackClientGuard::open(const JackClientCalls& calls, const char* name, jack_options_t options,
                                     jack_status_t* status, Shutdown shutdown, void* arg)
{
    jack_status_t ignored{};
    jack_status_t& result = status != nullptr ? *status : ignored;
    std::lock_guard<std::mutex> lock(guardLock());
    Slot* free = nullptr;
    for (Slot& slot : slots) {
        if (slot.client.load(std::memory_order_relaxed) == nullptr) {
            free = &slot;
            break;
        }
    }
    // libjack would free every client of the process in this open: the
    // dead one's owner closes it first.
    if (anyGone()) {
        result = jack_status_t(JackFailure | JackServerFailed);
        return nullptr;
    }
    if (free == nullptr) {
        result = jack_status_t(JackFailure);
        return nullptr;
    }
    jack_client_t* opened = calls.open(name, options, &result);
    if (opened == nullptr) {
        // The next open would free every client still open here: each is
        // handled as one whose server went, and opens wait until all are
        // closed. Harmless failures change nothing.
        if (mayHaveClearedTheServerFlag(result)) {
            for (Slot& slot : slots) {
                if (slot.client.load(std::memory_order_relaxed) != nullptr) {
                    markGone(slot);
                }
            }
        }
        return nullptr;
    }
    free->gone.store(false);
    free->shutdown.store(shutdown);
    free->arg.store(arg);
    free->client.store(opened, std::memory_order_release);
    calls.onShutdown(opened, &noticeOf, free);
    return opened;
}

int JackClientGuard::close(const JackClientCalls& calls, jack_client_t* client)
{
    if (client == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(guardLock());
    // The slot stays taken (and gone, if so) until libjack is done with the
    // client: an open meanwhile is still refused.
    const int result = calls.close(client);
    for (Slot& slot : slots) {
        if (slot.client.load(std::memory_order_relaxed) == client) {
            slot.client.store(nullptr, std::memory_order_release);
            slot.gone.store(false);
            slot.shutdown.store(nullptr);
            slot.arg.store(nullptr);
            break;
        }
    }
    return result;
}

bool JackClientGuard::sawServerGo(jack_client_t* client) noexcept
{
    for (const Slot& slot : slots) {
        if (client != nullptr && slot.client.load(std::memory_order_acquire) == client) {
            return slot.gone.load(std::memory_order_seq_cst);
        }
    }
    return false;
}

bool JackClientGuard::holdsAClientOfAGoneServer() noexcept
{
    return anyGone();
}

} // namespace engine
