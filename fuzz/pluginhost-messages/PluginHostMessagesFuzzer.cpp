// The two readers of a plug-in host's main pipe pair, fed as the pipes feed
// them (little-endian streams). The first byte picks the side:
//   even: the host program reading requests, one after another;
//   odd:  the engine reading replies, error replies and notification batches,
//         each reply rebuilt by the request that is pending under its id.
// Every message read is written again, read back and written once more: the
// two writes must agree, or a field was lost or invented on the way.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"
#include "plugin/PluginHostFraming.h"
#include "plugin/PluginHostRequests.h"

using namespace base::core;
using namespace plugin;

namespace {

using Bytes = std::vector<std::uint8_t>;

template <class Write>
Bytes bytesOf(Write&& write)
{
    Bytes bytes;
    SmartPtr<VectorOutputStream> out(new VectorOutputStream(&bytes, nullptr, LittleEndian));
    write(*out);
    return bytes;
}

SmartPtr<VectorInputStream> inputOf(const Bytes& bytes)
{
    return SmartPtr<VectorInputStream>(new VectorInputStream(&bytes, nullptr, LittleEndian));
}

void checkRequestRoundTrip(const PluginHostRequest& request)
{
    const Bytes first = bytesOf([&](OutputStream& o) { writeRequestMessage(o, request); });
    SmartPtr<PluginHostRequest> again = readPluginHostRequest(nullptr, *inputOf(first));
    const Bytes second = bytesOf([&](OutputStream& o) { writeRequestMessage(o, *again); });
    if (first != second || again->toString().length() == 0) {
        std::abort();
    }
}

// The requests that expect a reply, one of which is pending under each id.
SmartPtr<PluginHostRequest> pendingFor(std::int32_t id)
{
    using R = PluginHostRequest;
    static const std::uint8_t types[] = {R::CREATE_PLUGIN_INSTANCE,
                                         R::LOAD_PRESET,
                                         R::SAVE_PRESET,
                                         R::COMPUTE_PARAMETER_TEXT_FROM_NORMALIZED_VALUE,
                                         R::COMPUTE_PARAMETER_NORMALIZED_VALUE_FROM_TEXT,
                                         R::PING,
                                         R::CHECK_IS_RESPONDING,
                                         R::READY_TO_RESTART_PROCESSING,
                                         R::UNLOAD_PLUGIN,
                                         R::SET_REALTIME};
    return createPluginHostRequest(types[static_cast<std::uint32_t>(id) % 10], nullptr);
}

void readHostMessages(InputStream& in)
{
    for (;;) {
        const std::int32_t id = in.readInt32();
        if (id == 0) {
            SmartPtr<PluginNotifications> batch = PluginNotifications::read(in);
            const Bytes first = bytesOf([&](OutputStream& o) { batch->write(o); });
            SmartPtr<PluginNotifications> again = PluginNotifications::read(*inputOf(first));
            if (bytesOf([&](OutputStream& o) { again->write(o); }) != first || again->toString() != batch->toString()) {
                std::abort();
            }
            continue;
        }
        SmartPtr<PluginHostRequest> request = pendingFor(id);
        if (!in.readBool()) {
            in.readString();
            continue;
        }
        SmartPtr<PluginHostReply> reply = request->readReply(in);
        if (!reply) {
            continue;
        }
        const Bytes first = bytesOf([&](OutputStream& o) { reply->write(o); });
        SmartPtr<PluginHostReply> again = request->readReply(*inputOf(first));
        if (!again || bytesOf([&](OutputStream& o) { again->write(o); }) != first ||
            again->toString() != reply->toString()) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    SmartPtr<MemoryInputStream> in(new MemoryInputStream(data + 1, size - 1, nullptr, LittleEndian));
    try {
        if (data[0] % 2 == 0) {
            for (;;) {
                checkRequestRoundTrip(*readPluginHostRequest(nullptr, *in));
            }
        } else {
            readHostMessages(*in);
        }
    } catch (const IOException&) {
        // End of the input, or a message the readers refuse: both end the connection.
    }
    return 0;
}
