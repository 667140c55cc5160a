#pragma once

// The reply handler of the plug-in host responsiveness check: whatever becomes
// of the request (a reply, an error, or the request dropped), exactly one
// answer leaves for the user interface, sent on the "Object Manager" thread
// by the active engine configuration.
//
// Threads: created on the "Object Manager" thread; the outcome arrives on the
// proxy's reply thread and is posted back.

#include <atomic>
#include <cstdint>

#include "plugin/PluginHostRequest.h"

namespace tmo::engine_configuration {

class CheckPluginHostIsRespondingReplyHandler final : public plugin::PluginHostAsyncReplyHandler {
public:
    explicit CheckPluginHostIsRespondingReplyHandler(int32_t processId) : processId(processId) {}

    // The request was dropped: "Reply cancelled".
    void detach() override;
    // Answers plugin_host_process_is_responding.
    void handleReply(plugin::PluginHostReply* reply) override;
    // Answers error_checking_if_plugin_host_process_is_responding with the message.
    void handleError(const base::core::String& message) override;

private:
    // Only the first outcome answers.
    bool firstOutcome() noexcept { return !answered.exchange(true); }

    const int32_t processId;
    std::atomic<bool> answered{false};
};

} // namespace tmo::engine_configuration
