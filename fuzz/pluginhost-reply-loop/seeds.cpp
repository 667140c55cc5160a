// Writes the seed corpus of pluginhost-reply-loop with the library's own
// writers: answers to the pending ids, a notification batch, a reply for an
// id nobody waits for, and a message cut short; the answers again from a
// stand-in host that connects its creation's worker, and from one that
// never does.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "plugin/PluginHostFraming.h"
#include "plugin/PluginHostRequests.h"

using namespace base::core;
using namespace plugin;

namespace {

std::vector<std::uint8_t> output(const std::function<void(OutputStream&)>& write)
{
    std::vector<std::uint8_t> bytes;
    SmartPtr<VectorOutputStream> out(new VectorOutputStream(&bytes, nullptr, LittleEndian));
    write(*out);
    return bytes;
}

SmartPtr<PluginInstanceState> state()
{
    SmartPtr<PluginInstanceState> s(new PluginInstanceState());
    SmartPtr<PluginParameterInfo> info(new PluginParameterInfo(nullptr, 0, 3));
    info->setInfo("Gain", "G", "", "dB", false, true, false, true, 0, 4, 0.5);
    s->getParameters().push_back({0.5, "0 dB", info});
    return s;
}

SmartPtr<PluginIOState> io()
{
    PluginAudioBusList in{SmartPtr<PluginAudioBus>(new PluginAudioBus("In", 0, 2, true))};
    PluginAudioBusList out{SmartPtr<PluginAudioBus>(new PluginAudioBus("Out", 0, 2, true))};
    return SmartPtr<PluginIOState>(new PluginIOState(in, out, true, false, 64));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    const std::string folder = argv[1];
    using quonta::fuzz::writeSeed;
    // Ids: 1 creation, 2 load, 3 save, 4 text, 5 value, 6 ping, 7 check,
    // 8 restart, 9 unload, 10 realtime.
    writeSeed(folder, "answers", output([](OutputStream& o) {
        // Each pending id is answered once here, so no handler has to wait for the end of the
        // stream for its outcome.
        writeReplyMessage(o, 1, CreatePluginInstanceReply(1, 64, true, state().get(), io().get()));
        writeReplyMessage(o, 2, LoadPresetReply(1, "/l"));
        writeErrorReplyMessage(o, 3, "Could not save preset /s: disk full");
        writeReplyMessage(o, 4, ComputeParameterTextFromNormalizedValueReply(1, 0, 0, 3, "0 dB"));
        writeReplyMessage(o, 5, ComputeParameterNormalizedValueFromTextReply(1, 0, 0, 3, 0.25));
        writeVoidReplyMessage(o, 6);
        writeVoidReplyMessage(o, 7);
        writeReplyMessage(o, 8, ReadyToRestartProcessingReply(1, state().get(), io().get()));
        writeVoidReplyMessage(o, 9);
        writeVoidReplyMessage(o, 10);
    }));
    // From a stand-in host: the mode byte, then its output.
    const std::vector<std::uint8_t> answers = output([](OutputStream& o) {
        writeReplyMessage(o, 1, CreatePluginInstanceReply(1, 64, true, state().get(), io().get()));
        writeVoidReplyMessage(o, 6);
        writeReplyMessage(o, 8, ReadyToRestartProcessingReply(1, state().get(), io().get()));
    });
    // The first pair is spelled out because the list's element type is deduced from it; the second
    // can then be plain braces.
    for (const auto& [name, mode] : {std::pair<const char*, std::uint8_t>{"host-worker-connects", 0xF0},
                                     {"host-worker-refused", 0xF1}}) {
        // The braces make a vector of one byte holding the mode; parentheses would make 240 or 241
        // zero bytes.
        std::vector<std::uint8_t> bytes{mode};
        bytes.insert(bytes.end(), answers.begin(), answers.end());
        writeSeed(folder, name, bytes);
    }
    writeSeed(folder, "notifications", output([](OutputStream& o) {
        using N = SmartPtr<PluginHostNotification>;
        writeReplyMessage(o, 1, CreatePluginInstanceReply(1, 64, true, state().get(), io().get()));
        writeNotificationsMessage(o, PluginNotifications(1, {N(new UpdateParameterNotification(0, 0.5)),
                                                             N(new PluginModifiedNotification())}));
        // This batch carries 7, where the creation reply and the first batch carry 1.
        writeNotificationsMessage(o, PluginNotifications(7, {N(new PluginWindowClosedNotification())}));
    }));
    writeSeed(folder, "twice-and-unknown", output([](OutputStream& o) {
        writeVoidReplyMessage(o, 6);
        // Id 6 has had its answer by now, and the fuzzer aborts if a handler counts more than one
        // outcome, so this repeat must not reach it. Id 77 was not handed out at all.
        writeVoidReplyMessage(o, 6);
        writeVoidReplyMessage(o, 77);
        writeErrorReplyMessage(o, 2, "Could not load preset /l");
    }));
    std::vector<std::uint8_t> cut = output([](OutputStream& o) {
        writeReplyMessage(o, 8, ReadyToRestartProcessingReply(1, state().get(), io().get()));
    });
    // Keeps the front half, rounded down, so the message still opens with id 8 but the stream ends
    // inside its body. The restart handler must be answered exactly once all the same.
    cut.resize(cut.size() / 2);
    writeSeed(folder, "cut-short", cut);
    return 0;
}
