/*
 * Reads audio commands from a stream, runs them on a plug-in's audio context and answers the ones
 * that process a block. serveWorkerCommand handles one command per call: it parses it with
 * readWorkerCommand, lets runWorkerCommand find the context and call the plug-in, then writes the
 * result and moves the shared answer count. AudioCallGuard keeps the instance held for the length
 * of that call.
 */
#include "pluginhost/WorkerCommands.h"

#include "base/core/Exception.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginInstance.h"

using namespace base::core;

namespace pluginhost {

namespace {

// Accepts just 0 and 1; a byte such as 2 throws instead of counting as true.
bool readBool(InputStream& in)
{
    const std::uint8_t value = in.readByte();
    if (value > 1) {
        throw IOException(String("Unexpected value for bool"));
    }
    return value == 1;
}

} // namespace

// Undoes hold before enter, so the instance's audio call ends while the registry reader is still
// entered. Either pointer may be null if that step was not reached.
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
    // The pointer is stored after the call succeeds, so a throw here leaves nothing for the
    // destructor to end.
    held.beginAudioCall();
    instance = &held;
}

WorkerCommand readWorkerCommand(InputStream& in)
{
    WorkerCommand command;
    command.code = in.readByte();
    // Higher codes carry no further data, and reading on would consume bytes of the next command.
    // Codes 0 and 1 take 9 bytes in all, code 2 takes 15.
    if (command.code > 2) {
        return command;
    }
    command.index = in.readInt32();
    command.instanceId = in.readInt32();
    if (command.code == 2) {
        command.frames = in.readInt32();
        command.inputActive = readBool(in);
        command.realtime = readBool(in);
    }
    return command;
}

std::int32_t runWorkerCommand(const WorkerCommand& command, WorkerTarget& target)
{
    if (command.code > 2 || command.index < 0 || command.index >= target.getAudioContextCount()) {
        return 0;
    }
    // Ends before the answer is written: the main thread may be waiting to
    // free an instance this command found.
    AudioCallGuard guard;
    plugin::PluginAudioContext* context = target.findAudioContext(command.instanceId, guard);
    // With a block size of 256, 0 to 256 frames pass and 257 is refused with result 0, without
    // calling the plug-in.
    if (command.code == 2 && (command.frames < 0 || command.frames > target.getBlockSize())) {
        context = nullptr;
    }
    if (context == nullptr) {
        return 0;
    }
    std::int32_t result = 0;
    context->bindToAudioThread(command.index);
    // A plug-in that throws must not end this thread: the engine's audio
    // thread waits for the answer, and later commands need a server.
    try {
        if (command.code == 0) {
            context->startProcessing();
            context->setStarted(true);
        } else if (command.code == 1) {
            context->stopProcessing();
            context->setStarted(false);
        } else {
            context->sortInputEventsIfNeeded();
            result = context->process(command.frames, command.inputActive, command.realtime);
        }
    } catch (...) {
        result = PROCESS_FAILED;
    }
    // Reached after success and failure alike, because the catch above lets nothing through.
    context->unbindFromAudioThread();
    return result;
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
    const WorkerCommand command = readWorkerCommand(in);
    if (command.code == 3) {
        return WorkerCommandResult::end;
    }
    if (command.code > 3) {
        return WorkerCommandResult::served;
    }
    const bool shared = command.index >= 0 && command.index < target.getAudioContextCount();
    plugin::PluginAudioSignals* signals =
        shared ? plugin::PluginAudioThreadContextManager::getSignals(command.index) : nullptr;
    if (counted != nullptr && signals != nullptr) {
        counted->known = true;
        // The acquire load comes first, so the relaxed read after it cannot be moved ahead of it.
        counted->commands = signals->commands.load(std::memory_order_acquire);
        counted->sent = signals->commandSent.load(std::memory_order_relaxed);
    }
    if (shared && contextIndex != nullptr) {
        *contextIndex = command.index;
    }
    const std::int32_t result = runWorkerCommand(command, target);
    // Starting and stopping send no answer. A process command gets one even when it was refused,
    // so its sender is not left waiting.
    if (command.code == 2) {
        out.writeInt32(result);
        out.flush();
        // After the bytes: an engine thread that sees the count move finds them there.
        if (signals != nullptr) {
            // A separate load and store, not an atomic increment: it counts correctly only while a
            // single thread writes the answers of this context.
            signals->answers.store(signals->answers.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        }
    }
    return WorkerCommandResult::served;
}

} // namespace pluginhost
