// The three format loaders on our own test modules and on Debian's VST 2
// plug-ins: architecture check, entries, class lists, metadata, unloading.

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostCoreTestSupport.h"
#include "base/core/MemoryOutputStream.h"
#include "plugin/PluginMetadata.h"
#include "plugin/PluginText.h"
#include "plugin/clap/ClapPlugin.h"
#include "plugin/vst2/Vst2Plugin.h"
#include "plugin/vst3/Vst3Plugin.h"
#include "support/TempDir.h"

namespace plugintest {
namespace {

using base::core::SmartPtr;
using base::core::String;
using plugin::Plugin;
using plugin::PluginException;

std::string module(const char* name)
{
    return std::string(QUONTA_TEST_MODULE_DIR) + "/" + name;
}

// Looks in the kernel's list of this process's mappings, which shows whether a library is really
// gone and not merely that a handle was closed. The path is matched as a substring, so it has to
// be spelled as it was when loaded.
bool mapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(path) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string text(const String& value)
{
    return value.toStdString();
}

// The failure of loading path as the format's plug-in: "kind:message".
std::string loadFailure(HostFixture& fixture, std::int32_t api, const std::string& path)
{
    try {
        fixture.host->getPlugin(api, String(path.c_str()));
    } catch (const PluginException& e) {
        return std::to_string(e.getErrorKind()) + ":" + text(e.getMessage());
    }
    // Cannot be taken for a failure, since those begin with the number of the error kind.
    return "(loaded)";
}

// The counters a test module keeps, read while the host holds it.
std::vector<int> counters(const std::string& path, int count)
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so reading the
    // counters never loads it. The handle still counts as a reference and must be closed again, or
    // the later checks for an unmapped library would fail.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return {};
    }
    auto read = reinterpret_cast<const int* (*)()>(::dlsym(handle, "quontaTestModuleCounters"));
    // Copied out before the handle is closed, because the array lives in the library.
    std::vector<int> values(read(), read() + count);
    ::dlclose(handle);
    return values;
}

// Sets a variable for the length of a scope. It must be a named object declared before the call
// that is to see it, and the name must outlive it, since only the pointer is kept. At the end the
// variable is removed, not set back to an earlier value.
struct Environment {
    Environment(const char* name, const char* value) : name(name) { ::setenv(name, value, 1); }
    ~Environment() { ::unsetenv(name); }
    const char* name;
};

TEST(PluginFormatsTest, RegistryHoldsTheThreeFormats)
{
    // The numbers 0, 1 and 2 select VST 2, VST 3 and CLAP in every getPlugin call of these tests.
    EXPECT_EQ(text(plugin::getPluginApi(0).getName()), "VST 2.4");
    EXPECT_EQ(text(plugin::getPluginApi(0).getPresetFileExtension()), "fxb");
    EXPECT_EQ(text(plugin::getPluginApi(1).getName()), "VST 3");
    EXPECT_EQ(text(plugin::getPluginApi(1).getPresetFileExtension()), "vstpreset");
    EXPECT_EQ(text(plugin::getPluginApi(2).getName()), "CLAP");
    EXPECT_TRUE(plugin::getPluginApi(2).getPresetFileExtension().isEmpty());
    try {
        plugin::getPluginApi(3);
        FAIL();
    } catch (const PluginException& e) {
        EXPECT_EQ(text(e.getMessage()), "Unknown plugin API type: 3");
    }
}

