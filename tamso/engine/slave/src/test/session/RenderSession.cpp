#include "RenderSession.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/DoubleProtocolValue.h"
#include "modrix/protocol/Int32ProtocolValue.h"
#include "modrix/protocol/Int64ProtocolValue.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/StringProtocolValue.h"
#include "modrix/testserver/TestServer.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/core/AudioDestination.h"
#include "tmo/core/AudioSource.h"
#include "startup/EngineChild.h"
#include "tmo/master/Metronome.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/resource/EngineSharedMemoryManager.h"
#include "tmo/core/SharedMemoryChunkInfo.h"
#include "tmo/document/TamsoDocument.h"
#include "modrix/protocol/LoginRequest.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"

namespace tmo::test {

namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;

// Operation ids of "tamso_document".
constexpr int32_t ENGINE_CONNECTED = 97;
// The one operation sent to the engine, by testRenderRequest; the other two are calls the engine
// makes, which awaitOperation looks for.
constexpr int32_t ASK_ENGINE_TO_RENDER_FOR_TEST = 99;
constexpr int32_t ENGINE_FINISHED_TEST_RENDERING = 100;

// Used both to create the chunk and, as an int32_t, for the "size" the document states, so the two
// agree; the value has to fit an int32_t.
constexpr uint64_t CHUNK_SIZE = RENDER_SESSION_CHUNK_SIZE;
// Bytes of the record itself. An 8-byte header holding this number stands before it, so the pair
// takes bytes 0 to 71 of the chunk and a script's own data has to start later.
constexpr uint64_t STATUS_RECORD_SIZE = 64;

// The smallest document the reader accepts, its shared-memory manager naming
// `chunk` and its helper the record at the chunk's start.
SmartPtr<ModelObject> minimalDocument(const base::core::SharedMemory& chunk)
{
    // Called for its effect, the result is dropped: the module instance is dereferenced on the
    // next line.
    engineModel();
    auto& module = *core::TamsoCoreModule::instance;
    // One counter goes through both makes below, so that the ids of the chunk info go on from
    // those of the document.
    uint32_t nextId = 1;
    SmartPtr<ModelObject> document = makeWithRequiredTargets(module.tamsoDocumentClass.get(), nextId);
    auto* typed = static_cast<core::TamsoDocument*>(document.get());
    ModelObject* manager = typed->getEngineSharedMemoryManager();
    SmartPtr<ModelObject> info = makeWithRequiredTargets(module.sharedMemoryChunkInfoClass.get(), nextId);
    // The engine is another process and knows the chunk by this name alone, so it has to be the
    // name of the very chunk runRenderSession writes to.
    member<modrix::core::StringAttributeDefinition>(info.get(), "shared_memory_name")
        ->storeValue(info.get(), chunk.getName());
    member<modrix::core::Int32AttributeDefinition>(info.get(), "size")->storeValue(info.get(), int32_t(CHUNK_SIZE));
    member<modrix::core::RelationshipDefinition>(manager, "shared_memory_chunk_infos")->storeReadValue(manager, info.get());
    ModelObject* helper = typed->getEngineSharedMemoryHelper();
    // 0 is the offset of the size header runRenderSession writes at the chunk's start.
    member<modrix::core::Int32AttributeDefinition>(helper, "shared_memory_id")->storeValue(helper, 0);
    return document;
}

// One line per message the engine sent (a composite's parts one by one);
// answers the operation ids of the calls among them and notes the object the
// last call went to ("engine_connected" names the document: its target wins).
std::vector<int32_t> describe(ModelObject* message, std::vector<std::string>& lines, int32_t& target)
{
    std::vector<int32_t> operations;
    bool connectedSeen = false;
    std::vector<ModelObject*> parts{message};
    // Opens one level: a composite within a composite would stay a single line with its class
    // name. forEachRequest is the one that goes all the way down.
    if (auto* composite = dynamic_cast<modrix::protocol::CompositeRequest*>(message)) {
        parts.clear();
        for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
            parts.push_back(composite->getRequestsAt(i));
        }
    }
    for (ModelObject* part : parts) {
        std::string line = part->getClassDefinition()->getName().toStdString();
        if (auto* call = dynamic_cast<modrix::protocol::InvokeOperationRequest*>(part)) {
            const int32_t id = call->getOperationId();
            operations.push_back(id);
            // Before "engine_connected" each call overwrites the target, after it only another
            // "engine_connected" does. With calls 97 on object 5 and 12 on object 9 in one
            // message, the target is 5 in either order. The flag lasts for one message, so a later
            // message sets the target afresh.
            if (id == ENGINE_CONNECTED || !connectedSeen) {
                target = call->getTargetObjectId();
            }
            connectedSeen = connectedSeen || id == ENGINE_CONNECTED;
            line += " " + std::to_string(id);
            if (id == ENGINE_CONNECTED) {
                line += " (engine_connected)";
            } else if (id == ENGINE_FINISHED_TEST_RENDERING) {
                line += " (engine_finished_test_rendering)";
            }
        }
        lines.push_back(line);
    }
    return operations;
}

