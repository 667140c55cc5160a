// The guard's bookkeeping on a stand-in of the JACK client library: a
// client's shutdown notice refuses every open of the process (without a
// library call, so libjack never gets to free the clients) until that client
// is closed; the owner hears of the notice with its client; an open that
// failed after reaching the server counts as a notice to every open client,
// while other failures change nothing; a failed open and a full table take no
// slot.

#include <gtest/gtest.h>

#include <pthread.h>
#include <thread>
#include <vector>

#include "engine/jack/JackClientGuard.h"

namespace engine {
namespace {

// The stand-in library: clients are addresses in `clients`; each open takes
// the first one not in use unless `failNextOpen` is set.
struct FakeJack {
    static constexpr int capacity = 80;
    static inline char clients[capacity];
    static inline bool inUse[capacity] = {};
    static inline int opens = 0;
    static inline bool failNextOpen = false;
    static inline jack_status_t failure = jack_status_t(JackFailure | JackServerFailed);
    static inline JackInfoShutdownCallback hooks[capacity] = {};
    static inline void* hookArgs[capacity] = {};
    static inline std::vector<jack_client_t*> closed;

    static int indexOf(jack_client_t* client) { return int(reinterpret_cast<char*>(client) - clients); }
    static jack_client_t* open(const char*, jack_options_t, jack_status_t* status, ...)
    {
        ++opens;
        if (failNextOpen) {
            failNextOpen = false;
            *status = failure;
            return nullptr;
        }
        for (int i = 0; i < capacity; ++i) {
            if (!inUse[i]) {
                inUse[i] = true;
                *status = jack_status_t(0);
                return reinterpret_cast<jack_client_t*>(&clients[i]);
            }
        }
        *status = jack_status_t(JackFailure);
        return nullptr;
    }
    static int close(jack_client_t* client)
    {
        inUse[indexOf(client)] = false;
        closed.push_back(client);
        return 0;
    }
    static void onShutdown(jack_client_t* client, JackInfoShutdownCallback hook, void* arg)
    {
        hooks[indexOf(client)] = hook;
        hookArgs[indexOf(client)] = arg;
    }
    // libjack's notice that `client`'s server went, with libjack's code: its
    // own threads' lost connection unless told otherwise.
    static void serverWent(jack_client_t* client, jack_status_t code = jack_status_t(JackFailure | JackServerError))
    {
        hooks[indexOf(client)](code, "server went", hookArgs[indexOf(client)]);
    }
    static JackClientCalls calls() { return {&FakeJack::open, &FakeJack::close, &FakeJack::onShutdown}; }
};

struct Told {
    std::vector<jack_client_t*> clients;
    static void shutdown(jack_client_t* client, void* arg) { static_cast<Told*>(arg)->clients.push_back(client); }
};

TEST(JackClientGuard, ANoticeRefusesEveryOpenWithoutALibraryCallUntilThatClientIsClosed)
{
    Told told;
    FakeJack::closed.clear();
    jack_status_t status{};
    jack_client_t* audio = JackClientGuard::open(FakeJack::calls(), "audio", JackNullOption, &status, &Told::shutdown,
                                                 &told);
    jack_client_t* midi = JackClientGuard::open(FakeJack::calls(), "midi", JackNoStartServer, &status);
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(midi, nullptr);
    EXPECT_FALSE(JackClientGuard::holdsAClientOfAGoneServer());

    FakeJack::serverWent(audio);
    EXPECT_EQ(told.clients, std::vector<jack_client_t*>{audio});
    EXPECT_TRUE(JackClientGuard::sawServerGo(audio));
    EXPECT_FALSE(JackClientGuard::sawServerGo(midi));
    EXPECT_TRUE(JackClientGuard::holdsAClientOfAGoneServer());

    const int opensBefore = FakeJack::opens;
    EXPECT_EQ(JackClientGuard::open(FakeJack::calls(), "other", JackNullOption, &status), nullptr);
    EXPECT_EQ(status, jack_status_t(JackFailure | JackServerFailed));
    // Closing a live client does not lift the refusal; closing the dead one does.
    EXPECT_EQ(JackClientGuard::close(FakeJack::calls(), midi), 0);
    EXPECT_EQ(JackClientGuard::open(FakeJack::calls(), "other", JackNullOption, &status), nullptr);
    EXPECT_EQ(FakeJack::opens, opensBefore);
    EXPECT_EQ(JackClientGuard::close(FakeJack::calls(), audio), 0);
    EXPECT_FALSE(JackClientGuard::holdsAClientOfAGoneServer());
    EXPECT_FALSE(JackClientGuard::sawServerGo(audio));
    EXPECT_EQ(FakeJack::closed, (std::vector<jack_client_t*>{midi, audio}));

    jack_client_t* again = JackClientGuard::open(FakeJack::calls(), "audio", JackNullOption, &status);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(status, jack_status_t(0));
    JackClientGuard::close(FakeJack::calls(), again);
    EXPECT_EQ(JackClientGuard::close(FakeJack::calls(), nullptr), 0);
}

TEST(JackClientGuard, AnOpenThatFailedAtTheServerCountsAsANoticeToEveryOpenClient)
{
    struct Case {
        jack_status_t failure;
        bool asANotice;
    };
    const Case cases[] = {
        {jack_status_t(JackFailure | JackServerError), true},
        {jack_status_t(JackFailure | JackServerFailed), false},
        {jack_status_t(JackFailure | JackInvalidOption), false},
        {jack_status_t(JackFailure), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.failure));
        Told audioTold, midiTold;
        jack_status_t status{};
        jack_client_t* audio = JackClientGuard::open(FakeJack::calls(), "audio", JackNullOption, &status,
                                                     &Told::shutdown, &audioTold);
        jack_client_t* midi = JackClientGuard::open(FakeJack::calls(), "midi", JackNullOption, &status,
                                                    &Told::shutdown, &midiTold);
        jack_client_t* peer = JackClientGuard::open(FakeJack::calls(), "peer", JackNullOption, &status);
        ASSERT_TRUE(audio != nullptr && midi != nullptr && peer != nullptr);

        FakeJack::failNextOpen = true;
        FakeJack::failure = c.failure;
        EXPECT_EQ(JackClientGuard::open(FakeJack::calls(), "other", JackNullOption, &status), nullptr);
        EXPECT_EQ(status, c.failure);
        const auto toldOf = [](jack_client_t* client) {
            return std::vector<jack_client_t*>(1, client);
        };
        EXPECT_EQ(audioTold.clients, c.asANotice ? toldOf(audio) : std::vector<jack_client_t*>{});
        EXPECT_EQ(midiTold.clients, c.asANotice ? toldOf(midi) : std::vector<jack_client_t*>{});
        EXPECT_EQ(JackClientGuard::sawServerGo(peer), c.asANotice);
        EXPECT_EQ(JackClientGuard::holdsAClientOfAGoneServer(), c.asANotice);
        // libjack's own notice afterwards tells no owner a second time.
        FakeJack::serverWent(audio);
        EXPECT_EQ(audioTold.clients, toldOf(audio));

        // After a notice to all, refused without a library call until the
        // last of them is closed.
        JackClientGuard::close(FakeJack::calls(), audio);
        JackClientGuard::close(FakeJack::calls(), midi);
        const int opensBefore = FakeJack::opens;
        jack_client_t* meanwhile = JackClientGuard::open(FakeJack::calls(), "other", JackNullOption, &status);
        EXPECT_EQ(meanwhile == nullptr, c.asANotice);
        EXPECT_EQ(FakeJack::opens, opensBefore + (c.asANotice ? 0 : 1));
        JackClientGuard::close(FakeJack::calls(), meanwhile);
        JackClientGuard::close(FakeJack::calls(), peer);
        jack_client_t* again = JackClientGuard::open(FakeJack::calls(), "other", JackNullOption, &status);
        EXPECT_NE(again, nullptr);
        JackClientGuard::close(FakeJack::calls(), again);
    }
    FakeJack::failure = jack_status_t(JackFailure | JackServerFailed);