TEST(PluginFormatsTest, LoadFailuresOfEachFormat)
{
    HostFixture fixture;
    base::core::test::TempDir dir;
    // An i386 ELF header: refused before the loader maps anything of it.
    std::vector<char> elf(52, 0);
    // After the four magic bytes, class 1 means 32-bit, data 1 means little-endian, and machine 3
    // at offset 18 is i386. 52 bytes is the size of a whole 32-bit ELF header.
    elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F', elf[4] = 1, elf[5] = 1, elf[18] = 3;
    std::ofstream(dir.file("old.so"), std::ios::binary).write(elf.data(), static_cast<std::streamsize>(elf.size()));
    std::ofstream(dir.file("x.so")) << "just some text, not a library at all\n";
    const std::string x = dir.file("x.so");

    struct Case {
        std::int32_t api;
        std::string path;
        std::string failure;
    };
    // The number before the colon is the error kind: in these cases 2 is a wrong architecture, 1 a
    // library without the format's entry, and 0 any other failure, whose message names the format
    // and the path.
    const Case cases[] = {
        {0, dir.file("old.so"), "2:Wrong architecture"},
        {1, dir.file("old.so"), "2:Wrong architecture"},
        {2, dir.file("old.so"), "2:Wrong architecture"},
        {0, x, "0:getImageFileMachineForBinary for VST plug-in " + x + " failed."},
        {1, x, "0:getImageFileMachineForBinary for VST3 plug-in " + x + " failed."},
        {2, x, "0:getImageFileMachineForBinary for CLAP plug-in " + x + " failed."},
        {0, dir.file("absent.so"), "0:getImageFileMachineForBinary for VST plug-in " + dir.file("absent.so") + " failed."},
        {0, module("vst2-no-entry.so"), "1:Not a plug-in file"},
        {0, module("vst2-needs-library.so"),
         "0:VST plug-in " + module("vst2-needs-library.so") +
             " could not be loaded because a library it depends on is missing.\n\nCheck that the plug-in is properly "
             "installed."},
        {1, module("vst2-plain.so"), "1:Not a plug-in file"},
        {2, module("vst2-plain.so"), "1:Not a plug-in file"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loadFailure(fixture, c.api, c.path), c.failure) << c.path;
    }
    // An x86-64 ELF header and nothing more: the loader's own refusal of the file.
    std::vector<char> header(64, 0);
    // Class 2 is 64-bit and machine 62 is x86-64, so this header passes the architecture check and
    // the failure has to come from dlopen.
    header[0] = 0x7F, header[1] = 'E', header[2] = 'L', header[3] = 'F', header[4] = 2, header[5] = 1, header[18] = 62;
    std::ofstream(dir.file("cut.so"), std::ios::binary).write(header.data(), 64);
    const std::string cut = loadFailure(fixture, 0, dir.file("cut.so"));
    // rfind with position 0 tests for a prefix only. The error code after it is left open, and the
    // next check looks for the loader's own text, which begins with the path.
    EXPECT_EQ(cut.rfind("0:LoadLibrary for VST plug-in " + dir.file("cut.so") + " return NULL. Error code: ", 0), 0u)
        << cut;
    EXPECT_NE(cut.find(". " + dir.file("cut.so") + ": "), std::string::npos) << cut;
    // None of the failed loads may leave a plug-in registered with the host.
    EXPECT_EQ(fixture.host->getLoadedPluginCount(), 0u);
}

TEST(PluginFormatsTest, Vst2EntriesShellsAndMagic)
{
    HostFixture fixture;
    for (const char* name : {"vst2-plain.so", "vst2-main-only.so"}) {
        SmartPtr<Plugin> plugin = fixture.host->getPlugin(0, String(module(name).c_str()));
        std::vector<String> ids;
        // The result is false for a library that holds a single plug-in and true for one that can
        // list several, as the shell below does.
        EXPECT_FALSE(plugin->listClassIds(ids)) << name;
        ASSERT_EQ(ids.size(), 1u);
        // The class id is the unique id as decimal text: 0x51547332 becomes "1364489010".
        EXPECT_EQ(text(ids[0]), std::to_string(0x51547332));
        auto* vst2 = static_cast<plugin::vst2::Vst2Plugin*>(plugin.get());
        // Finding the id took a live effect, which is kept here for the instance to come. A
        // shell's listing leaves none behind.
        ASSERT_NE(vst2->getPendingEffect(), nullptr);
        EXPECT_EQ(vst2->getPendingEffect()->uniqueID, 0x51547332);
    }

    SmartPtr<Plugin> shell = fixture.host->getPlugin(0, String(module("vst2-shell.so").c_str()));
    std::vector<String> ids;
    EXPECT_TRUE(shell->listClassIds(ids));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(text(ids[0]), "1001");
    EXPECT_EQ(text(ids[1]), "1002");
    EXPECT_EQ(static_cast<plugin::vst2::Vst2Plugin*>(shell.get())->getPendingEffect(), nullptr);
    {
        // A shell that repeats itself ends its list there instead of hanging the scan.
        Environment repeat("QUONTA_TEST_SHELL_REPEAT", "1");
        ids.clear();
        EXPECT_TRUE(shell->listClassIds(ids));
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(text(ids[0]), "1001");
    }

    // Loading succeeds, since the entry exists; the refusal comes only when listing the classes
    // makes an effect and finds it unusable.
    SmartPtr<Plugin> bad = fixture.host->getPlugin(0, String(module("vst2-bad-magic.so").c_str()));
    try {
        ids.clear();
        bad->listClassIds(ids);
        FAIL();
    } catch (const PluginException& e) {
        EXPECT_EQ(text(e.getMessage()), "createAEffectInstance returned NULL");
    }
}

