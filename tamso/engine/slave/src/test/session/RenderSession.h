#pragma once

// Test support: a stand-in user-interface session for the real engine
// program in render mode. It makes a shared-memory chunk with a status
// record, serves the smallest project document (every required member, the
// master track, the shared-memory helper naming the record) to the program
// started as a child at 48000 Hz and 512 frames (or the script's block),
// watches the status block, asks for a one-block test render, then closes
// the connection and reaps the child. Everything it sees goes to `log` as
// lines and into the result.
//
// Used by the end-to-end test and by the stand-in session program that
// scripts/run.sh runs. Single-threaded; leaves no process, shared memory or
// socket behind.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/ModelObject.h"
#include "tmo/test/WaveHeader.h"
namespace modrix::testserver {
class TestServerConnection;
}

namespace tmo::test {

struct RenderSessionResult {
    bool connected = false;                // "engine_connected" arrived
    bool statusSeen = false;               // the status block was written
    float load = 0;
    int32_t overload = 0;
    float jitter = 0;
    bool renderFinished = false;           // "engine_finished_test_rendering" arrived
    std::vector<uint8_t> wave;             // the rendered file
    std::vector<std::string> requests;     // what the engine sent, one line each
    int exitStatus = -1;                   // the child's (128 + signal; -1: did not end)
    bool crashDump = false;
    // The named semaphores the engine announced at its logins, and those of
    // them still in the system once it has ended.
    std::vector<std::string> semaphores;
    std::vector<std::string> semaphoresLeft;
    std::string engineOut;
    std::string engineErr;
    // With `acceptStreamedData`: the records of the "streamed-data"
    // connection in order (receiver id, then the bytes; an end marker has
    // `end` set and no bytes), and whether the engine closed it.
    struct StreamedRecord {
        int32_t receiverId = 0;
        bool end = false;
        std::vector<uint8_t> bytes;
    };
    bool streamConnected = false;
    bool streamClosed = false;
    std::vector<StreamedRecord> streamed;
};

// What a session does besides the status block and the test render.
struct RenderSessionScript {
    // Shapes the stand-in's document before login; `chunk` is the data of
    // the shared-memory chunk (the status record's header at byte 0).
    std::function<void(modrix::core::ModelObject& document, uint8_t* chunk)> prepare;
    // Runs once "engine_connected" arrived, before the status block is read.
    std::function<void(modrix::testserver::TestServerConnection& connection, uint8_t* chunk)> run;
    // Sees every message the engine sent before "engine_connected" arrived
    // (that one's included).
    std::function<void(modrix::core::ModelObject& message)> beforeConnected;
    // Accepts one further connection during `run`, for the service
    // ("streamed-data", "streamed-data"), and keeps what the engine streams.
    bool acceptStreamedData = false;
    // When set, the engine runs in its normal mode instead: the stand-in
    // accepts its MIDI connection, serves it this engine configuration
    // (whose active project must be RENDER_SESSION_PROJECT_ID, and whose
    // audio device the engine then opens) and then the project; no test
    // render. Closing the configuration's connection ends the engine.
    base::core::SmartPtr<modrix::core::ModelObject> configuration;
    // In render mode: the plug-in host program the engine starts for both
    // kinds of host (a placeholder path when empty).
    std::string pluginHost;
    // In render mode: the frames of the engine's block.
    int32_t blockSize = 512;
};

// The project's service id, in either mode.
inline constexpr int32_t RENDER_SESSION_PROJECT_ID = 7;

// The chunk's size: room for the largest record a test lays out in it (an
// oscilloscope's frame).
inline constexpr uint64_t RENDER_SESSION_CHUNK_SIZE = 16384;

// An invocation of `operation` without arguments on the object `target`.
base::core::SmartPtr<modrix::core::ModelObject> operationCall(int32_t target, int32_t operation);
// "ask_engine_to_render_for_test" on the document: a render into `path`
// until the transport passes `endBeat`.
base::core::SmartPtr<modrix::core::ModelObject> testRenderRequest(int32_t documentId, const std::string& path,
                                                                   double endBeat);

// The operation calls the engine sent while a script ran, in order: target,
// operation and the arguments of the kinds a test reads (32- and 64-bit
// integers, doubles, texts), each kind in its own order.
struct EngineCall {
    int32_t target = 0;
    int32_t operation = 0;
    std::vector<int64_t> integers;
    std::vector<double> doubles;
    std::vector<std::string> texts;
};
struct EngineCalls {
    std::vector<EngineCall> seen;
    // The first call of `operation` on `target`, or null.
    const EngineCall* find(int32_t target, int32_t operation) const;
    bool has(int32_t target, int32_t operation) const { return find(target, operation) != nullptr; }
};
// Visits the requests of `received` in order, those of composites (nested
// too) in their place; null visits nothing.
void forEachRequest(modrix::core::ModelObject* received,
                    const std::function<void(modrix::core::ModelObject& request)>& visit);

// The metronome of `document` (a project document) on at `level` dB into a
// new stereo send source, which it returns. Ids come from `nextId` on.
base::core::SmartPtr<modrix::core::ModelObject> metronomeSend(modrix::core::ModelObject& document, double level,
                                                              uint32_t& nextId);
// A new stereo hardware destination of `document` on the device's first two
// channels, listing `source`.
void stereoHardwareOutput(modrix::core::ModelObject& document, modrix::core::ModelObject* source, uint32_t& nextId);

// Receives until `target` was called with `operation` or `seconds` passed,
// keeping every call that arrives in `calls`.
bool awaitCall(modrix::testserver::TestServerConnection& connection, int32_t target, int32_t operation,
               EngineCalls& calls, int seconds = 30);

// Runs the session against `program` (an engine program). Throws
// base::core::Exception when the protocol part fails.
RenderSessionResult runRenderSession(const std::string& program, const std::function<void(const std::string&)>& log,
                                     const RenderSessionScript& script = {});

// A session's result and one text for assertion messages: every line it
// logged, then what the program printed on its standard output and error.
struct LoggedRenderSession {
    RenderSessionResult result;
    std::string log;
};
LoggedRenderSession runLoggedRenderSession(const std::string& program, const RenderSessionScript& script = {});

} // namespace tmo::test
