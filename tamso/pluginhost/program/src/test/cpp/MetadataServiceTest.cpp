// The metadata mode against a stand-in of the user interface's service: the
// handshake, each command's answer bytes, the commands it does not know, and
// how the service ends.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "MetadataServiceStandIn.h"
#include "Vst2MetadataDirect.h"
#include "PresetDiscoveryTestSupport.h"
#include "ProgramRun.h"
#include "support/TempDir.h"

using metadatatest::MetadataServiceStandIn;
using presettest::Wire;

namespace {

// What this library offers is not fixed: it follows the script in
// QUONTA_TEST_PRESET_DISCOVERY_SCRIPT, which the tests hand to the host program's environment.
const std::string LIBRARY = QUONTA_TEST_PRESET_DISCOVERY_LIBRARY;

// Asks for the preset catalogue of the library at this path. The answer is a status byte, 0 for
// success, followed by the catalogue; on failure it is 1, a number and the reason.
std::vector<std::uint8_t> command2(const std::string& path)
{
    return Wire().byte(2).string(path).bytes;
}

// Asks for the contents of one preset file, read by the library for the file type with this id.
// After status 0 the answer is a run of events, closed by a byte 3.
std::vector<std::uint8_t> command3(const std::string& preset, const std::string& library, const std::string& id)
{
    return Wire().byte(3).string(preset).string(library).string(id).bytes;
}

// Asks for the plug-ins in a library of the given format. These tests use 0 for VST 2, 200 for the
// test format and 9 for a format the host does not know.
std::vector<std::uint8_t> command1(std::uint8_t api, const std::string& path)
{
    return Wire().byte(1).byte(api).string(path).bytes;
}

// GoogleTest builds a new fixture for each test, so the inits file starts out missing and its
// count at 0.
struct MetadataServiceTest : ::testing::Test {
    base::core::test::TempDir dir;
    // The first command adds a line to inits whenever the library is initialised, which is what
    // inits() counts. The parse parts are chosen by file name: a.fxp yields a tag and a device,
    // bad.fxp a tag and then a preset whose path is not valid UTF-8.
    std::string script()
    {
        return "append " + dir.file("inits") +
               " init; set V N; type fxp P fxp; location /l; location-set #2 #0; link #2 #1;"
               "parse a.fxp; tag t; device 1; parse bad.fxp; tag x; begin \"\\xff\" 1";
    }
    // The bytes script() must lead to, so the two have to be changed together. For example, "type
    // fxp P fxp" comes back as the strings fxp and P, a count of 1 and the string fxp; the
    // location /l and the pair V and N follow further on.
    Wire catalogue()
    {
        return Wire().int32(1).int32(1).string("fxp").string("P").int32(1).string("fxp").boolean(true).int32(1)
            .int32(2).string("/l").boolean(false).boolean(true).int32(0).string("V").string("N").boolean(false)
            .int32(0);
    }
    int inits() const
    {
        // A file that was never written cannot be opened, the loop does not run and the result is
        // 0.
        std::ifstream in(dir.file("inits"));
        int lines = 0;
        for (std::string line; std::getline(in, line);) {
            ++lines;
        }
        return lines;
    }
};

TEST_F(MetadataServiceTest, PresetCommandsAnswerCataloguesAndEvents)
{
    MetadataServiceStandIn service(QUONTA_PLUGIN_HOST_PROGRAM, {{"QUONTA_TEST_PRESET_DISCOVERY_SCRIPT", script()}});
    service.accept();
    EXPECT_EQ(service.clientId, MetadataServiceStandIn::CLIENT_ID);

    const std::vector<std::uint8_t> answer = Wire().byte(0).bytes;
    std::vector<std::uint8_t> expected = Wire().byte(0).bytes;
    const Wire c = catalogue();
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    // The same path text twice loads once; another spelling loads again.
    const std::string otherSpelling = std::filesystem::path(LIBRARY).parent_path().string() + "//" +
                                      std::filesystem::path(LIBRARY).filename().string();
    for (const std::string& path : {LIBRARY, LIBRARY, otherSpelling}) {
        service.send(command2(path));
        // Exactly as many bytes are read as are expected. A longer answer would leave bytes behind
        // and spoil the next comparison.
        EXPECT_EQ(service.read(expected.size()), expected) << path;
    }
    // Three commands but two initialisations: the second one reused the library the first had
    // loaded.
    EXPECT_EQ(inits(), 2);

    // The first case gives 7 with the tag t, 8 with the device 1, and 3 for the end. In the second
    // the tag x still arrives before the error, so events sent ahead of a failure are kept. The id
    // FXP fails because ids are compared with their case. The last case must stay last: its reason
    // string is not part of the expected bytes and is still waiting when the loop ends.
    struct Case {
        std::vector<std::uint8_t> command;
        std::vector<std::uint8_t> answer;
    } cases[] = {
        {command3("/l/a.fxp", LIBRARY, "fxp"), Wire().byte(0).byte(7).string("t").byte(8).int32(1).byte(3).bytes},
        {command3("/l/bad.fxp", LIBRARY, "fxp"),
         Wire().byte(0).byte(7).string("x").byte(1)
             .string("Invalid UTF-8 string for argument path: Invalid UTF8 encoding").byte(3).bytes},
        {command3("/l/a.fxp", LIBRARY, "FXP"),
         Wire().byte(1).int32(0).string("No preset file type found with id FXP in " + LIBRARY).bytes},
        {command3("/l/a.fxp", "/nonexistent/appd.so", "fxp"),
         Wire().byte(1).int32(0)
             .string("Could not open Preset Discovery library /nonexistent/appd.so: Could not load dynamic library "
                     "\"/nonexistent/appd.so\"")
             .bytes},
        // Commands it does not know are passed over, the stream stays in step.
        {[] { Wire w; w.byte(0).byte(5); return w.bytes; }(), {}},
        {command2("/nonexistent/appd.so"),
         Wire().byte(1).int32(0)
             .string("Could not open Preset Discovery library /nonexistent/appd.so: Could not load dynamic library "
                     "\"/nonexistent/appd.so\"")
             .bytes},
        // A library that is no VST 2 plug-in.
        {command1(0, LIBRARY), Wire().byte(1).int32(1).bytes},
    };
    for (const Case& k : cases) {
        service.send(k.command);
        // For the two unknown commands this reads no bytes and returns at once; that they sent no
        // answer shows when the next case compares equal.
        const std::vector<std::uint8_t> got = service.read(k.answer.size());
        EXPECT_EQ(got, k.answer);
    }
    // The reason left over from the last case has to be taken off the stream before another
    // command is sent.
    std::string reason = service.readString();
    EXPECT_FALSE(reason.empty());

    // The temporary stream is destroyed at the end of this statement, so the text is in the file
    // before the host opens it.
    std::ofstream(dir.file("x.so")) << "not a library";
    service.send(command1(0, dir.file("x.so")));
    EXPECT_EQ(service.readByte(), 1);
    // A file that cannot be loaded gives 0 here, where a library that loads but is no VST 2
    // plug-in gave 1.
    EXPECT_EQ(service.readInt32(), 0);
    reason = service.readString();
    // Eight characters are the length of " failed." with its leading space.
    EXPECT_EQ(reason.substr(reason.size() - 8), " failed.") << reason;

    // Command 4 ends the service in the orderly way, with exit code 0.
    service.send({4});
    EXPECT_EQ(service.wait(), 0);
    // The output is read after wait(), when the program has ended and can write no more.
    const std::string out = service.out();
    for (const char* line : {"PluginHost: Connecting to metadata service with id 7 on port ",
                             "PluginHost: Metadata connection established\n",
                             "PluginHost: Finished processing metadata commands\n",
                             "PluginHost: Metadata main thread shutdown\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
    const std::string err = service.err();
    // Both numbers in one search string show that the bytes 0 and 5 were taken as two commands,
    // one directly after the other.
    EXPECT_NE(err.find("PluginHost: Unrecognized command 0\nPluginHost: Unrecognized command 5\n"), std::string::npos)
        << err;
    // A failure is sent as an answer and also written to standard error.
    EXPECT_NE(err.find("No preset file type found with id FXP in "), std::string::npos) << err;
}

TEST_F(MetadataServiceTest, TheServiceEndsAtOneWhenItsConnectionGoesOrAnApiIsUnknown)
{
    {
        MetadataServiceStandIn service(QUONTA_PLUGIN_HOST_PROGRAM);
        service.accept();
        // The handshake is complete at this point, so it is the command reader that meets the
        // closed connection.
        service.closeConnection();
        EXPECT_EQ(service.wait(), 1);
        EXPECT_NE(service.err().find("Plugin host metadata command reader error: "), std::string::npos)
            << service.err();
    }
    {
        MetadataServiceStandIn service(QUONTA_PLUGIN_HOST_PROGRAM);
        service.accept();
        // An unknown command is passed over, but an unknown format ends the service with exit code
        // 1.
        service.send(command1(9, "/x.so"));
        EXPECT_EQ(service.wait(), 1);
        EXPECT_NE(service.err().find("Plugin host metadata command reader error: Unknown plugin API type: 9\n"),
                  std::string::npos)
            << service.err();
    }
}

TEST_F(MetadataServiceTest, WithoutAServiceOrWithBadNumbersTheModeFails)
{
    // A port nobody listens on: one taken and let go again.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which lets the system pick a free one; getsockname
    // then tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));
    ::close(probe);
    programtest::ProgramRun r = programtest::runProgram({QUONTA_PLUGIN_HOST_PROGRAM, "metadata", port, "7", "42"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("PluginHost: Could not open port " + port + " to medatadata service: ", 0), 0u) << r.err;
    // The port still has no listener, yet the message is about the argument: the numbers are
    // checked before a connection is tried.
    r = programtest::runProgram({QUONTA_PLUGIN_HOST_PROGRAM, "metadata", port, "seven", "42"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.err.rfind("PluginHost: Invalid argument to the metadata action: ", 0), 0u) << r.err;
}

TEST_F(MetadataServiceTest, ATestFormatLibraryWithPresetDiscoveryAnswersItsCatalogue)
{
    // This is the test build of the host, which knows format 200.
    MetadataServiceStandIn service(QUONTA_TEST_PLUGIN_HOST_PROGRAM,
                                   {{"QUONTA_TEST_PRESET_DISCOVERY_SCRIPT", script()}});
    service.accept();
    service.send(command1(200, LIBRARY));
    // The test format lists no classes: success, a single library, no
    // items, then the preset-discovery support and its catalogue.
    std::vector<std::uint8_t> expected = Wire().byte(0).boolean(false).byte(3).boolean(true).bytes;
    const Wire c = catalogue();
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(service.read(expected.size()), expected);
    service.send(command1(200, QUONTA_TEST_PLUGIN_LIBRARY));
    // The last byte is now false, for no preset discovery, and these four bytes are the whole
    // answer.
    EXPECT_EQ(service.read(4), (Wire().byte(0).boolean(false).byte(3).boolean(false).bytes));
    // A catalogue sent by mistake would arrive here, so a short silence is part of the check.
    EXPECT_TRUE(service.quiet(100));
    service.send({4});
    EXPECT_EQ(service.wait(), 0);
    EXPECT_NE(service.out().find("PluginHost: Reading Fake plugin metadata for " + LIBRARY + "\n"), std::string::npos);
    EXPECT_NE(service.out().find("Detected Preset Discovery support in " + LIBRARY + "\n"), std::string::npos);
}

} // namespace

namespace {

// The path names one exact file. Both places that use it first ask whether it exists, so without
// it the tests run on with less to check.
const std::string lspCore = "/usr/lib/vst/lsp-plugins/lsp-plugins-vst2-1.2.5.so";

// Where LeakSanitizer checks the host program, LSP's shared core is preloaded
// into it and so stays mapped to the end: what its static initialisers made
// stays reachable from its data, where a core unloaded with its plug-ins
// leaves that memory reported as a leak that no report or suppression can
// name.
std::vector<std::pair<std::string, std::string>> keepLspCoreMappedWhereLeaksAreChecked()
{
    // The symbol is looked up in the test program itself: finding it there is taken as the sign
    // that the host program is checked for leaks as well.
    if (::dlsym(RTLD_DEFAULT, "__lsan_do_leak_check") == nullptr || !std::filesystem::exists(lspCore)) {
        return {};
    }
    const char* preload = std::getenv("LD_PRELOAD");
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {{"LD_PRELOAD", (preload != nullptr && *preload != 0 ? std::string(preload) + ":" : "") + lspCore},
            // A preloaded library comes before an instrumented program's own runtime.
            {"ASAN_OPTIONS", (asan != nullptr && *asan != 0 ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"}};
}

TEST_F(MetadataServiceTest, DebiansVst2LibrariesAnswerWhatTheEffectsThemselvesSay)
{
    const std::vector<std::string> paths = metadatatest::debianVst2Libraries();
    if (paths.empty()) {
        GTEST_SKIP() << "Debian's VST 2 plug-in packages are not installed";
    }
    MetadataServiceStandIn service(QUONTA_PLUGIN_HOST_PROGRAM, keepLspCoreMappedWhereLeaksAreChecked());
    service.accept();
    for (const std::string& path : paths) {
        service.send(command1(0, path));
        // Status, collection flag and item marker steer the reading. The two that decide whether
        // fields follow stop the test when they are wrong, as the reads after them would be out of
        // step.
        ASSERT_EQ(service.readByte(), 0) << path;
        EXPECT_EQ(service.readByte(), 0) << path; // one plug-in, not a collection
        ASSERT_EQ(service.readByte(), 2) << path;
        metadatatest::Vst2Fields got;
        // The fields must be read in the order they are sent, with the vendor ahead of the name.
        got.vendor = service.readString();
        got.name = service.readString();
        got.id = service.readString();
        got.version = service.readString();
        got.category = service.readString();
        // A count comes first, then that many numbers; a count of 0 reads none.
        for (std::int32_t n = service.readInt32(); n > 0; --n) {
            got.kinds.push_back(service.readInt32());
        }
        EXPECT_EQ(service.readInt32(), 0) << path; // no features
        got.inputs = service.readInt32();
        got.outputs = service.readInt32();
        got.dpi = service.readByte() != 0;
        // A 3 where another item's 2 could stand closes the list, so each of these libraries holds
        // one plug-in.
        EXPECT_EQ(service.readByte(), 3) << path;
        EXPECT_EQ(service.readByte(), 0) << path; // no preset discovery
        // The same library is asked a second time without the service, which gives the expected
        // values without writing them down for each package.
        const metadatatest::Vst2Fields expected = metadatatest::readDirectly(path);
        EXPECT_EQ(got.name, expected.name) << path;
        EXPECT_EQ(got.vendor, expected.vendor) << path;
        EXPECT_EQ(got.id, expected.id) << path;
        EXPECT_EQ(got.version, expected.version) << path;
        EXPECT_EQ(got.category, expected.category) << path;
        EXPECT_EQ(got.kinds, expected.kinds) << path;
        EXPECT_EQ(got.inputs, expected.inputs) << path;
        EXPECT_EQ(got.outputs, expected.outputs) << path;
        EXPECT_EQ(got.dpi, expected.dpi) << path;
    }
    // LSP's core library holds the code but no VST 2 entry.
    if (std::filesystem::exists(lspCore)) {
        service.send(command1(0, lspCore));
        // The same pair, 1 and 1, that the preset library gave: it could be loaded but is no VST 2
        // plug-in.
        EXPECT_EQ(service.readByte(), 1);
        EXPECT_EQ(service.readInt32(), 1);
        // The wording of the reason is not compared, but it is read so that nothing is left on the
        // stream.
        service.readString();
    }
    service.send({4});
    EXPECT_EQ(service.wait(), 0);
}

} // namespace