TEST(PluginFormatsTest, Vst3ListsAudioClassesAndDescribesThem)
{
    HostFixture fixture;
    const std::string path = module("vst3-module.so");
    SmartPtr<Plugin> plugin = fixture.host->getPlugin(1, String(path.c_str()));
    std::vector<String> ids;
    EXPECT_TRUE(plugin->listClassIds(ids));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(text(ids[0]), "1112131415161718191A1B1C1D1E1F20");
    EXPECT_EQ(text(ids[1]), "333435363738393A3B3C3D3E3F404142");
    // Read again after unload(), where only the second counter has moved. That shows that nothing
    // has left the module so far.
    EXPECT_EQ(counters(path, 3), (std::vector<int>{1, 0, 1}));

    SmartPtr<plugin::PluginMetadata> reverb = plugin->getMetadata(ids[0]);
    EXPECT_EQ(text(reverb->getVendor()), "Quonta Test");
    EXPECT_EQ(text(reverb->getName()), "Test Reverb");
    EXPECT_EQ(text(reverb->getVersion()), "1.2.3");
    EXPECT_EQ(text(reverb->getCategory()), "Reverb / Delay");
    EXPECT_EQ(reverb->getDeviceKinds(), (std::vector<std::uint32_t>{0}));
    SmartPtr<plugin::PluginMetadata> synth = plugin->getMetadata(ids[1]);
    EXPECT_EQ(text(synth->getCategory()), "Synth");
    EXPECT_EQ(synth->getDeviceKinds(), (std::vector<std::uint32_t>{1}));
    // An id the module doesn't have still gives a record, with empty fields. The CLAP loader
    // answers null in the same case.
    SmartPtr<plugin::PluginMetadata> unknown = plugin->getMetadata(String("00"));
    EXPECT_TRUE(unknown->getName().isEmpty());
    EXPECT_TRUE(unknown->getCategory().isEmpty());

    // Leaving the module and freeing it are two steps: after unload() the library is still mapped,
    // so its counters can be read, and freeLibrary() then removes it.
    plugin->unload();
    EXPECT_EQ(counters(path, 3), (std::vector<int>{1, 1, 1}));
    plugin->freeLibrary();
    EXPECT_FALSE(mapped(path));

    {
        // The module was unmapped above, so this host loads and enters it anew with the variable
        // in place.
        Environment refuse("QUONTA_TEST_MODULE_ENTRY", "false");
        HostFixture other;
        EXPECT_EQ(loadFailure(other, 1, path), "1:Not a plug-in file");
        // A load that fails after dlopen has to give the library back as well.
        EXPECT_FALSE(mapped(path));
    }
    {
        Environment null("QUONTA_TEST_NULL_FACTORY", "1");
        HostFixture other;
        EXPECT_EQ(loadFailure(other, 1, path), "0:VST 3 entry function returned a null factory");
        EXPECT_FALSE(mapped(path));
    }
}

