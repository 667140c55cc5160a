#include "pluginhost/WorkerCommands.h"

#include "base/core/Exception.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginInstance.h"

using namespace base::core;

namespace pluginhost {

namespace {

bool readBool(InputStream& in)
{
    const std::uint8_t value = in.readByte();
    if (value > 1) {
        throw IOException(String("Unexpected value for bool"));
    }
    return value == 1;
}

} // namespace

AudioCallGuard::~AudioCallGuard()
{
    if (instance != nullptr) {
        instance->endAudioCall();
    }
    if (reader != nullptr) {
        reader->leave();
    }
}

void AudioCallGuard::enter(plugin::PluginInstanceRegistry::Reader& entered)
{
    entered.enter();
    reader = &entered;
}

void AudioCallGuard::hold(plugin::PluginInstance& held)
{
    held.beginAudioCall();
    instance = &held;
}

WorkerCommandResult serveWorkerCommand(InputStream& in, OutputStream& out, WorkerTarget& target,
                                       std::int32_t* contextIndex, CountedCommand* counted)
{
    if (contextIndex != nullptr) {
        *contextIndex = -1;
    }
    if (counted != nullptr) {
        *counted = CountedCommand{};
    }
    const std::uint8_t command = in.readByte();
    if (command == 3) {
        return WorkerCommandResult::end;
    }
    if (command > 3) {
        return WorkerCommandResult::served;
    }
    const std::int32_t index = in.readInt32();
    const std::int32_t instanceId = in.readInt32();
    std::int32_t frames = 0;
    bool inputActive = false;
    bool realtime = false;
    if (command == 2) {
        frames = in.readInt32();
        inputActive = readBool(in);
        realtime = readBool(in);
    }
    std::int32_t result = 0;
    const bool shared = index >= 0 && index < target.getAudioContextCount();
    plugin::PluginAudioSignals* signals = shared ? plugin::PluginAudioThreadContextManager::getSignals(index) : nullptr;
    if (counted != nullptr && signals != nullptr) {
        counted->known = true;
        counted->commands = signals->commands.load(std::memory_order_acquire);
        counted->sent = signals->commandSent.load(std::memory_order_relaxed);
    }
    {
        // Ends before the answer is written: the main thread may be waiting
        // to free an instance this command found.
        AudioCallGuard guard;
        plugin::PluginAudioContext* context = nullptr;
        if (shared) {
            context = target.findAudioContext(instanceId, guard);
            if (contextIndex != nullptr) {
                *contextIndex = index;
            }
        }
        if (command == 2 && (frames < 0 || frames > target.getBlockSize())) {
            context = nullptr;
        }
        if (context != nullptr) {
            context->bindToAudioThread(index);
            // A plug-in that throws must not end this thread: the engine's audio
            // thread waits for the answer, and later commands need a server.
            try {
                if (command == 0) {
                    context->startProcessing();
                    context->setStarted(true);
                } else if (command == 1) {
                    context->stopProcessing();
                    context->setStarted(false);
                } else {
                    context->sortInputEventsIfNeeded();
                    result = context->process(frames, inputActive, realtime);
                }
            } catch (...) {
                result = PROCESS_FAILED;
            }
            context->unbindFromAudioThread();
        }
    }
    if (command == 2) {
        out.writeInt32(result);
        out.flush();
        // After the bytes: an engine thread that sees the count move finds them there.
        if (signals != nullptr) {
            signals->answers.store(signals->answers.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        }
    }
    return WorkerCommandResult::served;
}

} // namespace pluginhost