    // With no client open there is nothing to free.
    FakeJack::failNextOpen = true;
    FakeJack::failure = jack_status_t(JackFailure | JackServerError);
    jack_status_t status{};
    EXPECT_EQ(JackClientGuard::open(FakeJack::calls(), "other", JackNullOption, &status), nullptr);
    FakeJack::failure = jack_status_t(JackFailure | JackServerFailed);
    jack_client_t* alone = JackClientGuard::open(FakeJack::calls(), "other", JackNullOption, &status);
    EXPECT_NE(alone, nullptr);
    JackClientGuard::close(FakeJack::calls(), alone);
}

TEST(JackClientGuard, AFailedOpenAndAFullTableTakeNoSlot)
{
    jack_status_t status{};
    FakeJack::failNextOpen = true;
    EXPECT_EQ(JackClientGuard::open(FakeJack::calls(), "a", JackNullOption, &status), nullptr);
    EXPECT_EQ(status, jack_status_t(JackFailure | JackServerFailed));

    std::vector<jack_client_t*> open;
    for (jack_client_t* client = nullptr;
         (client = JackClientGuard::open(FakeJack::calls(), "a", JackNullOption, &status)) != nullptr;) {
        open.push_back(client);
        ASSERT_LT(open.size(), size_t(FakeJack::capacity)) << "the table never filled";
    }
    EXPECT_EQ(status, jack_status_t(JackFailure));
    EXPECT_GE(open.size(), size_t(8));
    const int opensBefore = FakeJack::opens;
    EXPECT_EQ(JackClientGuard::open(FakeJack::calls(), "a", JackNullOption, &status), nullptr);
    EXPECT_EQ(FakeJack::opens, opensBefore);
    JackClientGuard::close(FakeJack::calls(), open.back());
    open.back() = JackClientGuard::open(FakeJack::calls(), "a", JackNullOption, &status);
    EXPECT_NE(open.back(), nullptr);
    for (jack_client_t* client : open) {
        JackClientGuard::close(FakeJack::calls(), client);
    }
}

// libjack cancels its notification thread asynchronously when the client
// closes, and a quitting server's last notifications, handled after its
// notice, take the library's process-wide synchronisation lock: a
// cancellation there leaves it taken and every later close of the process
// waits for ever. A notice from a thread that is near its end (the server's
// quit notice, a lost connection) leaves that thread's cancellation held off
// for good; a failure the server reports while it may run on leaves it as
// it was.
TEST(JackClientGuard, ANoticeOfAnEndingServerHoldsOffTheCancellationOfTheThreadThatReportsIt)
{
    struct Case {
        jack_status_t code;
        int stateAfter;
    };
    const Case cases[] = {
        {jack_status_t(0), PTHREAD_CANCEL_DISABLE},
        {jack_status_t(JackFailure | JackServerError), PTHREAD_CANCEL_DISABLE},
        {jack_status_t(JackFailure | JackBackendError), PTHREAD_CANCEL_ENABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        Told told;
        jack_status_t status{};
        jack_client_t* client =
            JackClientGuard::open(FakeJack::calls(), "audio", JackNullOption, &status, &Told::shutdown, &told);
        ASSERT_NE(client, nullptr);
        int stateAfter = -1;
        std::thread libjacks([&] {
            FakeJack::serverWent(client, c.code);
            pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &stateAfter);
        });
        libjacks.join();
        EXPECT_EQ(told.clients, std::vector<jack_client_t*>{client});
        EXPECT_EQ(stateAfter, c.stateAfter);
        JackClientGuard::close(FakeJack::calls(), client);
    }
}

} // namespace
} // namespace engine
