// A preset-discovery library's host table, its catalogue bytes and the
// metadata events of a parse, through the script-driven test library.

#include <gtest/gtest.h>

#include "IoTestSupport.h"
#include "PresetDiscoveryTestSupport.h"
#include "base/core/VectorOutputStream.h"
#include "pluginhost/MetadataSender.h"
#include "pluginhost/PresetDiscoveryDynamicLibrary.h"

using namespace base::core;
using namespace pluginhost;
using presettest::setScript;
using presettest::Wire;

namespace {

// Drives the library wrapper with short scripts of semicolon-separated statements and compares the
// catalogue or the event bytes it yields with hand-written Wire values. The script has to be set
// before the load, because loading runs the init that executes it. Statements in front of "parse
// *;" run in the init and fill the host table, those after it run during parsePresetFile and reach
// the MetadataSender. The script is kept in the operating-system library, which objects in this
// process share, so it stays in force until setScript replaces it.
SmartPtr<PresetDiscoveryDynamicLibrary> loaded(const std::string& script)
{
    setScript(script);
    SmartPtr<PresetDiscoveryDynamicLibrary> library(new PresetDiscoveryDynamicLibrary());
    library->load(String(QUONTA_TEST_PRESET_DISCOVERY_LIBRARY));
    return library;
}

// Takes the library by reference so that the caller can still look at what a failed init left in
// it. Only IOException becomes a text; an exception of another kind leaves the function and fails
// the test.
std::string loadFailure(const std::string& script, PresetDiscoveryDynamicLibrary& library)
{
    setScript(script);
    try {
        library.load(String(QUONTA_TEST_PRESET_DISCOVERY_LIBRARY));
    } catch (const IOException& e) {
        return e.getMessage().toStdString();
    }
    return "(loaded)";
}

TEST(PresetDiscoveryLibrary, HostTableChecksRaiseTheirMessagesAndEndTheInit)
{
    // The third row shows what an aborted init leaves: two equal "set v n" statements make two
    // sets, the empty vendor ends the init, and "set w m" is never reached, so 2 sets stay. In the
    // row with three types, "A" is accepted next to "a" and the second "a" is refused, so ids are
    // case-sensitive. The last row loads although its file type has an empty name, which unlike an
    // empty id or extension is allowed.
    struct Case {
        const char* script;
        const char* failure;
        std::size_t sets; // what stays of the init
    } cases[] = {
        {"set \"\" \"\"", "Plug-in id set vendor name cannot be empty", 0},
        {"set v \"\"", "Plug-in id set name cannot be empty", 0},
        {"set v n; set v n; set \"\" x; set w m", "Plug-in id set vendor name cannot be empty", 2},
        {"set \"\\xff\" n", "Invalid UTF-8 string for argument pluginVendor: Invalid UTF8 encoding", 0},
        {"set v \"\\xc3\"", "Invalid UTF-8 string for argument pluginName: Unexpected end of string", 0},
        {"type \"\" n fxp", "Preset file type id cannot be empty", 0},
        {"type a n fxp; type A n fxp; type a m fxb", "Preset file type id a already used: The id must be unique", 0},
        {"type a n \"\"", "Preset file type extension cannot be empty", 0},
        {"type a n \"\\x80\"", "Invalid UTF-8 string for argument extension: Invalid UTF8 encoding", 0},
        {"type \"\\x80\" n null", "Invalid UTF-8 string for argument id: Invalid UTF8 encoding", 0},
        {"location null", "Preset location path cannot be empty", 0},
        {"location /p; location /p", "Preset location with path /p already defined", 0},
        {"location \"\\xfe\"", "Invalid UTF-8 string for argument location: Invalid UTF8 encoding", 0},
        {"type a \"\" fxp; set v n; reserved1; reserved2", "(loaded)", 1},
    };
    for (const Case& c : cases) {
        // A new object per row, so that the set count starts at zero and a failed load leaves
        // nothing for the next row.
        SmartPtr<PresetDiscoveryDynamicLibrary> library(new PresetDiscoveryDynamicLibrary());
        EXPECT_EQ(loadFailure(c.script, *library), c.failure) << c.script;
        EXPECT_EQ(library->getPluginIdSets().size(), c.sets) << c.script;
        EXPECT_EQ(library->isLoaded(), std::string(c.failure) == "(loaded)") << c.script;
    }
}

TEST(PresetDiscoveryLibrary, ALibraryThatCannotBeLoadedOrHasNoInitFails)
{
    SmartPtr<PresetDiscoveryDynamicLibrary> library(new PresetDiscoveryDynamicLibrary());
    EXPECT_EQ(iotest::messageOf([&] { library->load(String("/nonexistent/appd.so")); }),
              String("Could not load dynamic library \"/nonexistent/appd.so\""));
    const std::string missing =
        iotest::messageOf([&] { library->load(String(QUONTA_TEST_PLUGIN_LIBRARY)); }).toStdString();
    // Compares the beginning only: rfind with position 0 can match nowhere else, and what follows
    // the colon is the system loader's own wording.
    EXPECT_EQ(missing.rfind("Could not find symbol with name preset_discovery_init: ", 0), 0u) << missing;
    EXPECT_FALSE(library->isLoaded());
}

TEST(PresetDiscoveryLibrary, CatalogueWritesSharedObjectsOnceThenByIndex)
{
    // #0 set, #1 and #2 file types, #3 location; linked twice, a bogus and a
    // wrong-kind handle do nothing.
    SmartPtr<PresetDiscoveryDynamicLibrary> library = loaded(
        "set Maker Synth; vst2 #0 1234; vst3 #0 000102030405060708090a0b0c0d0e0f; default #0 1; default #0 2;"
        "type fxp Program fxp; type-noparse fxb Bank fxb; location /presets; user #3 1;"
        "location-set #3 #0; link #3 #1; link #3 #1; link #3 #2; link bogus #1; link #3 #0; vst2 bogus 9;"
        "location-set #3 #1; vst3 #0 null; default #3 3");
    std::vector<std::uint8_t> bytes;
    VectorOutputStream out(&bytes);
    library->writeFileTypes(out);
    // The set as it appears inside a location: a flag that a default device type follows, then 2,
    // because the later of the two "default #0" statements wins. Next come the number of plug-in
    // ids and the ids, 0 before the VST 2 number and 1 before the sixteen raw VST 3 bytes. The
    // null VST 3 id adds nothing, so the count stays 2.
    Wire set;
    set.string("Maker").string("Synth").boolean(true).int32(2).int32(2).int32(0).int32(1234).int32(1);
    for (int i = 0; i < 16; ++i) {
        set.byte(static_cast<std::uint8_t>(i));
    }
    Wire expected;
    expected.int32(2);
    // The nesting runs from file type to location to set. An object written in full starts with a
    // number for its kind, here 1 for the file type and 2 for the location. The final 1 is the
    // count of locations: linking #3 to #1 twice still gives one.
    expected.int32(1).string("fxp").string("Program").int32(1).string("fxp").boolean(true).int32(1);
    expected.int32(2).string("/presets").boolean(true).boolean(true).int32(0);
    expected.bytes.insert(expected.bytes.end(), set.bytes.begin(), set.bytes.end());
    expected.int32(1).string("fxb").string("Bank").int32(1).string("fxb").boolean(false).int32(1);
    // The second file type shares the location, so -1 and an index stand in for its content.
    // Objects count in the order they are first written: fxp is 0, /presets is 1.
    expected.int32(-1).int32(1);
    EXPECT_EQ(bytes, expected.bytes);
}

TEST(PresetDiscoveryLibrary, FileTypesWithoutLocationsAndUnreachedSetsAreNotWritten)
{
    SmartPtr<PresetDiscoveryDynamicLibrary> library = loaded("set v n; location /p; type a n x");
    std::vector<std::uint8_t> bytes;
    VectorOutputStream out(&bytes);
    library->writeFileTypes(out);
    // The closing 0 is the location count. /p was declared but never linked to the type, so
    // neither it nor the set has a path into the output.
    EXPECT_EQ(bytes, Wire().int32(1).int32(1).string("a").string("n").int32(1).string("x").boolean(true).int32(0).bytes);
    EXPECT_EQ(library->findFileType(String("a")), library->getFileTypes()[0].get());
    EXPECT_EQ(library->findFileType(String("A")), nullptr);
}

// The expected events hold also when the parse throws: what was sent before the exception stays in
// the stream.
struct ParseCase {
    const char* parse;      // the parse section's statements
    const char* failure;    // what parsePresetFile throws, or null
    std::vector<std::uint8_t> events;
};

TEST(PresetDiscoveryLibrary, ParseEventsReachTheStreamAsTheirCodes)
{
    // Event 10 carries the set inline. Without a default device type the flag is false and no
    // number follows it. The row that needs this event copies it first, because byte() appends to
    // the object it is called on.
    Wire set;
    set.byte(10).string("v").string("n").boolean(false).int32(1).int32(0).int32(7);
    // Bad text is treated in three ways. A tag, creator or description that is not valid UTF-8 is
    // dropped and the parse goes on; a bad error text is replaced by the message of the failed
    // conversion; a bad path or load id throws. In the plug-in row only #0 is a set, so the file
    // type #1, the bogus handle and null send nothing, and one event 10 comes before the end code
    // 3.
    const ParseCase cases[] = {
        {"", nullptr, Wire().byte(3).bytes},
        {"container; bank; begin p1 id1; device 2; tag t; creator c; description d; error e", nullptr,
         Wire().byte(14).byte(13).byte(12).string("p1").string("id1").byte(8).int32(2).byte(7).string("t")
             .byte(9).string("c").byte(11).string("d").byte(1).string("e").byte(3).bytes},
        {"plugin #0; plugin bogus; plugin #1; plugin null", nullptr,
         [&] { Wire w = set; return w.byte(3).bytes; }()},
        {"error null; tag \"\\xff\"; creator \"\\xff\"; description \"\\xff\"; tag ok", nullptr,
         Wire().byte(1).string("").byte(7).string("ok").byte(3).bytes},
        {"error \"\\xff\"", nullptr,
         Wire().byte(1).string("Invalid UTF-8 string for argument error_message: Invalid UTF8 encoding").byte(3).bytes},
        // A bad path ends the parse: nothing more is sent, no end of file.
        {"tag a; begin \"\\xff\" id; tag b", "Invalid UTF-8 string for argument path: Invalid UTF8 encoding",
         Wire().byte(7).string("a").bytes},
        {"begin p \"\\xc3\"; tag b", "Invalid UTF-8 string for argument presetLoadId: Unexpected end of string",
         Wire().bytes},
        // The host table answers nothing during a parse.
        {"set v2 n2; location /q; tag x", nullptr, Wire().byte(7).string("x").byte(3).bytes},
    };
    for (const ParseCase& c : cases) {
        // The fixed part hands out #0 to the set, #1 to the file type and #2 to the location,
        // which the rows rely on. Because it ends in "parse *;", a row's statements run in the
        // parse and not in the init.
        SmartPtr<PresetDiscoveryDynamicLibrary> library =
            loaded(std::string("set v n; vst2 #0 7; type a n fxp; location /l; parse *;") + c.parse);
        std::vector<std::uint8_t> bytes;
        VectorOutputStream out(&bytes);
        MetadataSender sender(String("/l/x.fxp"), out);
        const std::string failure =
            iotest::messageOf([&] { library->parsePresetFile(*library->getFileTypes()[0], String("/l/x.fxp"), sender); })
                .toStdString();
        EXPECT_EQ(failure, c.failure ? c.failure : "(no exception)") << c.parse;
        EXPECT_EQ(bytes, c.events) << c.parse;
        // Still one set and one location, also for the row that calls the host table with "set v2
        // n2; location /q" in its parse.
        EXPECT_EQ(library->getPluginIdSets().size(), 1u) << c.parse;
        EXPECT_EQ(library->getPresetLocations().size(), 1u) << c.parse;
    }
}

TEST(PresetDiscoveryLibrary, AFileTypeWithoutParseFunctionReportsAnErrorAndEndsTheFile)
{
    SmartPtr<PresetDiscoveryDynamicLibrary> library = loaded("type-noparse a n fxp");
    std::vector<std::uint8_t> bytes;
    VectorOutputStream out(&bytes);
    MetadataSender sender(String("/x.fxp"), out);
    library->parsePresetFile(*library->getFileTypes()[0], String("/x.fxp"), sender);
    // A missing parse function is reported as event 1 and not thrown, and the end code still
    // follows.
    EXPECT_EQ(bytes, Wire().byte(1).string("Preset file type a has no parse function").byte(3).bytes);
}

TEST(PresetDiscoveryLibrary, ReceiverCallsOutsideAParseDoNothing)
{
    // The library keeps the receiver table of an earlier parse and calls it
    // during its next init: nothing reaches that parse's receiver.
    SmartPtr<PresetDiscoveryDynamicLibrary> first = loaded("type a n fxp; tag y; error z; parse *; tag x");
    std::vector<std::uint8_t> bytes;
    VectorOutputStream out(&bytes);
    MetadataSender sender(String("/x.fxp"), out);
    first->parsePresetFile(*first->getFileTypes()[0], String("/x.fxp"), sender);
    // "tag y" and "error z" stand before "parse *;" and so ran in the init, where they left no
    // bytes.
    ASSERT_EQ(bytes, Wire().byte(7).string("x").byte(3).bytes);
    // The same operating-system library loaded again for another object:
    // the kept script runs its init once more, its receiver calls go nowhere.
    SmartPtr<PresetDiscoveryDynamicLibrary> second(new PresetDiscoveryDynamicLibrary());
    second->load(String(QUONTA_TEST_PRESET_DISCOVERY_LIBRARY));
    EXPECT_EQ(second->getFileTypes().size(), 1u);
    // The first library, the sender and the stream are still alive here, so a stray "tag y" from
    // the second init would show up as extra bytes.
    EXPECT_EQ(bytes, Wire().byte(7).string("x").byte(3).bytes);
}

TEST(PresetDiscoveryLibrary, AttachingAModuleWithoutTheExportCountsAsNoSupport)
{
    void* module = ::dlopen(QUONTA_TEST_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    PresetDiscoveryDynamicLibrary view;
    EXPECT_THROW(view.attachToLoadedModule(module), IOException);
    EXPECT_FALSE(view.isLoaded());
    // Attaching runs the init just as loading does, so the script must be in place first. The
    // dlopen below yields the module setScript has already opened, with this script in it.
    setScript("type a n fxp");
    void* appd = ::dlopen(QUONTA_TEST_PRESET_DISCOVERY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    PresetDiscoveryDynamicLibrary attached;
    attached.attachToLoadedModule(appd);
    EXPECT_EQ(attached.getFileTypes().size(), 1u);
}

} // namespace
