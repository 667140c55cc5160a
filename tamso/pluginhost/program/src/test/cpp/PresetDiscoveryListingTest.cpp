// "preset-discovery-list" and "preset-discovery-scan" through the real
// program: the lines it prints, its complaints and its exit codes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "ProgramRun.h"
#include "support/TempDir.h"

using programtest::ProgramRun;

namespace {

// Runs the real plug-in host program in its list and scan modes on a scripted test library and
// checks standard output, standard error and the exit code. The library is loaded in the child
// process, so the script travels in an environment variable instead of through setScript. Preset
// files are created below a temporary folder that the scripts name as a location. A library that
// fails to load ends the program with 1; in the scans here the exit code follows the number of
// presets with errors, and 255 stands for 257 of them.
struct ListingTest : ::testing::Test {
    base::core::test::TempDir dir;

    // The library can be swapped for one without the init export, to test the load failure.
    ProgramRun run(const char* mode, const std::string& script, const std::string& library = QUONTA_TEST_PRESET_DISCOVERY_LIBRARY)
    {
        return programtest::runProgram({QUONTA_PLUGIN_HOST_PROGRAM, mode, library},
                                       {{"QUONTA_TEST_PRESET_DISCOVERY_SCRIPT", script}});
    }
    // Creates the parent folders too, so a test can name a nested path directly; folders that
    // exist already are no error.
    void touch(const std::string& relative)
    {
        std::filesystem::create_directories(std::filesystem::path(dir.path() + "/" + relative).parent_path());
        std::ofstream(dir.path() + "/" + relative) << "x";
    }
    std::string loaded() const { return std::string("Successfully loaded APPD library ") + QUONTA_TEST_PRESET_DISCOVERY_LIBRARY + "\n"; }
};

TEST_F(ListingTest, ListingPrintsTheCatalogueAndNeverScans)
{
    touch("p/a.fxp");
    // An empty script declares nothing, and the headings of empty sections are left out: the
    // success line is the whole output.
    ProgramRun r = run("preset-discovery-list", "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, loaded());

    // Handles count up in order of creation: sets #0 and #1, file types #2 and #3, locations #4
    // and #5. Device type 7 prints as "unknown" and 2 as "Note Effect". The location is linked to
    // #3 before #2, and its types are listed in that order, fxb first.
    r = run("preset-discovery-list",
            "set Maker Synth; default #0 7; vst2 #0 5; set M2 S2; default #1 2; type-noparse fxp Program fxp;"
            "type fxb \"\" fxb; location " + dir.path() + "/p; user #4 1; link #4 #3; link #4 #2; location /none");
    EXPECT_EQ(r.exitCode, 0);
    // A pattern and not a plain text, because the VST 2 id prints with a hexadecimal suffix that
    // can't be known beforehand. Brackets and parentheses of the real output are therefore
    // escaped. The match must cover the whole output, so an added scan line for p/a.fxp would fail
    // it.
    const std::regex expected(loaded() +
                              "\n\nPlug-in id sets:\n\n"
                              "   vendor: \"Maker\" name: \"Synth\" default device type: unknown\n"
                              "      pluginhost::PresetDiscoveryDynamicLibrary::VST2PluginId@[0-9a-f]+\n"
                              "   vendor: \"M2\" name: \"S2\" default device type: Note Effect\n"
                              "\n\nFile types:\n\n"
                              "   id: \"fxp\" name: \"Program\" extensions: \\[\"fxp\" \\(no parse function\\)\\]\n"
                              "   id: \"fxb\" name: \"\" extensions: \\[\"fxb\"\\]\n"
                              "\n\nPreset locations:\n\n"
                              "   path: \"" + dir.path() + "/p\" \\(user-presets\\)\n"
                              "      File type: fxb\n      File type: fxp\n"
                              "   path: \"/none\"\n");
    EXPECT_TRUE(std::regex_match(r.out, expected)) << r.out;
}

TEST_F(ListingTest, ALibraryThatFailsToLoadEndsAtOne)
{
    ProgramRun r = run("preset-discovery-scan", "set \"\" x");
    EXPECT_EQ(r.exitCode, 1);
    // The success line is printed after the init has gone through, so a refused set leaves
    // standard output empty.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Error loading APPD library ") + QUONTA_TEST_PRESET_DISCOVERY_LIBRARY +
                         ": Plug-in id set vendor name cannot be empty\n");
    r = run("preset-discovery-list", "", QUONTA_TEST_PLUGIN_LIBRARY);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Could not find symbol with name preset_discovery_init"), std::string::npos) << r.err;
}

TEST_F(ListingTest, ScanParsesOnlyFilesOfTheLocationsTypes)
{
    touch("p/a.fxp");
    touch("p/b.txt");
    // Differs from a.fxp in two ways, the subfolder and the upper-case extension, so its absence
    // from the output doesn't tell which of them excluded it.
    touch("p/sub/c.FXP");
    // The parse names no plug-in: "V / N" and "Audio Effect" come from the set that location-set
    // ties to #2, whose default device type is 1. The empty tag is dropped, which leaves "warm"
    // alone in the list.
    ProgramRun r = run("preset-discovery-scan", "set V N; default #0 1; type fxp P fxp; location " + dir.path() +
                                                    "/p; location-set #2 #0; link #2 #1; location " + dir.path() +
                                                    "/gone; link #3 #1; parse *; tag warm; tag \"\"; creator me");
    EXPECT_EQ(r.exitCode, 0);
    const std::string scanned = "\n\nScanning preset location \"" + dir.path() + "/p\"...\n\n"
                                "   Found preset file \"" + dir.path() + "/p/a.fxp\"\n"
                                "      Plug-in: V / N\n      Device Type: Audio Effect\n"
                                "      Creators: \"me\"\n      Tags: \"warm\"\n"
                                "\n\nScanning preset location \"" + dir.path() + "/gone\"...\n"
                                "\n1 preset files succussfully parsed\n0 preset files had errors\n";
    // Stops before the subtraction below, which is unsigned: with a shorter output it would wrap
    // around and substr would throw.
    ASSERT_GE(r.out.size(), scanned.size());
    EXPECT_EQ(r.out.substr(r.out.size() - scanned.size()), scanned) << r.out;
    // A missing location is a complaint on standard error, but it counts as no failed preset and
    // leaves the exit code at 0.
    EXPECT_EQ(r.err, dir.path() + "/gone is not a file or directory\n");
}

TEST_F(ListingTest, ScanChecksTheOrderOfTheMetadataCalls)
{
    // Counts are of presets, not files: the first row's single file gives one parsed and one
    // failed preset. There "plugin #0" belongs to preset one, which takes "Instrument" from the
    // set's default 0. Preset two starts without a plug-in, so it lacks the device type as well
    // and gets two complaints, yet it adds just 1 to the exit code.
    struct Case {
        const char* parse;
        int exitCode;
        std::vector<std::string> outLines; // in this order, among the lines printed
        // An "@" stands for the path of the preset file, which is known only once the temporary
        // folder exists.
        std::string err;                    // after the file path and ": "
        std::string summaryTail;
    } cases[] = {
        // A container of two presets; only the first names its plug-in.
        {"container; begin one 1; plugin #0; begin two 2; description d",
         1,
         {"    Begin Preset: path=\"one\" loadId=\"1\"", "      Plug-in: V / N", "      Device Type: Instrument",
          "    Begin Preset: path=\"two\" loadId=\"2\"", "      Description: \"d\""},
         "No plug-in id set defined\n@: device type was not specified\n",
         "   No plug-in id set defined\n   device type was not specified\n\n1 preset files succussfully parsed\n"
         "1 preset files had errors\n"},
        // A bank names its plug-in once, for every preset.
        {"bank; container; plugin #0; begin one 1; begin two 2", 0,
         {"      Bank for Plug-in: V / N", "    Begin Preset: path=\"one\" loadId=\"1\"", "      Plug-in: V / N",
          "    Begin Preset: path=\"two\" loadId=\"2\"", "      Plug-in: V / N"},
         "", "\n2 preset files succussfully parsed\n0 preset files had errors\n"},
        // Presets begun in a file never marked: one complaint, for the first;
        // every preset after it carries the file's complaints.
        {"plugin #0; begin one 1; begin two 2", 2, {"    Begin Preset: path=\"two\" loadId=\"2\""},
         "begin_contained_preset should only be called if the file has been marked as a container file using "
         "set_file_flags\n@: No plug-in id set defined\n@: device type was not specified\n",
         "\n0 preset files succussfully parsed\n2 preset files had errors\n"},
        {"container; tag early; bank; begin one 1; plugin #0", 1, {},
         "Must call begin_contained_preset before setting any preset metadata for a preset\n@: "
         "set_plugin_id_set should be called before defining the presets within a bank\n@: Cannot set the plug-in "
         "id set on a preset within a bank\n",
         "\n0 preset files succussfully parsed\n1 preset files had errors\n"},
        // A bad preset path ends that file's parse with one complaint.
        {"plugin #0; begin \"\\xff\" 1", 1, {},
         "Invalid UTF-8 string for argument path: Invalid UTF8 encoding\n",
         "   Invalid UTF-8 string for argument path: Invalid UTF8 encoding\n\n0 preset files succussfully parsed\n"
         "1 preset files had errors\n"},
    };
    touch("p/a.fxp");
    const std::string file = dir.path() + "/p/a.fxp";
    for (const Case& c : cases) {
        // The location gets no set of its own here, unlike in the scan test above, so a preset has
        // a plug-in only if the row's parse names one.
        ProgramRun r = run("preset-discovery-scan", "set V N; default #0 0; type fxp P fxp; location " + dir.path() +
                                                        "/p; link #2 #1; parse *;" + c.parse);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.parse;
        std::size_t at = 0;
        for (const std::string& line : c.outLines) {
            // Searching on from the last match enforces the order. The search restarts at the
            // start of that match, so a row that lists a line twice needs a different line in
            // between, as the bank row has with its second "Begin Preset".
            at = r.out.find(line + "\n", at);
            ASSERT_NE(at, std::string::npos) << c.parse << ": " << line << "\n" << r.out;
        }
        std::string err = c.err.empty() ? "" : file + ": " + std::regex_replace(c.err, std::regex("@"), file);
        // For the bad path the message appears twice on standard error: first bare, then with the
        // file's path in front.
        if (std::string(c.parse).find("\\xff") != std::string::npos) {
            err = "Invalid UTF-8 string for argument path: Invalid UTF8 encoding\n" + err;
        }
        EXPECT_EQ(r.err, err) << c.parse;
        ASSERT_GE(r.out.size(), c.summaryTail.size()) << c.parse;
        EXPECT_EQ(r.out.substr(r.out.size() - c.summaryTail.size()), c.summaryTail) << c.parse << "\n" << r.out;
    }
}

TEST_F(ListingTest, ExitCodeOfManyFailuresStaysAFailure)
{
    // 257 files with errors (none names its plug-in): an 8-bit exit status
    // of the count would read 1, of 256 it would read 0.
    for (int i = 0; i < 256; ++i) {
        touch("p/" + std::to_string(i) + ".fxp");
    }
    touch("p/ok.fxb");
    ProgramRun r = run("preset-discovery-scan", "set V N; type fxp P fxp; type-noparse fxb B fxb; location " +
                                                    dir.path() + "/p; link #3 #1; link #3 #2;"
                                                    "parse *; device 1");
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.out.find("\n0 preset files succussfully parsed\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n257 preset files had errors\n"), std::string::npos);
    EXPECT_NE(r.err.find(dir.path() + "/p/ok.fxb: Preset file type fxb has no parse function\n"), std::string::npos);
}

} // namespace
