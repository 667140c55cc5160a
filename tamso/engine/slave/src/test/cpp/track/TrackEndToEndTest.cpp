// End to end: the real engine program in render mode against the stand-in
// session, on the project's master track. Arming, the monitor mode and
// whether the selected source can be monitored bring back the engine's
// decision as "monitor"; solo, mute and the track's activity are taken as
// they come (an inactive track decides nothing until it is active again);
// the program still renders and exits cleanly.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "RenderSession.h"
#include "base/core/SmartPtr.h"
#include "modrix/protocol/BoolValueChangeRequest.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/TestServerConnection.h"
#include "tmo/core/MonitorMode.h"
#include "tmo/core/MuteValueAtom.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/track/TrackMixerModule.h"
#include "startup/EngineProgramPath.h"

namespace tmo::core {
namespace {

using ::tmo::test::engineProgram;

// Member ids of "track", "mixer_module" and "boolean_value_atom".
constexpr int32_t ARM = 242;
constexpr int32_t MONITOR = 2726;
constexpr int32_t MONITOR_MODE = 2727;
constexpr int32_t CAN_MONITOR_SELECTED_SOURCE = 4636;
constexpr int32_t ACTIVE = 4992;
constexpr int32_t SOLO = 424;
constexpr int32_t BOOLEAN_VALUE = 210;

// The first "monitor" the engine publishes for `track` within `millis` that
// is `wanted` (any value without one). Earlier other values are passed over:
// the node publishes its first decision when it is built, whenever that is.
std::optional<bool> nextMonitor(modrix::testserver::TestServerConnection& connection, int32_t track, int millis,
                                std::optional<bool> wanted = std::nullopt)
{
    using modrix::protocol::BoolValueChangeRequest;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (std::chrono::steady_clock::now() < limit) {
        base::core::SmartPtr<modrix::core::ModelObject> message;
        try {
            message = connection.receive(50);
        } catch (const base::core::Exception&) {
            continue;
        }
        if (!message) {
            continue;
        }
        std::vector<modrix::core::ModelObject*> parts{message.get()};
        if (auto* composite = dynamic_cast<modrix::protocol::CompositeRequest*>(message.get())) {
            parts.clear();
            for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
                parts.push_back(composite->getRequestsAt(i));
            }
        }
        for (modrix::core::ModelObject* part : parts) {
            auto* change = dynamic_cast<BoolValueChangeRequest*>(part);
            if (change != nullptr && change->getTargetObjectId() == track && change->getPropertyId() == MONITOR &&
                (!wanted || *wanted == change->getValue())) {
                return change->getValue();
            }
        }
    }
    return std::nullopt;
}

TEST(TrackEndToEnd, MonitoringComesBackAndSoloMuteAndActivityApply)
{
    int32_t trackId = 0;
    int32_t mixerId = 0;
    int32_t muteId = 0;
    std::vector<std::string> seen;
    auto note = [&](const char* step, std::optional<bool> monitor) {
        seen.push_back(std::string(step) + ": " + (monitor ? (*monitor ? "true" : "false") : "none"));
    };
    tmo::test::RenderSessionScript script;
    script.prepare = [&](modrix::core::ModelObject& document, uint8_t*) {
        Track* master = static_cast<TamsoDocument&>(document).getTrackGroup()->getMasterTrack();
        trackId = int32_t(master->getObjectId());
        mixerId = int32_t(master->getMixer()->getObjectId());
        muteId = int32_t(master->getMixer()->getMute()->getObjectId());
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t*) {
        using modrix::protocol::BoolValueChangeRequest;
        using modrix::protocol::EnumValueChangeRequest;
        auto setBool = [&](int32_t object, int32_t member, bool value) {
            connection.send(BoolValueChangeRequest::create(object, member, value).get());
        };
        // Auto mode: armed with a source it may monitor, nothing playing.
        setBool(trackId, CAN_MONITOR_SELECTED_SOURCE, true);
        setBool(trackId, ARM, true);
        note("armed", nextMonitor(connection, trackId, 5000, true));
        connection.send(EnumValueChangeRequest::create(trackId, MONITOR_MODE, MonitorMode::off->getNumber()).get());
        note("off", nextMonitor(connection, trackId, 5000, false));
        connection.send(EnumValueChangeRequest::create(trackId, MONITOR_MODE, MonitorMode::on->getNumber()).get());
        note("on", nextMonitor(connection, trackId, 5000, true));
        setBool(trackId, CAN_MONITOR_SELECTED_SOURCE, false);
        note("cannot monitor", nextMonitor(connection, trackId, 5000, false));

        setBool(mixerId, SOLO, true);
        setBool(muteId, BOOLEAN_VALUE, true);
        setBool(trackId, ACTIVE, false);
        setBool(trackId, CAN_MONITOR_SELECTED_SOURCE, true);
        note("inactive", nextMonitor(connection, trackId, 300));
        setBool(trackId, ACTIVE, true);
        note("active again", nextMonitor(connection, trackId, 5000, true));
        setBool(mixerId, SOLO, false);
        setBool(muteId, BOOLEAN_VALUE, false);
        connection.send(EnumValueChangeRequest::create(trackId, MONITOR_MODE, MonitorMode::off->getNumber()).get());
        note("off after solo and mute", nextMonitor(connection, trackId, 5000, false));
    };

    auto [result, log] = tmo::test::runLoggedRenderSession(engineProgram(), script);

    ASSERT_TRUE(result.connected) << log;
    const std::vector<std::string> expected{"armed: true",        "off: false",          "on: true",
                                            "cannot monitor: false", "inactive: none",   "active again: true",
                                            "off after solo and mute: false"};
    EXPECT_EQ(seen, expected) << log;
    EXPECT_TRUE(result.renderFinished) << log;
    EXPECT_EQ(result.exitStatus, 0) << log;
    EXPECT_FALSE(result.crashDump) << log;
    EXPECT_EQ(result.engineErr.find("wrong thread"), std::string::npos) << log;
}

} // namespace
} // namespace tmo::core
