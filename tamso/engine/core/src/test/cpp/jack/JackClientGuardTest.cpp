// The guard's bookkeeping on a stand-in of the JACK client library: a
// client's shutdown notice refuses every open of the process (without a
// library call, so libjack never gets to free the clients) until that client
// is closed; the owner hears of the notice with its client; a failed open and
// a full table take no slot.

#include <gtest/gtest.h>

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
    static inline JackShutdownCallback hooks[capacity] = {};
    static inline void* hookArgs[capacity] = {};
    static inline std::vector<jack_client_t*> closed;

    static int indexOf(jack_client_t* client) { return int(reinterpret_cast<char*>(client) - clients); }
    static jack_client_t* open(const char*, jack_options_t, jack_status_t* status, ...)
    {
        ++opens;
        if (failNextOpen) {
            failNextOpen = false;
            *status = jack_status_t(JackFailure | JackServerFailed);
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
    static void onShutdown(jack_client_t* client, JackShutdownCallback hook, void* arg)
    {
        hooks[indexOf(client)] = hook;
        hookArgs[indexOf(client)] = arg;
    }
    // libjack's notice that `client`'s server went.
    static void serverWent(jack_client_t* client) { hooks[indexOf(client)](hookArgs[indexOf(client)]); }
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

} // namespace
} // namespace engine