TEST(PluginFormatsTest, Vst3BundleFolderLoadsItsLibrary)
{
    HostFixture fixture;
    base::core::test::TempDir dir;
    const std::string bundle = dir.file("Test.vst3");
    std::filesystem::create_directories(bundle + "/Contents/x86_64-linux");
    // The folder itself is passed as the plug-in's path. The loader has to find the library under
    // Contents, in the folder for this architecture, with the bundle's own base name.
    std::filesystem::copy_file(module("vst3-module.so"), bundle + "/Contents/x86_64-linux/Test.so");
    SmartPtr<Plugin> plugin = fixture.host->getPlugin(1, String(bundle.c_str()));
    std::vector<String> ids;
    EXPECT_TRUE(plugin->listClassIds(ids));
    EXPECT_EQ(ids.size(), 2u);
}

TEST(PluginFormatsTest, ClapListsCompatibleClassesAndDescribesThem)
{
    HostFixture fixture;
    const std::string path = module("clap-module.so");
    SmartPtr<Plugin> plugin = fixture.host->getPlugin(2, String(path.c_str()));
    std::vector<String> ids;
    EXPECT_TRUE(plugin->listClassIds(ids));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(text(ids[0]), "com.quonta.test.synth");
    EXPECT_EQ(text(ids[1]), "com.quonta.test.stereo");

    SmartPtr<plugin::PluginMetadata> synth = plugin->getMetadata(ids[0]);
    // A class can have several device kinds, and their order is part of what is checked.
    EXPECT_EQ(synth->getDeviceKinds(), (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(text(synth->getVersion()), "2.0");
    SmartPtr<plugin::PluginMetadata> stereo = plugin->getMetadata(ids[1]);
    EXPECT_EQ(stereo->getDeviceKinds(), (std::vector<std::uint32_t>{0}));
    ASSERT_EQ(stereo->getFeatures().size(), 1u);
    EXPECT_EQ(text(stereo->getFeatures()[0]), "stereo");
    EXPECT_TRUE(stereo->getVendor().isEmpty());
    EXPECT_TRUE(stereo->getName().isEmpty());
    // This id is missing from the list above, and asking for its metadata gives null instead of an
    // empty record.
    EXPECT_EQ(plugin->getMetadata(String("com.quonta.test.old")).get(), nullptr);

    plugin->unload();
    EXPECT_EQ(counters(path, 2), (std::vector<int>{1, 1}));
    plugin->freeLibrary();
    EXPECT_FALSE(mapped(path));

    // Set only after the library has been freed, so that the next load runs the module's init
    // again and gets its refusal.
    Environment refuse("QUONTA_TEST_CLAP_INIT", "false");
    HostFixture other;
    EXPECT_EQ(loadFailure(other, 2, path),
              "0:Failed to initialized CLAP plug-in " + path + ": clap_plugin_entry->init() returned false");
    EXPECT_FALSE(mapped(path));
}

TEST(PluginFormatsTest, ReleasedLibrariesWaitThreeSecondsAndRevive)
{
    HostFixture fixture;
    const std::string vst3 = module("vst3-module.so");
    const std::string clap = module("clap-module.so");
    SmartPtr<Plugin> first = fixture.host->getPlugin(1, String(vst3.c_str()));
    fixture.host->getPlugin(2, String(clap.c_str()));
    fixture.host->releasePlugin(*first);
    // getPlugin hands back the plug-in the host already holds, and this release starts its waiting
    // time.
    fixture.host->releasePlugin(*fixture.host->getPlugin(2, String(clap.c_str())));
    EXPECT_EQ(fixture.host->getPluginsAwaitingUnloadCount(), 2u);

    // Exactly 3000 ms is not yet past the limit, so both libraries must survive this sweep.
    fixture.now += 3000;
    fixture.host->unloadExpiredPlugins();
    EXPECT_TRUE(mapped(vst3));
    // Revived: the same library object, not entered again.
    SmartPtr<Plugin> again = fixture.host->getPlugin(1, String(vst3.c_str()));
    EXPECT_EQ(again.get(), first.get());
    EXPECT_EQ(counters(vst3, 3), (std::vector<int>{1, 0, 1}));
    // counters() returns an empty list for a library that isn't loaded, so this also proves that
    // the CLAP module is still there.
    EXPECT_EQ(counters(clap, 1), (std::vector<int>{1}));
    fixture.host->releasePlugin(*again);
    // The test's own references go before the sweep that is to free the libraries.
    first = again = nullptr;

    // The revived library's wait began anew at 3000, so at 6001 it is 3001 ms old and just past
    // the limit. The CLAP module has waited since 0 and goes in the same sweep.
    fixture.now += 3001;
    fixture.host->unloadExpiredPlugins();
    EXPECT_FALSE(mapped(vst3));
    EXPECT_FALSE(mapped(clap));
    EXPECT_EQ(fixture.host->getPluginsAwaitingUnloadCount(), 0u);
}

TEST(PluginFormatsTest, ShutdownLeavesEveryLibraryBeforeFreeingAny)
{
    HostFixture fixture;
    const std::string vst3 = module("vst3-module.so");
    const std::string clap = module("clap-module.so");
    fixture.host->getPlugin(1, String(vst3.c_str()));
    fixture.host->getPlugin(2, String(clap.c_str()));
    testing::internal::CaptureStdout();
    fixture.host->unloadAllPlugins();
    const std::string out = testing::internal::GetCapturedStdout();
    // The slash starts the plug-in's path and keeps this from matching the "Unloading plugin
    // library" lines. If no such line exists, rfind gives npos, the largest value, and the
    // comparison below fails too.
    const auto lastUnload = out.rfind("Unloading plugin /");
    const auto firstFree = out.find("Unloading plugin library ");
    ASSERT_NE(firstFree, std::string::npos);
    EXPECT_LT(lastUnload, firstFree);
    EXPECT_FALSE(mapped(vst3));
    EXPECT_FALSE(mapped(clap));
}

TEST(PluginFormatsTest, MetadataRecordsAreByteExact)
{
    plugin::Vst2PluginMetadata record(String("V"), String("N"), plugin::getPluginApi(0), String("ff"), String("7"),
                                      String("Effect"), {1, 0}, 2, 3, true);
    std::uint8_t bytes[128] = {};
    base::core::MemoryOutputStream out(bytes, sizeof bytes);
    record.write(out);
    const std::vector<std::uint8_t> expected = {
        0, 0, 0, 1, 'V', 0, 0, 0, 1, 'N', 0, 0, 0, 2, 'f', 'f', 0, 0, 0, 1, '7', 0, 0, 0, 6, 'E', 'f', 'f', 'e',
        'c', 't', 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3, 1};
    // The length is checked apart from the bytes, so a record that is too long fails even if its
    // beginning matches.
    ASSERT_EQ(out.getPosition(), expected.size());
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + expected.size()), expected);

    plugin::PluginMetadata empty(String(), String(), plugin::getPluginApi(2), String("a"), String(), String(), {});
    // A plug-in described without any device kind is given kind 0.
    EXPECT_EQ(empty.getDeviceKinds(), (std::vector<std::uint32_t>{0}));
}

