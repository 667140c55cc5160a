#include "plugin/PluginHostFraming.h"

#include "plugin/WireFormat.h"

using namespace base::core;

namespace plugin {

void writeRequestMessage(OutputStream& out, const PluginHostRequest& request)
{
    out.writeByte(request.getTypeId());
    if (request.expectsReply()) {
        out.writeInt32(request.getRequestId());
    }
    request.write(out);
    out.flush();
}

void writeReplyMessage(OutputStream& out, std::int32_t requestId, const PluginHostReply& reply)
{
    out.writeInt32(requestId);
    writeBool(out, true);
    reply.write(out);
    out.flush();
}

void writeVoidReplyMessage(OutputStream& out, std::int32_t requestId)
{
    out.writeInt32(requestId);
    writeBool(out, true);
    out.flush();
}

void writeErrorReplyMessage(OutputStream& out, std::int32_t requestId, const String& message)
{
    out.writeInt32(requestId);
    writeBool(out, false);
    out.writeString(message);
    out.flush();
}

void writeNotificationsMessage(OutputStream& out, const PluginNotifications& batch)
{
    out.writeInt32(0);
    batch.write(out);
    out.flush();
}

} // namespace plugin
