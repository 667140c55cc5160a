// A DSP-language atom in the real engine program: a native device on the
// master's chain of the render queue's small project holds one, whose
// compiler-cache entry (stereo, times two) the test writes as the user
// interface would. The engine compiles it through its JIT, reports the
// compile and its readiness, and the real-time bounce is the plain one
// doubled, sample for sample; an entry whose IR does not parse leaves the
// device silent and says why.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AtomInstruments.h"
#include "DeviceBounce.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/ModelObject.h"
#include "startup/EngineProgramPath.h"
#include "support/TempDir.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/core/AudioPort.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/math/ZinthAtom.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using base::core::String;
using tmo::test::Bounce;

constexpr int32_t STARTED = 10395;
constexpr int32_t FINISHED = 10396;
constexpr int32_t IS_ENGINE_READY = 11549;
constexpr int32_t BLOCK = 512; // the render session's engine block

// The entry file the user interface would leave for `ir`: one stereo audio
// input and output, at the session's rate and block.
void writeEntry(const std::string& path, const std::string& ir)
{
    tmo::test::ZinthEntry entry;
    entry.ir = ir;
    entry.name = "gain";
    entry.blockSize = BLOCK;
    tmo::test::writeZinthEntry(path, entry);
}

// A device whose contents run the atom of `entryPath` between the proxies.
Bounce bounceThrough(const std::string& entryPath, tmo::test::CallsBeforeRender& calls)
{
    std::vector<SmartPtr<modrix::core::ModelObject>> held;
    calls.until = "Z " + std::to_string(FINISHED);
    return tmo::test::bounce(
        tmo::test::engineProgram(),
        [&](core::DeviceChain* chain, uint32_t& nextId) {
            tmo::test::ContentsMaker maker(nextId);
            auto* atom = maker.make<ZinthAtom>(TamsoCommonAtomsModule::instance->zinthAtomClass.get());
            atom->insertIntoInPorts(maker.stereoPort(), 0);
            atom->insertIntoOutPorts(maker.stereoPort(), 0);
            atom->setCompilerCacheEntryPath(String(entryPath.c_str()));
            atom->setReadyForEngine(true);
            maker.addDevice(chain, true, atom, [&](core::ProxyInPortComponent* audioIn) {
                atom->setSettings(maker.settingsFrom({audioIn}));
            });
            calls.names[int32_t(atom->getObjectId())] = "Z";
            held.insert(held.end(), maker.held.begin(), maker.held.end());
        },
        &calls);
}

void expectRendered(const Bounce& b)
{
    EXPECT_EQ(b.channels, 2) << b.log;
    EXPECT_TRUE(b.finished) << b.log;
    EXPECT_EQ(b.exitStatus, 0) << b.log;
    EXPECT_EQ(b.log.find("Abort in process"), std::string::npos) << b.log;
}

std::string lastReadiness(const std::vector<std::string>& lines)
{
    std::string last;
    for (const std::string& line : lines) {
        if (line.rfind("Z " + std::to_string(IS_ENGINE_READY), 0) == 0) {
            last = line;
        }
    }
    return last;
}

TEST(ZinthAtomEndToEnd, ACompiledGainDoublesTheBounceSampleForSample)
{
    base::core::test::TempDir directory;
    const std::string path = directory.file("gain.entry");
    writeEntry(path, tmo::test::zinthGainIr(BLOCK));

    const Bounce plain = tmo::test::bounce(tmo::test::engineProgram(), nullptr);
    expectRendered(plain);
    tmo::test::CallsBeforeRender calls;
    const Bounce doubled = bounceThrough(path, calls);
    expectRendered(doubled);

    ASSERT_FALSE(calls.lines.empty()) << doubled.log;
    EXPECT_EQ(calls.lines.front(), "Z " + std::to_string(STARTED)) << doubled.log;
    EXPECT_EQ(calls.lines.back(), "Z " + std::to_string(FINISHED) + " true \"\"") << doubled.log;
    EXPECT_EQ(lastReadiness(calls.lines), "Z " + std::to_string(IS_ENGINE_READY) + " true") << doubled.log;
    EXPECT_EQ(calls.statusAtEnd, 0) << "no compile left";

    const std::vector<float> reference = tmo::test::fromFirstSound(plain.samples);
    const std::vector<float> heard = tmo::test::fromFirstSound(doubled.samples);
    ASSERT_GT(reference.size(), 48000u);
    ASSERT_GT(heard.size(), 48000u) << doubled.log;
    const std::size_t n = std::min(reference.size(), heard.size()) - 4096;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < n; ++i) {
        differing += heard[i] != 2.0f * reference[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u) << "of " << n;
}

TEST(ZinthAtomEndToEnd, IrThatDoesNotParseLeavesTheDeviceSilentAndSaysWhy)
{
    base::core::test::TempDir directory;
    const std::string path = directory.file("broken.entry");
    writeEntry(path, "define i32 @process( {");
    tmo::test::CallsBeforeRender calls;
    const Bounce silent = bounceThrough(path, calls);
    expectRendered(silent);
    ASSERT_FALSE(calls.lines.empty()) << silent.log;
    const std::string finished = calls.lines.back();
    EXPECT_EQ(finished.rfind("Z " + std::to_string(FINISHED) + " false \"", 0), 0u) << finished;
    EXPECT_GT(finished.size(), std::string("Z 10396 false \"\"").size()) << "the compile's message";
    EXPECT_NE(lastReadiness(calls.lines), "Z " + std::to_string(IS_ENGINE_READY) + " true");
    EXPECT_NE(silent.log.find("Failed to compile zinth atom [gain] : "), std::string::npos) << silent.log;
    std::size_t sounding = 0;
    for (float v : silent.samples) {
        sounding += v != 0.0f ? 1 : 0;
    }
    EXPECT_EQ(sounding, 0u);
}

} // namespace
} // namespace tmo::common_atoms