// Receives until a call of `operation` arrived (or `timeoutMillis` passed).
bool awaitOperation(modrix::testserver::TestServerConnection& connection, int32_t operation, int32_t timeoutMillis,
                    RenderSessionResult& result, const std::function<void(const std::string&)>& log,
                    int32_t& target, const std::function<void(ModelObject&)>& seen = nullptr)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    while (std::chrono::steady_clock::now() < limit) {
        SmartPtr<ModelObject> message;
        try {
            // Waits in slices of 100 ms so that the deadline is looked at between them. An
            // exception and an empty message both count as nothing heard yet, and only the
            // deadline ends the wait.
            message = connection.receive(100);
        } catch (const base::core::Exception&) {
            continue;
        }
        if (!message) {
            continue;
        }
        // The callback gets the whole message, composite or not, before it is searched; the
        // message that ends the wait is passed on too.
        if (seen) {
            seen(*message);
        }
        // The request list grows over all waits of a session; from this index on the lines are
        // new, and only those are logged.
        const std::size_t before = result.requests.size();
        const std::vector<int32_t> operations = describe(message.get(), result.requests, target);
        for (std::size_t i = before; i < result.requests.size(); ++i) {
            log("request: " + result.requests[i]);
        }
        // Looked at only after the full message is recorded and logged, so calls that share a
        // message with the awaited one still show in the result.
        for (int32_t id : operations) {
            if (id == operation) {
                return true;
            }
        }
    }
    return false;
}

// Accepts the engine's "streamed-data" connection and reads its records
// until the engine closes it (or nothing comes for `timeoutMillis`).
void readStreamedData(modrix::testserver::TestServer& server, RenderSessionResult& result, int32_t timeoutMillis)
{
    std::unique_ptr<modrix::testserver::TestServerConnection> stream;
    try {
        // Neither a failed accept nor a missing connection is an error here: `streamConnected`
        // keeps its value and the caller judges by that.
        stream = server.accept(timeoutMillis);
    } catch (const base::core::Exception&) {
        return;
    }
    if (!stream) {
        return;
    }
    const modrix::testserver::ServiceRequest request = stream->readServiceRequest();
    if (request.servicePath.toStdString() != "streamed-data" || request.serviceName.toStdString() != "streamed-data") {
        stream->refuseService(String("Unknown service"));
        return;
    }
    stream->acceptService();
    result.streamConnected = true;
    // Big-endian, high byte first: 00 00 01 02 gives 258 and FF FF FF FF gives -1. The widening to
    // uint32_t comes before the shift because a byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    auto int32At = [](const std::vector<uint8_t>& bytes, std::size_t at) {
        return int32_t(uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
                       uint32_t(bytes[at + 3]));
    };
    for (;;) {
        // Quiet for the whole timeout ends the reading without setting `streamClosed`, which tells
        // a silent engine from one that closed the stream.
        if (!stream->waitRawReadable(timeoutMillis)) {
            return;
        }
        std::vector<uint8_t> head;
        try {
            // A closed stream also wakes the wait above; the header cannot be read then, and the
            // exception is taken as the engine's close.
            head = stream->readRawBytes(8, timeoutMillis);
        } catch (const base::core::Exception&) {
            result.streamClosed = true;
            return;
        }
        RenderSessionResult::StreamedRecord record;
        record.receiverId = int32At(head, 0);
        const int32_t count = int32At(head, 4);
        // A count of -1 marks an end and carries no bytes; 0 is an ordinary empty record. Reading
        // goes on after an end marker, as the loop stops only on the close or on quiet.
        record.end = count == -1;
        if (count > 0) {
            record.bytes = stream->readRawBytes(std::size_t(count), timeoutMillis);
        }
        result.streamed.push_back(std::move(record));
    }
}

} // namespace

