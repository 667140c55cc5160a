// The document's test render in process, while the dummy device's own thread
// drives the same engine: one block to a finished 16-channel file, the
// rendering flag down afterwards, and a failing render that still lowers it.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "ProjectFixture.h"
#include "base/core/Exception.h"
#include "support/TempDir.h"
#include "tmo/hardware/DummyAudioHostApiIoDevice.h"
#include "tmo/test/WaveHeader.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;

class RunningDummyProject {
public:
    RunningDummyProject()
    {
        document = test::makeObject<TamsoDocument>(test::coreModule().tamsoDocumentClass.get());
        device = SmartPtr<preferences::DummyAudioHostApiIoDevice>(
            new preferences::DummyAudioHostApiIoDevice(48000, 512, 16, 16));
        device->setRealtime(false);
        device->setSpeed(1.0);
        device->open();
        engine = std::make_unique<TamsoEngine>(document.get(), device.get());
        engine->init();
        engine->getNodeManager()->commitPendingMessages();
        currentNodeManager.store(nullptr);
        device->start();
    }
    ~RunningDummyProject()
    {
        device->stop();
        engine->detachAudioIoDevice();
        device->close();
        engine.reset();
        engineIsPresent.store(false);
        document = nullptr;
    }

    SmartPtr<TamsoDocument> document;
    SmartPtr<preferences::DummyAudioHostApiIoDevice> device;
    std::unique_ptr<TamsoEngine> engine;
};

TEST(TestRender, WritesOneBlockWhileTheDeviceThreadRunsTheSameEngine)
{
    RunningDummyProject project;
    base::core::test::TempDir directory;
    // Let the device's thread run the engine for a few blocks first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 3; ++i) {
        const std::string path = directory.file(("render" + std::to_string(i) + ".wav").c_str());
        project.document->askEngineToRenderForTest(base::core::String(path.c_str()), 0.0, -1.0);
        EXPECT_EQ(project.engine->getNodeManager()->rendering.load(), 0);
        const tmo::test::WaveHeader header = tmo::test::readWaveHeader(tmo::test::readFileBytes(path));
        EXPECT_EQ(header.magic, "RIFF");
        EXPECT_EQ(header.channels, 16);
        EXPECT_EQ(header.bitsPerSample, 16);
        EXPECT_EQ(header.sampleRate, 48000);
        EXPECT_EQ(header.frames, 512);
    }
    EXPECT_FALSE(project.device->isTestRendering());
}

TEST(TestRender, AFailingRenderLowersTheRenderingFlagAndPassesTheErrorOn)
{
    RunningDummyProject project;
    EXPECT_THROW(project.document->askEngineToRenderForTest(base::core::String("/nonexistent/dir/x.wav"), 0.0, -1.0),
                 base::core::IOException);
    EXPECT_EQ(project.engine->getNodeManager()->rendering.load(), 0);
    // An empty path renders nothing.
    project.document->askEngineToRenderForTest(base::core::String(), 0.0, -1.0);
    EXPECT_EQ(project.engine->getNodeManager()->rendering.load(), 0);
}

} // namespace
} // namespace tmo::core