TEST(PluginFormatsTest, PluginTextDecodesUtf8ThenLatin1)
{
    // The literal is split because \x9f followed by "e" would be read as one longer hex escape.
    // The limit of 10 bytes reaches past the zero byte into "junk", so the text must end at the
    // zero.
    EXPECT_EQ(text(plugin::decodePluginText("Gr\xc3\xbc\xc3\x9f" "e\0junk", 10)), "Grüße");
    // 0xFC and 0xDF are not valid UTF-8 here, so the whole text is read as Latin-1.
    EXPECT_EQ(text(plugin::decodePluginText("Gr\xfc\xdf", 4)), "Grüß");
    // The text fills its field with no zero byte within the limit, so the length alone has to end
    // it.
    EXPECT_EQ(text(plugin::decodePluginText("full", 4)), "full");
    EXPECT_TRUE(plugin::decodePluginText(nullptr, 4).isEmpty());
}

// Where LeakSanitizer checks this process, LSP's shared core stays mapped
// to the end: its static initialisers leave memory unfreed, and once the
// core is unloaded the report could not name it, nor a suppression.
void keepLspCoreMappedWhereLeaksAreChecked(const std::vector<std::string>& libraries)
{
    // The symbol can be found only when the sanitizer's runtime is part of this process; otherwise
    // nothing is kept mapped.
    if (::dlsym(RTLD_DEFAULT, "__lsan_do_leak_check") == nullptr) {
        return;
    }
    for (const std::string& path : libraries) {
        // RTLD_NODELETE keeps the library mapped through every later dlclose, so the handle isn't
        // needed and is dropped.
        if (path.find("/lsp-plugins-vst2-") != std::string::npos) {
            ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        }
    }
}

