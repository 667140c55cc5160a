// The user interface's probes and test hooks on the engine configuration:
// the plug-in host responsiveness check answers exactly once whatever becomes
// of it, and the device hooks change nothing without a device.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/PluginHostProxy.h"
#include "tmo/configuration/PluginHostFinder.h"
#include "ConfigurationSession.h"

namespace tmo::engine_configuration {
namespace {

using base::core::SmartPtr;
using base::core::String;
using Lines = std::vector<std::string>;
using modrix::testserver::test::eventually;
using tmo::test::ConfigurationSession;

// How SettlingProxy answers a request. The last value replies and then detaches, which must still
// count as one answer.
enum class Outcome { reply, error, detach, twice };

// A plug-in host that settles every request at once, as told.
class SettlingProxy final : public plugin::PluginHostProxy {
public:
    explicit SettlingProxy(Outcome outcome) : PluginHostProxy(nullptr), outcome(outcome) {}
    std::int32_t getHostProcessId() const override { return 42; }
    bool isLocal() const override { return false; }
    void forgetPluginInstance(std::int32_t) override {}
    void send(plugin::PluginHostRequest* request, plugin::PluginHostAsyncReplyHandler* handler) override
    {
        // Takes hold of the request before anything else, so it is released on every way out of
        // the switch.
        SmartPtr<plugin::PluginHostRequest> owned(request);
        // Recorded before the handler runs, so the text is there whatever the handler sets off.
        sent = request->toString().toStdString();
        switch (outcome) {
        case Outcome::reply:
            handler->handleReply(nullptr);
            break;
        case Outcome::error:
            handler->handleError(String("host is gone"));
            break;
        case Outcome::detach:
            handler->detach();
            break;
        case Outcome::twice:
            // The handler is used again after its first call, so it must still exist when the
            // reply has been handled.
            handler->handleReply(nullptr);
            handler->detach();
            break;
        }
    }
    std::string sent;

private:
    Outcome outcome;
};

// The finder is shared by the whole process. Clearing it in a destructor also covers a test that a
// failed ASSERT ends early, so later tests do not find this one's proxy.
struct FinderReset {
    ~FinderReset() { setPluginHostFinder(nullptr); }
};

TEST(EngineConfigurationProbes, PluginHostCheckAnswersExactlyOnce)
{
    // Declared before the session and therefore destroyed after it: the finder stays in place
    // until the session is gone.
    FinderReset reset;
    ConfigurationSession session;
    session.run([&] { session.config()->start(); });
    session.sent();

    // No host with that id: the answer leaves in the same event.
    session.run([&] { session.config()->checkIfPluginHostProcessIsResponding(7); });
    EXPECT_EQ(session.sent(), Lines{"call 1 12329 7 \"Could not find plugin host with process id\""});

    struct Row {
        Outcome outcome;
        std::string answer;
    };
    const Row rows[] = {
        {Outcome::reply, "call 1 12327 42"},
        {Outcome::error, "call 1 12329 42 \"host is gone\""},
        {Outcome::detach, "call 1 12329 42 \"Reply cancelled\""},
        {Outcome::twice, "call 1 12327 42"},
    };
    for (const Row& row : rows) {
        SmartPtr<SettlingProxy> proxy(new SettlingProxy(row.outcome));
        // The lambda holds its own reference, so the proxy lives as long as this finder is
        // installed. Only id 42 is found, the same number the proxy reports as its process id.
        setPluginHostFinder([proxy](int32_t id) { return id == 42 ? proxy : nullptr; });
        session.run([&] { session.config()->checkIfPluginHostProcessIsResponding(42); });
        EXPECT_EQ(proxy->sent, "CheckIsRespondingRequest");
        Lines answers;
        // The answer may leave in a later event than the check, so the connection is drained until
        // something arrives.
        ASSERT_TRUE(eventually([&] {
            for (const std::string& line : session.sent()) {
                answers.push_back(line);
            }
            return !answers.empty();
        }));
        // One more drain after the first answer, to catch a second one that left later; two in the
        // same drain would fail the next comparison.
        EXPECT_EQ(session.sent(), Lines{}) << "a second answer";
        EXPECT_EQ(answers, Lines{row.answer});
    }
}

TEST(EngineConfigurationProbes, DeviceHooksWithoutADeviceChangeNothing)
{
    ConfigurationSession session;
    session.run([&] {
        session.config()->start();
        session.config()->simulateAudioThreadDying();
        session.config()->simulateAudioThreadHang();
        session.config()->simulateAudioThreadHangWhileProcessingAudio();
        session.config()->askEngineToSwitchToReloadedAudioDevice();
        // The 7 cannot end the reading too soon: this session's first marker is 1, so the ping
        // with 7 is reported as an ordinary line.
        session.config()->pingEngineObjectManagerThread(7);
    });
    const Lines sent = session.sent();
    EXPECT_EQ(sent.back(), "call 1 12409 7");
    // 14 lines of listing plus the one ping make 15, so none of the four hooks before it sent a
    // request.
    EXPECT_EQ(sent.size(), 15u) << "the dummy host API's listing and the ping";
    session.run([&] { EXPECT_EQ(session.config()->getCurrentDevice(), nullptr); });
}

} // namespace
} // namespace tmo::engine_configuration
