// The launcher as `cmake --install` lays it out, started from there on a
// private X server with the real Java 17 runtime linked in by
// scripts/link-jre.sh: its splash picture shows, and a second start hands
// its file over to the first.

#include <gtest/gtest.h>

#include <cairo.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "LauncherTestSupport.h"
#include "SplashTestSupport.h"
#include "support/KeptOnFailureDir.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

using namespace launcher::test;

namespace {

namespace fs = std::filesystem;

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

// The share of pixels of the screen's rectangle that are not black; written
// as a PNG too, for a look.
double litShare(Display* display, int x, int y, int width, int height, const std::string& png) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        return 0;
    }
    long lit = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            lit += ((pixel >> 16 & 0xFF) > 0x10 || (pixel >> 8 & 0xFF) > 0x10 || (pixel & 0xFF) > 0x10) ? 1 : 0;
        }
    }
    cairo_surface_t* shot = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(image->data),
                                                                CAIRO_FORMAT_RGB24, width, height,
                                                                image->bytes_per_line);
    cairo_surface_write_to_png(shot, png.c_str());
    cairo_surface_destroy(shot);
    XDestroyImage(image);
    return double(lit) / double(width * height);
}

// `cmake --install` always writes its manifest into the build tree. The
// test's own is removed; one that was there before gets its content back.
class InstallManifestGuard {
public:
    explicit InstallManifestGuard(std::string path) : mPath(std::move(path)) {
        std::error_code error;
        mExisted = fs::exists(mPath, error);
        if (mExisted) {
            mContent = readFile(mPath);
        }
    }
    ~InstallManifestGuard() {
        if (mExisted) {
            std::ofstream(mPath, std::ios::binary | std::ios::trunc) << mContent;
        } else {
            std::error_code ignored;
            fs::remove(mPath, ignored);
        }
    }
    InstallManifestGuard(const InstallManifestGuard&) = delete;
    InstallManifestGuard& operator=(const InstallManifestGuard&) = delete;

private:
    std::string mPath;
    bool mExisted = false;
    std::string mContent;
};

} // namespace

TEST(InstalledLauncher, ShowsItsSplashAndHandsASecondStartToTheFirst) {
    if (sanitized()) {
        GTEST_SKIP() << "the Java runtime handles SIGSEGV itself; sanitizer builds cannot host it";
    }
    base::core::test::XvfbDisplay server;
    if (server.name().empty()) {
        GTEST_SKIP() << "Xvfb could not start";
    }
    base::core::test::TempDir dir;
    base::core::test::KeptOnFailureDir pictures;
    const std::string installation = dir.file("install");
    const InstallManifestGuard manifest(QUONTA_BUILD_DIR "/install_manifest_launcher.txt");
    const ProgramRun install = runProgram(
        QUONTA_CMAKE, {"--install", QUONTA_BUILD_DIR, "--prefix", installation, "--component", "launcher"}, {}, 300);
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const ProgramRun jre = runProgram("/bin/bash", {QUONTA_SOURCE_DIR "/scripts/link-jre.sh", installation}, {});
    ASSERT_EQ(jre.status, 0) << jre.err;
    ASSERT_TRUE(fs::exists(installation + "/QuontaStudio"));
    ASSERT_TRUE(fs::exists(installation + "/resources/splash-quonta-studio.png"));
    // The user interface's jar is not ours to install: the stand-in's goes where it would be.
    fs::create_directories(installation + "/bin");
    fs::copy_file(QUONTA_STUB_JAR, installation + "/bin/quonta.jar");

    const std::string dataHome = dir.file("data");
    fs::create_directories(dataHome);
    fs::create_directories(dir.file("tmp"));
    const std::map<std::string, std::string> environment = {
        {"XDG_DATA_HOME", dataHome}, {"TMPDIR", dir.file("tmp")}, {"HOME", dir.file("home")},
        {"DISPLAY", server.name()},  {"JAVA_HOME", ""},           {"QUONTA_DISABLE_ZGC", ""},
        {"QUONTA_DEBUG_PORT", ""},   {"XDG_RUNTIME_DIR", ""}};
    const std::string bot = "installed" + std::to_string(::getpid());
    std::future<ProgramRun> first = std::async(std::launch::async, [&] {
        return runProgram(installation + "/QuontaStudio", {"--test-bot", bot, "--stand-in-server"}, environment, 120);
    });

    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    // No Xft.dpi on this server: 96 dots per inch, the 1200 x 800 picture at
    // half its size, centred on the 1920 x 1080 screen.
    Window splash = 0;
    EXPECT_TRUE(eventually([&] { return (splash = findWindowNamed(display, "Splash")) != 0; }));
    if (splash != 0) {
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(display, splash, &attributes));
        EXPECT_EQ(attributes.width, 600);
        EXPECT_EQ(attributes.height, 400);
        EXPECT_EQ(attributes.x, 660);
        EXPECT_EQ(attributes.y, 340);
        const std::string png = pictures.file("installed-launcher-splash.png");
        EXPECT_TRUE(eventually([&] { return litShare(display, 660, 340, 600, 400, png) > 0.99; }))
            << "the picture did not show; the screen is in " << png;
    }
    XCloseDisplay(display);

    // The first instance's stand-in user interface serves the hand-over once
    // its port file is there.
    EXPECT_TRUE(eventually([&] { return fs::exists(dataHome + "/Quonta Studio/server-port"); }));
    const ProgramRun second =
        runProgram(installation + "/QuontaStudio", {"--test-bot", bot, "/songs/a.qnp"}, environment);
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    const ProgramRun firstRun = first.get();
    EXPECT_EQ(firstRun.status, 0) << firstRun.out << firstRun.err;
    EXPECT_EQ(readFile(installation + "/hand-over.txt"), "open --test-bot\nopen " + bot + "\nopen /songs/a.qnp\n");
}
