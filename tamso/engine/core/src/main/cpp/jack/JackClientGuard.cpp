#include "engine/jack/JackClientGuard.h"

#include <atomic>
#include <mutex>

#include "engine/core/ThreadCancellation.h"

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

// libjack's notification thread. The owner may close the client as soon as
// it hears of this, and the close ends this thread by an asynchronous
// cancellation, which inside our frames would end the program: it waits
// until this returns.
void noticeOf(void* arg)
{
    withCancellationHeldOff([arg] {
        markGone(*static_cast<Slot*>(arg));
        return 0;
    });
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