// Builds the call without arguments; a caller that needs some inserts them afterwards, as
// testRenderRequest does. The class is looked up by name, which is what makes the static cast
// below valid.
SmartPtr<ModelObject> operationCall(int32_t target, int32_t operation)
{
    SmartPtr<ModelObject> request(modrix::protocol::ProtocolModel::getInstance()
                                      ->findClass(String("modrix_protocol.invoke_operation_request"))
                                      ->newInstance());
    request->initRelationships();
    auto* call = static_cast<modrix::protocol::InvokeOperationRequest*>(request.get());
    call->setTargetObjectId(target);
    call->setOperationId(operation);
    return request;
}

// The arguments go by position: the path at 0, a constant 0.0 at 1, the end beat at 2.
// runRenderSession passes -1 as the end beat.
SmartPtr<ModelObject> testRenderRequest(int32_t documentId, const std::string& path, double endBeat)
{
    SmartPtr<ModelObject> request = operationCall(documentId, ASK_ENGINE_TO_RENDER_FOR_TEST);
    auto* call = static_cast<modrix::protocol::InvokeOperationRequest*>(request.get());
    call->insertIntoArguments(modrix::protocol::StringProtocolValue::create(String(path.c_str())).get(), 0);
    call->insertIntoArguments(modrix::protocol::DoubleProtocolValue::create(0.0).get(), 1);
    call->insertIntoArguments(modrix::protocol::DoubleProtocolValue::create(endBeat).get(), 2);
    return request;
}

// Gives the first match in order of arrival, or null. The pointer leads into `seen`, which
// awaitCall appends to, so use it before waiting again.
const EngineCall* EngineCalls::find(int32_t target, int32_t operation) const
{
    for (const EngineCall& call : seen) {
        if (call.target == target && call.operation == operation) {
            return &call;
        }
    }
    return nullptr;
}

// Visits the plain requests at any depth of nesting, level by level: for A, a composite of B and
// C, then D, the order is A, D, B, C. Null visits nothing. The queue holds bare pointers, so the
// caller keeps `received` alive throughout.
void forEachRequest(ModelObject* received, const std::function<void(ModelObject& request)>& visit)
{
    std::deque<ModelObject*> messages;
    if (received != nullptr) {
        messages.push_back(received);
    }
    while (!messages.empty()) {
        ModelObject* message = messages.front();
        messages.pop_front();
        if (auto* composite = dynamic_cast<modrix::protocol::CompositeRequest*>(message)) {
            for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
                messages.push_back(composite->getRequestsAt(i));
            }
        } else {
            visit(*message);
        }
    }
}

// Switches the metronome on and gives it a send as its output. The send is returned so that the
// caller can list it as a source of some destination, for instance through stereoHardwareOutput.
// `document` has to be a TamsoDocument, as the cast is unchecked, and `nextId` the counter its
// other objects were numbered with.
SmartPtr<ModelObject> metronomeSend(ModelObject& document, double level, uint32_t& nextId)
{
    core::Metronome* metronome = static_cast<core::TamsoDocument&>(document).getMetronome();
    member<modrix::core::BoolAttributeDefinition>(metronome, "metronome_enabled")->storeValue(metronome, true);
    member<modrix::core::DoubleAttributeDefinition>(metronome, "level")->storeValue(metronome, level);
    SmartPtr<ModelObject> send =
        makeWithRequiredTargets(engineModel().findClass(String("tamso_core.send_audio_source")), nextId);
    static_cast<core::AudioSource*>(send.get())->setAudioBusType(core::AudioBusType::stereo);
    storeRelationship(metronome, "output", send.get());
    return send;
}

