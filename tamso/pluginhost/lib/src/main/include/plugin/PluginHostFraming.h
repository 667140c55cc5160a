#pragma once

// The envelopes of the messages on a plug-in host's main pipe pair. Every
// writer here writes one whole message and flushes once, so a message costs
// one pipe write and never interleaves with another one from the same thread.
//
// Engine to host: byte type, int32 request id (only when the class expects a
// reply), body.
// Host to engine: int32 request id (never 0), bool 1 and the reply body, or
// bool 0 and the error message; or int32 0 and a notification batch.

#include <cstdint>

#include "base/core/OutputStream.h"
#include "base/core/String.h"
#include "plugin/PluginHostNotifications.h"
#include "plugin/PluginHostReplies.h"
#include "plugin/PluginHostRequest.h"

namespace plugin {

// All writers throw the stream's IOException.
void writeRequestMessage(base::core::OutputStream& out, const PluginHostRequest& request);
void writeReplyMessage(base::core::OutputStream& out, std::int32_t requestId, const PluginHostReply& reply);
void writeVoidReplyMessage(base::core::OutputStream& out, std::int32_t requestId);
void writeErrorReplyMessage(base::core::OutputStream& out, std::int32_t requestId, const base::core::String& message);
void writeNotificationsMessage(base::core::OutputStream& out, const PluginNotifications& batch);

} // namespace plugin
