#pragma once

// The commands an engine audio thread sends on a worker pipe pair, as the
// plug-in host's audio thread serves them:
//   0 start   int32 audio-thread index, int32 instance id      no answer
//   1 stop    int32 audio-thread index, int32 instance id      no answer
//   2 process int32 index, int32 instance id, int32 frames,
//             bool input active, bool real time                int32 result
//   3 end     -                                                the thread ends
// Any other byte is read and ignored.
//
// A command naming an audio-thread index outside the shared contexts, an
// instance the host does not hold, or (process) a frame count outside 0 to the
// block size is not run; a process command still answers 0, so the engine's
// audio thread never waits for an answer that does not come. A plug-in that
// throws while it starts, processes or stops is the plug-in's fault, not the
// pipe's: a process command answers PROCESS_FAILED and the worker serves on.

#include <cstdint>

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "plugin/PluginHost.h"

namespace plugin {
class PluginAudioContext;
class PluginInstance;
} // namespace plugin

namespace pluginhost {

// Holds an instance and its audio context for one command: the instance
// keeps a context replaced meanwhile until the command is done, and the main
// thread frees an instance destroyed meanwhile only once the guard is gone.
class AudioCallGuard {
public:
    AudioCallGuard() = default;
    AudioCallGuard(const AudioCallGuard&) = delete;
    AudioCallGuard& operator=(const AudioCallGuard&) = delete;
    ~AudioCallGuard();
    // Enters the worker's read section of the instance registry; before the
    // instance is looked up.
    void enter(plugin::PluginInstanceRegistry::Reader& reader);
    // Counts the call in on the instance; before its context is read.
    void hold(plugin::PluginInstance& instance);

private:
    plugin::PluginInstanceRegistry::Reader* reader = nullptr;
    plugin::PluginInstance* instance = nullptr;
};

// What a worker serves against (the host core, or a test's stand-in).
class WorkerTarget {
public:
    virtual ~WorkerTarget() = default;
    // The audio context of an instance, or null when there is none; the guard
    // holds it, and the instance, until the command is done.
    virtual plugin::PluginAudioContext* findAudioContext(std::int32_t instanceId, AudioCallGuard& guard) = 0;
    virtual std::int32_t getAudioContextCount() const = 0;
    virtual std::int32_t getBlockSize() const = 0;
};

enum class WorkerCommandResult { served, end };

// The answer of a process command whose plug-in threw.
constexpr std::int32_t PROCESS_FAILED = -1;

// The named context's PluginAudioSignals as a command found them once read,
// before its answer: the count then is this command's (the engine counts a
// command before its bytes leave and sends the next only after the answer),
// where a count read after the answer may already hold the next command.
struct CountedCommand {
    bool known = false;       // the command named a shared context
    std::uint32_t commands = 0;
    std::int64_t sent = 0;    // the engine's stamp of its last counted command
};

// One command as read from a worker pipe (frames and the flags only for a
// process command).
struct WorkerCommand {
    std::uint8_t code = 0;
    std::int32_t index = -1;
    std::int32_t instanceId = 0;
    std::int32_t frames = 0;
    bool inputActive = false;
    bool realtime = false;

    bool operator==(const WorkerCommand&) const = default;
};

// Audio thread. Reads one command's bytes (one byte for an end or unknown
// command). Throws as serveWorkerCommand.
WorkerCommand readWorkerCommand(base::core::InputStream& in);

// Audio thread. Runs a start, stop or process command (code 0 to 2) against
// the target as serveWorkerCommand does, and returns the process answer (0
// for the others and for a command that is not run). Writes nothing and
// counts nothing.
std::int32_t runWorkerCommand(const WorkerCommand& command, WorkerTarget& target);

// Audio thread. Reads and serves one command. A process command's answer,
// once written, is counted in the context's PluginAudioSignals (when the
// index names a shared context). contextIndex, when given, receives the
// index the command named within the shared contexts, or -1; counted, when
// given, what that context's signals held before the answer. Throws the
// streams' IOException (EOSException when the engine closed the pipe),
// "Unexpected value for bool".
WorkerCommandResult serveWorkerCommand(base::core::InputStream& in, base::core::OutputStream& out,
                                       WorkerTarget& target, std::int32_t* contextIndex = nullptr,
                                       CountedCommand* counted = nullptr);

} // namespace pluginhost
