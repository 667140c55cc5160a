// End to end: the real engine program in render mode against the stand-in
// session. The project connects, the status block reaches shared memory, a
// test render to beat -1 (the transport is still) writes one finished block,
// and closing the connection ends the program cleanly.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RenderSession.h"
#include "EngineProgramPath.h"

namespace tmo::core {
namespace {

using ::tmo::test::engineProgram;

TEST(RenderModeEndToEnd, ConnectsReportsItsStatusRendersOneBlockAndExitsCleanly)
{
    auto [result, log] = tmo::test::runLoggedRenderSession(engineProgram());

    EXPECT_TRUE(result.connected) << log;
    EXPECT_TRUE(result.statusSeen) << log;
    EXPECT_TRUE(std::isfinite(result.load)) << log;
    EXPECT_TRUE(std::isfinite(result.jitter)) << log;
    EXPECT_TRUE(result.renderFinished) << log;
    const tmo::test::WaveHeader wave = tmo::test::readWaveHeader(result.wave);
    EXPECT_EQ(wave.magic, "RIFF") << log;
    EXPECT_EQ(wave.channels, 16);
    EXPECT_EQ(wave.bitsPerSample, 16);
    EXPECT_EQ(wave.sampleRate, 48000);
    EXPECT_EQ(wave.frames, 512);
    EXPECT_EQ(result.exitStatus, 0) << log;
    EXPECT_FALSE(result.crashDump) << log;
    EXPECT_EQ(result.engineErr.find("wrong thread"), std::string::npos) << log;
}

} // namespace
} // namespace tmo::core