// Links source, output and document in a chain: `source` becomes a source of the new output, and
// the output is listed by the document.
void stereoHardwareOutput(ModelObject& document, ModelObject* source, uint32_t& nextId)
{
    SmartPtr<ModelObject> output = makeWithRequiredTargets(
        engineModel().findClass(String("tamso_core.engine_hardware_audio_destination")), nextId);
    static_cast<core::AudioDestination*>(output.get())->setAudioBusType(core::AudioBusType::stereo);
    // Two entries, one for each channel of the stereo bus type set above.
    member<modrix::core::ByteArrayAttributeDefinition>(output.get(), "channel_routing")
        ->getValueReference(output.get()) = {0, 1};
    storeRelationship(output.get(), "sources", source);
    storeRelationship(&document, "engine_hardware_audio_destinations", output.get());
}

// Keeps every call that arrives, not just the awaited one, so a later wait on the same `calls` can
// find what came early. If the call is already there, it returns at once without receiving.
bool awaitCall(modrix::testserver::TestServerConnection& connection, int32_t target, int32_t operation,
               EngineCalls& calls, int seconds)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!calls.has(target, operation) && std::chrono::steady_clock::now() < limit) {
        SmartPtr<ModelObject> received;
        try {
            received = connection.receive(100);
        } catch (const base::core::Exception&) {
            continue;
        }
        // A null message needs no check of its own, forEachRequest visits nothing for it.
        forEachRequest(received.get(), [&](ModelObject& message) {
            auto* invoke = dynamic_cast<modrix::protocol::InvokeOperationRequest*>(&message);
            if (invoke == nullptr) {
                return;
            }
            EngineCall call{int32_t(invoke->getTargetObjectId()), int32_t(invoke->getOperationId()), {}, {}, {}};
            // Sorts the arguments by type. Order holds within a type but positions across types
            // are lost: (7, 0.5, "x", 9) becomes integers 7 and 9, doubles 0.5, texts "x". Both
            // integer widths share one list, and an argument of another class is left out.
            for (uint64_t i = 0; i < invoke->getArgumentsCount(); ++i) {
                ModelObject* argument = invoke->getArgumentsAt(i);
                if (auto* i32 = dynamic_cast<modrix::protocol::Int32ProtocolValue*>(argument)) {
                    call.integers.push_back(i32->getValue());
                } else if (auto* i64 = dynamic_cast<modrix::protocol::Int64ProtocolValue*>(argument)) {
                    call.integers.push_back(i64->getValue());
                } else if (auto* number = dynamic_cast<modrix::protocol::DoubleProtocolValue*>(argument)) {
                    call.doubles.push_back(number->getValue());
                } else if (auto* text = dynamic_cast<modrix::protocol::StringProtocolValue*>(argument)) {
                    call.texts.push_back(text->getValue().toStdString());
                }
            }
            calls.seen.push_back(std::move(call));
        });
    }
    return calls.has(target, operation);
}

