// The engine's command line: which mode, which values, which defaults.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "tmo/startup/EngineCommandLine.h"

namespace tmo::core {
namespace {

// Builds the argument list as a process receives it, with a program name at index 0, and hands
// count and pointers to the parser. Both tests go through it and judge only the returned fields or
// the exception, so the lists they write start at the port.
EngineCommandLine parse(std::vector<const char*> arguments, bool dpiAwareByDefault = true)
{
    arguments.insert(arguments.begin(), "QuontaAudioEngine-X64-SSE41");
    return parseEngineCommandLine(int(arguments.size()), arguments.data(), dpiAwareByDefault);
}

TEST(EngineCommandLine, NormalModeTable)
{
    struct Case {
        std::vector<const char*> arguments;
        int32_t port;
        int32_t clientId;
        bool dpiAware;
    };
    // With no arguments the port is 1234 and the client id -1. Blanks around a number are
    // accepted, as " 5000 " gives 5000.
    const std::vector<Case> cases{
        {{}, 1234, -1, true},
        {{"5000"}, 5000, -1, true},
        {{" 5000 ", "-1"}, 5000, -1, true},
        {{"5000", "3"}, 5000, 3, true},
        {{"5000", "3", "dpi-aware"}, 5000, 3, true},
        // The comparison is exact: anything else switches DPI awareness off.
        {{"5000", "3", "DPI-aware"}, 5000, 3, false},
        {{"5000", "3", "no"}, 5000, 3, false},
        // Seven arguments but no "--render": normal mode, the rest ignored.
        {{"5000", "3", "dpi-aware", "48000", "512", "a", "b"}, 5000, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        EngineCommandLine line = parse(c.arguments);
        EXPECT_FALSE(line.renderMode);
        EXPECT_EQ(line.hasArguments, !c.arguments.empty());
        EXPECT_EQ(line.port, c.port);
        EXPECT_EQ(line.clientId, c.clientId);
        EXPECT_EQ(line.dpiAware, c.dpiAware);
    }
    // One argument leaves the third out, so the default passed in decides; the table ran with that
    // default true.
    EXPECT_FALSE(parse({"5000"}, false).dpiAware);
}

TEST(EngineCommandLine, RenderModeNeedsAllSevenArguments)
{
    // The eighth argument has no field and is ignored.
    EngineCommandLine line = parse({"5000", "--render", "7", "48000", "512", "/a b/host", "/c/host64", "extra"});
    EXPECT_TRUE(line.renderMode);
    EXPECT_EQ(line.port, 5000);
    EXPECT_EQ(line.clientId, 7);
    EXPECT_EQ(line.sampleRate, 48000);
    EXPECT_EQ(line.blockSize, 512);
    EXPECT_EQ(line.nonNativePluginHost.toStdString(), "/a b/host");
    EXPECT_EQ(line.nativePluginHost.toStdString(), "/c/host64");

    // One argument short, the line is not render mode, so "--render" stands where the client id is
    // read and fails as a number.
    EXPECT_THROW(parse({"5000", "--render", "7", "48000", "512", "a"}), base::core::NumberFormatException);
    EXPECT_THROW(parse({"5000", "--render", "7", "48k", "512", "a", "b"}), base::core::NumberFormatException);
    EXPECT_THROW(parse({"50 00"}), base::core::NumberFormatException);
}

} // namespace
} // namespace tmo::core