// Every VST 2 library Debian installs answers one id, its unique id, and
// keeps the effect it made for the instance that follows.
TEST(PluginFormatsTest, DebianVst2LibrariesListTheirUniqueId)
{
    std::vector<std::string> libraries;
    for (const char* root : {"/usr/lib/lxvst", "/usr/lib/vst"}) {
        // Either folder may be absent, and the recursive iterator would throw on a missing one.
        if (!std::filesystem::is_directory(root)) {
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.is_regular_file() && entry.path().extension() == ".so") {
                libraries.push_back(entry.path().string());
            }
        }
    }
    if (libraries.empty()) {
        GTEST_SKIP() << "no Debian VST 2 plug-ins installed";
    }
    // Has to come before the loop, which loads and releases these libraries.
    keepLspCoreMappedWhereLeaksAreChecked(libraries);
    HostFixture fixture;
    int plugins = 0;
    for (const std::string& path : libraries) {
        if (path.find("/lsp-plugins-vst2-") != std::string::npos) {
            // LSP's shared core: no entry of its own.
            EXPECT_EQ(loadFailure(fixture, 0, path), "1:Not a plug-in file");
            continue;
        }
        SmartPtr<Plugin> plugin = fixture.host->getPlugin(0, String(path.c_str()));
        std::vector<String> ids;
        EXPECT_FALSE(plugin->listClassIds(ids)) << path;
        ASSERT_EQ(ids.size(), 1u) << path;
        auto* vst2 = static_cast<plugin::vst2::Vst2Plugin*>(plugin.get());
        ASSERT_NE(vst2->getPendingEffect(), nullptr) << path;
        EXPECT_EQ(text(ids[0]), std::to_string(vst2->getPendingEffect()->uniqueID)) << path;

        // The same id from a bare entry call of our own.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // The host still holds the library, so this adds a reference to the same mapping instead
        // of loading a second copy.
        ASSERT_NE(handle, nullptr);
        auto entry = reinterpret_cast<plugin::vst2::VstPluginMainProc>(::dlsym(handle, "VSTPluginMain"));
        if (entry == nullptr) {
            entry = reinterpret_cast<plugin::vst2::VstPluginMainProc>(::dlsym(handle, "main"));
        }
        ASSERT_NE(entry, nullptr) << path;
        plugin::vst2::AEffect* effect = entry(plugin::vst2::vst2HostCallback);
        ASSERT_NE(effect, nullptr) << path;
        EXPECT_EQ(text(ids[0]), std::to_string(effect->uniqueID)) << path;
        // Closes only the effect made by this bare call. The pending one belongs to the host's
        // plug-in, which is released below.
        effect->dispatcher(effect, plugin::vst2::effClose, 0, 0, nullptr, 0.0f);
        ::dlclose(handle);
        fixture.host->releasePlugin(*plugin);
        ++plugins;
    }
    // Once some libraries are installed, this fails if only a few were really checked, so a scan
    // that misses most of them can't pass unnoticed.
    EXPECT_GT(plugins, 100);
}

} // namespace
} // namespace plugintest
