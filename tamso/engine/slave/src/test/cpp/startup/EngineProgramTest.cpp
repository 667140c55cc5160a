// The engine programs as the user interface starts them, run as children
// against the stand-in server: the connections they open and in which order,
// what they write on them, their command line and how they end.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "EngineChild.h"
#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/gen/GeneratedMembers.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/Int32ProtocolValue.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/LoginRequest.h"
#include "modrix/testserver/Messages.h"
#include "modrix/testserver/TestServer.h"
#include "tmo/configuration/EngineConfiguration.h"
#include "tmo/timestretch/MolvanaSettings.h"
#include "tmo/engine_configuration/TamsoEngineConfigurationModule.h"
#include "tmo/test/EngineModel.h"

namespace tmo::core {
namespace {

// A started engine program's first connection: loading and starting a
// program this size on a loaded machine takes long; the bound only ends a
// test whose program never connects.
constexpr int32_t programStartMillis = 120000;

using base::core::SmartPtr;
using base::core::String;
using modrix::testserver::ServiceRequest;
using modrix::testserver::TestServer;
using modrix::testserver::TestServerConnection;
using test::EngineChild;
using Bytes = std::vector<uint8_t>;

// Pairs the label that SCOPED_TRACE prints with the path handed to EngineChild. Only pointers are
// kept, so whatever they point at has to outlive the list.
struct Program {
    const char* name;
    const char* path;
};

// The programs this processor can run.
std::vector<Program> programs()
{
    // This entry does not depend on the build, so the list is never empty and a loop over it runs
    // at least once.
    std::vector<Program> list{{"SSE41", QUONTA_ENGINE_PROGRAM_SSE41}};
#ifdef QUONTA_ENGINE_PROGRAM_AVX2
    // Whether this entry exists is settled when the test is compiled; without the macro the loop
    // over the list runs for SSE41 alone.
    list.push_back({"AVX2", QUONTA_ENGINE_PROGRAM_AVX2});
#endif
    return list;
}

// Tests that call this start one program only, the one each build has, instead of repeating
// themselves for every entry of programs().
const char* sse41()
{
    return QUONTA_ENGINE_PROGRAM_SSE41;
}

// Builds an object from its class alone: relationships are set up first, then each property the
// class lists gets its default, and the id comes last. The SmartPtr keeps the new instance alive
// for the caller.
SmartPtr<modrix::core::ModelObject> make(modrix::core::ClassDefinition* classObject, uint32_t objectId)
{
    tmo::test::engineModel();
    SmartPtr<modrix::core::ModelObject> object(classObject->newInstance());
    object->initRelationships();
    for (modrix::core::PropertyDefinition* property : classObject->getProperties()) {
        property->resetToDefault(object.get());
    }
    object->setObjectId(objectId);
    return object;
}

SmartPtr<modrix::core::ModelObject> configurationRoot()
{
    // The same call inside make would come too late: the argument below dereferences the module
    // instance before make is entered.
    tmo::test::engineModel();
    return make(engine_configuration::TamsoEngineConfigurationModule::instance->engineConfigurationClass.get(), 1);
}

// What the project's tree holds is the project engine's concern, not the
// connection's: a small object of the engine's model stands for it.
SmartPtr<modrix::core::ModelObject> projectRoot()
{
    tmo::test::engineModel();
    return make(engine_configuration::TamsoEngineConfigurationModule::instance->molvanaSettingsClass.get(), 1);
}

// Encodes text as the handshake carries it: a four-byte length, highest byte first, then the
// characters without a terminating zero. "engine_configuration" has 20 characters, so it becomes
// 00 00 00 14 followed by those 20 bytes.
Bytes stringBytes(const std::string& text)
{
    const auto size = uint32_t(text.size());
    // Each cast keeps the lowest eight bits of the shifted size, so a length of 300 (0x12C) gives
    // 00 00 01 2C. The explicit casts are also needed because braces do not allow a narrowing
    // conversion.
    Bytes bytes{uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// The user interface's ping and whether a message carries the engine's answer.
SmartPtr<modrix::protocol::InvokeOperationRequest> ping(modrix::core::ModelObject* root, int32_t id)
{
    auto* configurationClass = engine_configuration::TamsoEngineConfigurationModule::instance->engineConfigurationClass.get();
    // The id is the operation's only argument. The engine sends it back in its answer, which is
    // how isPingAnswer ties an answer to this call.
    return modrix::protocol::InvokeOperationRequest::create(
        root, configurationClass->pingEngineObjectManagerThreadDefinition.get(), {modrix::gen::box(id)}, nullptr);
}

// The answer is not a reply to the request but a call of another operation by the engine,
// recognised by that operation's member id and by its single argument being the id of the ping. It
// may arrive alone or among the requests of a composite.
bool isPingAnswer(modrix::core::ModelObject* message, int32_t id)
{
    auto* configurationClass = engine_configuration::TamsoEngineConfigurationModule::instance->engineConfigurationClass.get();
    const int32_t answer = configurationClass->pingReceivedFromEngineObjectManagerThreadDefinition->getMemberId();
    auto matches = [&](modrix::core::ModelObject* candidate) {
        auto* call = dynamic_cast<modrix::protocol::InvokeOperationRequest*>(candidate);
        // The argument count is checked before argument 0 is read. A null candidate also ends
        // here, because dynamic_cast of a null pointer gives null.
        if (call == nullptr || call->getOperationId() != answer || call->getArgumentsCount() != 1) {
            return false;
        }
        auto* value = dynamic_cast<modrix::protocol::Int32ProtocolValue*>(call->getArgumentsAt(0));
        return value != nullptr && value->getValue() == id;
    };
    // One matching request is enough, wherever it stands in the composite; an empty composite is
    // no answer.
    if (auto* composite = dynamic_cast<modrix::protocol::CompositeRequest*>(message)) {
        for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
            if (matches(composite->getRequestsAt(i))) {
                return true;
            }
        }
        return false;
    }
    return matches(message);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The MIDI connection's handshake, accepted.
ServiceRequest acceptMidi(TestServer& server, std::unique_ptr<TestServerConnection>& midi)
{
    // The connection is handed out through the reference, so the caller decides how long it stays
    // open, while the request is returned for checking.
    midi = server.accept(programStartMillis);
    // The request has to be read before it is accepted, as the engine sends first in this
    // handshake.
    ServiceRequest request = midi->readServiceRequest();
    midi->acceptService();
    return request;
}

// Follows one complete run for each program. The two accept calls take the connections in the
// order they arrive, so a program that opened the configuration connection first would fail the
// MIDI checks.
TEST(EngineProgram, NormalModeConnectsMidiThenConfigurationLogsInAndExitsWithZeroWhenTheConnectionEnds)
{
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        TestServer server;
        // The server has to exist first: its port is the program's only argument, and it must
        // already be listening when the program connects.
        EngineChild engine(program.path, {std::to_string(server.getPort())});

        std::unique_ptr<TestServerConnection> midi;
        ServiceRequest midiRequest = acceptMidi(server, midi);
        // With no client id on the command line the service is asked for by path and name; the
        // next test shows the form with an id.
        EXPECT_EQ(midiRequest.kind, 2);
        EXPECT_EQ(midiRequest.servicePath.toStdString(), "ControlSurfaceService");
        EXPECT_EQ(midiRequest.serviceName.toStdString(), "ControlSurfaceService");

        std::unique_ptr<TestServerConnection> configuration = server.accept(programStartMillis);
        // The request is compared byte for byte: five fixed bytes, then two length-prefixed
        // strings of 54 and 20 characters, which makes 5 + 58 + 24 = 87 bytes.
        Bytes expected{0x69, 0x62, 0xE3, 0x44, 0x02};
        for (const char* text : {"modrix/tamso_engine_configuration.engine_configuration", "engine_configuration"}) {
            Bytes part = stringBytes(text);
            expected.insert(expected.end(), part.begin(), part.end());
        }
        // Peeking leaves the bytes in the stream, so the call below can still read the same
        // request as a whole.
        EXPECT_EQ(configuration->peekBytes(expected.size()), expected);
        configuration->readServiceRequest();
        configuration->acceptService();
        SmartPtr<modrix::protocol::LoginRequest> login = configuration->readLogin();
        ASSERT_TRUE(login);
        // Kept in a variable because the ping below has to address the same root the login handed
        // over.
        SmartPtr<modrix::core::ModelObject> root = configurationRoot();
        configuration->acceptLogin(root.get());

        // The login completed and the "Object Manager" thread answers.
        configuration->send(ping(root.get(), 77).get());
        // Only an answer carrying 77 satisfies the predicate, so other messages the engine sends
        // around the login cannot pass for it.
        EXPECT_TRUE(configuration->receiveMatching([](modrix::core::ModelObject* m) { return isPingAnswer(m, 77); }));

        // Closing the server's side is what ends the program. The output is examined after the
        // exit, when nothing more can be written to it.
        configuration->close();
        EXPECT_EQ(engine.waitForExit(), 0) << engine.err();
        const std::string out = engine.out();
        EXPECT_TRUE(contains(out, "Registering modules...\n")) << out;
        EXPECT_TRUE(contains(out, "Connecting to server :" + std::to_string(server.getPort()) + "\n")) << out;
        // A missing second text would give npos, the largest value, and this comparison would
        // still hold; the check above is what rules that out.
        EXPECT_LT(out.find("Registering modules..."), out.find("Connecting to server"));
        EXPECT_FALSE(engine.leftCrashDump());
    }
}

// A second argument changes the MIDI request from kind 2, which names the service, to kind 3,
// which carries the number 12. The same run then refuses the login, which has to end in exit code
// 1 instead of 0.
TEST(EngineProgram, ClientIdSelectsTheMidiServiceAndARefusedLoginExitsWithOne)
{
    TestServer server;
    EngineChild engine(sse41(), {std::to_string(server.getPort()), "12"});
    std::unique_ptr<TestServerConnection> midi;
    ServiceRequest midiRequest = acceptMidi(server, midi);
    EXPECT_EQ(midiRequest.kind, 3);
    EXPECT_EQ(midiRequest.serviceId, 12);

    std::unique_ptr<TestServerConnection> configuration = server.accept(programStartMillis);
    configuration->readServiceRequest();
    configuration->acceptService();
    ASSERT_TRUE(configuration->readLogin());
    // This text has to come out again at the end of the program's error line, so the server's
    // reason reaches whoever started the engine.
    configuration->refuseLogin(String("no such user"));

    EXPECT_EQ(engine.waitForExit(), 1) << engine.err();
    EXPECT_TRUE(contains(engine.err(), "Failed to log into engine configuration: no such user\n")) << engine.err();
    EXPECT_FALSE(engine.leftCrashDump());
}

// A port nothing listens on: a listener's, closed again.
int32_t closedPort()
{
    std::unique_ptr<TestServer> server = std::make_unique<TestServer>();
    // The number has to be read before the reset, which destroys the server and with it the
    // listener.
    const int32_t port = server->getPort();
    server.reset();
    return port;
}

// Runs the program once for each bad command line. Argument numbers in the messages count from 1,
// the server port being argument 1.
TEST(EngineProgram, CommandLineFailuresExitWithOne)
{
    // One port serves all cases that need a valid one. The cases with a bad argument fail before
    // connecting; only the last two get as far as trying the port.
    const std::string closed = std::to_string(closedPort());
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // A text ending in a newline is the complete message; the last two stop after the colon
    // because the rest depends on the connection error. 4294967808 is 4294967296 + 512, so cut to
    // 32 bits it would be the valid block size 512; the case proves that the range is checked on
    // the full number.
    const std::vector<Case> cases{
        // Fewer than seven arguments: "--render" is read as a client id.
        {{"5000", "--render", "7"},
         "Exception thrown creating client: Invalid number: --render (client id, argument 2)\n"},
        {{"port"}, "Exception thrown creating client: Invalid number: port (server port, argument 1)\n"},
        // Numbers outside their range are refused, not wrapped round.
        {{"65536"}, "Exception thrown creating client: Invalid server port 65536 (argument 1): must be 1 to 65535\n"},
        {{"0"}, "Exception thrown creating client: Invalid server port 0 (argument 1): must be 1 to 65535\n"},
        {{"99999999999"},
         "Exception thrown creating client: Invalid server port 99999999999 (argument 1): must be 1 to 65535\n"},
        {{closed, "99999999999"}, "Exception thrown creating client: Invalid client id 99999999999 (argument 2): "
                                  "must be -2147483648 to 2147483647\n"},
        {{closed, "--render", "7", "0", "512", "a", "b"},
         "Exception thrown creating client: Invalid sample rate 0 (argument 4): must be 1 to 1000000\n"},
        {{closed, "--render", "7", "48000", "-1", "a", "b"},
         "Exception thrown creating client: Invalid block size -1 (argument 5): must be 1 to 65536\n"},
        {{closed, "--render", "7", "48000", "4294967808", "a", "b"},
         "Exception thrown creating client: Invalid block size 4294967808 (argument 5): must be 1 to 65536\n"},
        {{closed, "--render", "7", "48k", "512", "a", "b"},
         "Exception thrown creating client: Invalid number: 48k (sample rate, argument 4)\n"},
        // Bytes that are not text are shown, not decoded.
        {{"\xC3("}, "Exception thrown creating client: Invalid number: \\xC3( (server port, argument 1)\n"},
        {{closed, "--render", "7", "48000", "512", "/opt/\xFF", "b"},
         "Exception thrown creating client: Invalid non-native plug-in host path \"/opt/\\xFF\" (argument 6): "
         "not UTF-8 text\n"},
        {{closed}, "Exception thrown creating MIDI socket: "},
        {{closed, "3"}, "Exception thrown creating MIDI socket: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " ...");
        EngineChild engine(sse41(), c.arguments);
        EXPECT_EQ(engine.waitForExit(), 1);
        const std::string err = engine.err();
        EXPECT_TRUE(contains(err, c.error)) << err;
        // A bad argument is one line (a failed connection lists each address
        // tried), and nothing is set up yet that could be left behind.
        if (c.error.back() == '\n') {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
        // This holds for the two connection failures as well: the MIDI socket is created before
        // the modules are registered.
        EXPECT_FALSE(contains(engine.out(), "Registering modules")) << engine.out();
        EXPECT_FALSE(engine.leftCrashDump());
    }
}

// Without arguments the program tries port 1234 and then 1235. The test needs the first refused
// and the second served, so it listens on 1235 itself and skips when the machine has either port
// in use.
TEST(EngineProgram, WithoutArgumentsTheMidiConnectionMovesOnToTheNextPortOnce)
{
    // Tells whether a port is served by connecting to it over loopback; the probe is closed again
    // whatever the result.
    auto listening = [](int32_t port) {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        return connected;
    };
    // A server there would take the engine's first attempt, and the move to the next port would
    // never happen.
    if (listening(1234)) {
        GTEST_SKIP() << "something serves port 1234 on this machine";
    }
    // Close-on-exec keeps the started program from inheriting the listener. An inherited copy
    // would keep the port open after it is closed here, and the refusal needed further down would
    // not happen.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(1235);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Listening is tried only once the bind has succeeded; a failure of either skips the test.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0) {
        ::close(listener);
        GTEST_SKIP() << "port 1235 is taken on this machine";
    }
    // Started only now, because port 1235 has to be listening by the time the program moves on to
    // it.
    EngineChild engine(sse41(), {});
    // The engine's first connection, unless it ended before making one.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(programStartMillis);
    pollfd waiting{listener, POLLIN, 0};
    // Waits in steps of 50 milliseconds, so a program that ends early is noticed soon instead of
    // after the full two minutes. An error from poll also ends the loop.
    while (::poll(&waiting, 1, 50) == 0 && !engine.exited() && std::chrono::steady_clock::now() < limit) {
    }
    // Accepting without a waiting connection would block, so it is done only if poll reported one.
    // After a timeout, an early exit or a poll error, revents is still 0 and the result is -1.
    const int accepted = (waiting.revents & POLLIN) != 0 ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    // The assertion below leaves the test at once on failure, so the listener has to be closed
    // before it.
    if (accepted < 0) {
        ::close(listener);
    }
    ASSERT_GE(accepted, 0) << "no connection; exit " << engine.waitForExit(0) << "\n" << engine.out() << engine.err();
    {
        // Stays in scope until the program has exited, so it is the missing configuration
        // connection that ends the program and not a lost MIDI connection.
        TestServerConnection midi(accepted);
        ServiceRequest request = midi.readServiceRequest();
        EXPECT_EQ(request.serviceName.toStdString(), "ControlSurfaceService");
        midi.acceptService();
        // No configuration connection is served: the engine gives up there.
        ::close(listener);
        EXPECT_EQ(engine.waitForExit(), 1);
    }
    // The configuration connection goes to the port on which the MIDI connection succeeded, not
    // back to 1234.
    EXPECT_TRUE(contains(engine.out(), "Connecting to server :1235\n")) << engine.out();
    EXPECT_TRUE(contains(engine.err(), "Exception thrown creating client: ")) << engine.err();
}

// Covers a complete render run. The seven arguments are the port, the mode, the service id, the
// sample rate, the block size and two plug-in host paths.
TEST(EngineProgram, RenderModeConnectsTheProjectOverADummyDeviceAndExitsWithZeroWhenTheConnectionEnds)
{
    TestServer server;
    EngineChild engine(sse41(),
                       {std::to_string(server.getPort()), "--render", "7", "48000", "512", "/opt/host-a", "/opt/host-b"});
    // No MIDI connection in render mode: the first is the project's.
    std::unique_ptr<TestServerConnection> project = server.accept(programStartMillis);
    ServiceRequest request = project->readServiceRequest();
    // The request has the same form as a MIDI request with a client id; here the number is the
    // third argument.
    EXPECT_EQ(request.kind, 3);
    EXPECT_EQ(request.serviceId, 7);
    project->acceptService();
    // The preamble is the marker 01 followed by two big-endian numbers from the command line: 00
    // 00 BB 80 is 48000 and 00 00 02 00 is 512. Peeking leaves them for the read below.
    EXPECT_EQ(project->peekBytes(9), (Bytes{0x01, 0x00, 0x00, 0xBB, 0x80, 0x00, 0x00, 0x02, 0x00}));
    modrix::testserver::ProjectPreamble preamble = project->readProjectPreamble();
    EXPECT_EQ(preamble.marker, 1);
    SmartPtr<modrix::protocol::LoginRequest> login = project->readLogin();
    ASSERT_TRUE(login);
    // The name is noted now so that the last check can look for the semaphore once the program has
    // ended.
    const std::string semaphore = login->getResponseQueueCapacitySemaphoreName().toStdString();
    EXPECT_FALSE(semaphore.empty());
    project->acceptLogin(projectRoot().get());
    // Applied messages give their flow-control permits back: more messages
    // than the client's first permits pass only once the login completed.
    try {
        // Four messages are sent, with user ids 2 to 5.
        for (int32_t user = 2; user < 6; ++user) {
            project->send(modrix::testserver::makeUserAddedEvent(String("user"), user).get());
        }
    } catch (const base::core::Exception& exception) {
        // Without this the failure would show only the server's side; the program's exit code and
        // output tell why it stopped taking messages.
        ADD_FAILURE() << exception.getMessage().toStdString() << "; exit " << engine.waitForExit() << "\n"
                      << engine.out() << engine.err();
    }

    project->close();
    EXPECT_EQ(engine.waitForExit(), 0) << engine.err();
    const std::string out = engine.out();
    EXPECT_TRUE(contains(out, "Opening audio device...\n")) << out;
    EXPECT_TRUE(contains(out, "Audio device opened with sample rate 48000.0 and block size 512\n")) << out;
    EXPECT_TRUE(contains(out, "Device opened with sample rate 48000.0, block size 512, input channel count 16, "
                              "output channel count 16\n"))
        << out;
    EXPECT_FALSE(contains(engine.err(), "Login failed")) << engine.err();
    EXPECT_FALSE(engine.leftCrashDump());
    // Linux keeps a named POSIX semaphore as a file with this prefix in /dev/shm. The program must
    // have removed it by the time it exits, or one would stay behind after each run.
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/sem." + semaphore));
}

// Goes through the render handshake up to the login and refuses it there. The host paths "a" and
// "b" do not keep the program from getting that far.
TEST(EngineProgram, RenderModeRefusedLoginExitsWithOne)
{
    TestServer server;
    EngineChild engine(sse41(), {std::to_string(server.getPort()), "--render", "7", "44100", "256", "a", "b"});
    std::unique_ptr<TestServerConnection> project = server.accept(programStartMillis);
    project->readServiceRequest();
    project->acceptService();
    // The preamble comes before the login on the same stream, so it has to be read even though its
    // content is not checked here.
    project->readProjectPreamble();
    ASSERT_TRUE(project->readLogin());
    project->refuseLogin(String("project is gone"));
    EXPECT_EQ(engine.waitForExit(), 1);
    // Render mode words the refusal differently from normal mode, which writes "Failed to log into
    // engine configuration".
    EXPECT_TRUE(contains(engine.err(), "Login failed: project is gone\n")) << engine.err();
    EXPECT_FALSE(engine.leftCrashDump());
}

} // namespace
} // namespace tmo::core