RenderSessionResult runRenderSession(const std::string& program, const std::function<void(const std::string&)>& log,
                                     const RenderSessionScript& script)
{
    RenderSessionResult result;
    // Declared ahead of the engine child, so it is destroyed after it.
    SmartPtr<base::core::SharedMemory> chunk = base::core::SharedMemory::createWithUniqueName(CHUNK_SIZE);
    auto* base = static_cast<uint8_t*>(chunk->getDataPointer());
    const uint64_t header = STATUS_RECORD_SIZE;
    std::memcpy(base, &header, sizeof header);
    uint8_t* status = base + 8;
    // All bits set make every float of the record a NaN. The polling further down takes a load
    // that is no longer NaN as the sign that the engine has written.
    std::memset(status, 0xFF, STATUS_RECORD_SIZE);
    SmartPtr<ModelObject> document = minimalDocument(*chunk);
    // Runs after the record is filled and before the engine starts, so what the script changes in
    // the document is in place when the login hands it over.
    if (script.prepare) {
        script.prepare(*document, base);
    }
    log("shared memory: " + chunk->getName().toStdString() + ", status record at offset 8");

    // Made before the engine because its port goes on the engine's command line.
    modrix::testserver::TestServer server;
    // A configuration in the script selects the normal mode, with three connections in the order
    // MIDI, configuration, project. Without one the engine gets "--render" and opens the project
    // connection first. A plugin host named by the script stands in for both host arguments.
    const bool normalMode = static_cast<bool>(script.configuration);
    const std::string port = std::to_string(server.getPort());
    const std::string id = std::to_string(RENDER_SESSION_PROJECT_ID);
    const std::string block = std::to_string(script.blockSize);
    core::test::EngineChild engine(program, normalMode ? std::vector<std::string>{port}
                                                       : std::vector<std::string>{port, "--render", id, "48000", block,
                                                                                  script.pluginHost.empty()
                                                                                      ? "plugin-host-non-native"
                                                                                      : script.pluginHost,
                                                                                  script.pluginHost.empty()
                                                                                      ? "plugin-host-native"
                                                                                      : script.pluginHost});
    log("engine: " + program + " " + port + (normalMode ? "" : " --render " + id + " 48000 " + block));
    std::unique_ptr<modrix::testserver::TestServerConnection> midi;
    std::unique_ptr<modrix::testserver::TestServerConnection> configuration;
    if (normalMode) {
        // Loading a program this size on a loaded machine takes long.
        midi = server.accept(120000);
        if (!midi) {
            throw base::core::IOException(String("the engine never connected"));
        }
        midi->readServiceRequest();
        midi->acceptService();
        log("MIDI connection accepted");
        configuration = server.accept(60000);
        if (!configuration) {
            throw base::core::IOException(String("no engine-configuration connection"));
        }
        configuration->readServiceRequest();
        configuration->acceptService();
        SmartPtr<modrix::protocol::LoginRequest> login = configuration->readLogin();
        if (!login) {
            throw base::core::IOException(String("no engine-configuration login request"));
        }
        // Kept for the end of the session, when each announced name is looked up among the
        // semaphores left behind.
        result.semaphores.push_back(login->getResponseQueueCapacitySemaphoreName().toStdString());
        configuration->acceptLogin(script.configuration.get());
        log("engine configuration login accepted; the engine opens its audio device and the active project " + id);
    }
    {
        // In render mode this is the engine's first connection: loading the
        // program takes as long as before the MIDI connection above.
        std::unique_ptr<modrix::testserver::TestServerConnection> project = server.accept(normalMode ? 60000 : 120000);
        if (!project) {
            throw base::core::IOException(String("no project connection"));
        }
        project->readServiceRequest();
        project->acceptService();
        // The preamble comes ahead of the login on this connection, so it has to be read first.
        const modrix::testserver::ProjectPreamble preamble = project->readProjectPreamble();
        log("preamble: " + std::to_string(preamble.marker) + ", " + std::to_string(preamble.sampleRate) + " Hz, " +
            std::to_string(preamble.blockSize) + " frames");
        SmartPtr<modrix::protocol::LoginRequest> login = project->readLogin();
        if (!login) {
            throw base::core::IOException(String("no login request"));
        }
        result.semaphores.push_back(login->getResponseQueueCapacitySemaphoreName().toStdString());
        project->acceptLogin(document.get());
        log("login accepted");
        // The document as the engine names it: the target of its first call.
        int32_t documentId = 0;
        result.connected =
            awaitOperation(*project, ENGINE_CONNECTED, 10000, result, log, documentId, script.beforeConnected);
        std::thread streamReader;
        if (script.acceptStreamedData) {
            // Reads on its own thread while the script uses the project connection on this one. It
            // writes to `result` by reference, so the stream fields may be read only after the
            // join.
            streamReader = std::thread([&] { readStreamedData(server, result, 20000); });
        }
        if (script.run) {
            script.run(*project, base);
        }
        if (streamReader.joinable()) {
            streamReader.join();
        }

        // The status block, for a second.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // There is no early exit: the loop runs its second out, so the values copied afterwards
        // are recent ones and not the first written.
        while (std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            float load;
            std::memcpy(&load, status, 4);
            if (!std::isnan(load)) {
                result.statusSeen = true;
            }
        }
        // Load, overload and jitter are consecutive floats at bytes 0, 4 and 8 of the record.
        std::memcpy(&result.load, status, 4);
        std::memcpy(&result.overload, status + 4, 4);
        std::memcpy(&result.jitter, status + 8, 4);
        std::ostringstream line;
        line << "status: load " << result.load << ", overload " << result.overload << ", jitter " << result.jitter;
        log(result.statusSeen ? line.str() : "status: not written");

        if (!normalMode) {
            base::core::test::TempDir directory;
            const std::string path = directory.file("test-render.wav");
            project->send(testRenderRequest(documentId, path, -1.0).get());
            log("asked for a test render to beat -1 into " + path);
            // A target of its own, since the wait overwrites it with each call that arrives.
            int32_t finishedTarget = 0;
            result.renderFinished =
                awaitOperation(*project, ENGINE_FINISHED_TEST_RENDERING, 20000, result, log, finishedTarget);
            // Read while `directory` is still in scope, and also when the render never reported
            // its end; the log line then says what was found, "none" for an empty magic.
            result.wave = readFileBytes(path);
            const WaveHeader wave = readWaveHeader(result.wave);
            log("wave: " + (wave.magic.empty() ? std::string("none") : wave.magic) + ", " +
                std::to_string(wave.channels) + " channels, " + std::to_string(wave.bitsPerSample) + " bits, " +
                std::to_string(wave.sampleRate) + " Hz, " + std::to_string(wave.frames) + " frames");
        }
        project->close();
    }
    if (configuration) {
        // The engine's normal end: its configuration connection goes.
        configuration->close();
        log("stand-in: engine-configuration connection closed");
    }
    // The stand-in's own copy of the document goes now (it logs its teardown
    // as the engine's does), before the engine's report.
    log("stand-in: connection closed, releasing its copy of the document");
    document = nullptr;
    // The output, the error text and the crash dump are asked for after this wait, when the engine
    // has had its time to finish them.
    result.exitStatus = engine.waitForExit(20000);
    result.engineOut = engine.out();
    result.engineErr = engine.err();
    result.crashDump = engine.leftCrashDump();
    for (const std::string& name : result.semaphores) {
        log("the engine announced the semaphore " + name);
        // Linux shows a named semaphore as a file "sem.<name>" in this directory. An empty name is
        // passed over, as there is nothing to look for.
        if (!name.empty() && std::filesystem::exists("/dev/shm/sem." + name)) {
            result.semaphoresLeft.push_back(name);
            log("left in /dev/shm: sem." + name);
        }
    }
    log("engine exit status: " + std::to_string(result.exitStatus) + (result.crashDump ? " (crash dump)" : ""));
    // The MIDI connection stays open through the engine's whole shutdown and goes only now.
    midi.reset();
    return result;
}

LoggedRenderSession runLoggedRenderSession(const std::string& program, const RenderSessionScript& script)
{
    LoggedRenderSession session;
    // The log is filled by the callback during the run; the engine's own output follows as a block
    // at the end, not interleaved with the session's lines.
    session.result = runRenderSession(program, [&](const std::string& line) { session.log += line + "\n"; }, script);
    session.log += session.result.engineOut + session.result.engineErr;
    return session;
}

} // namespace tmo::test
