// The network tempo session end to end: a project served by the stand-in
// user interface runs on a real-time device (48 kHz, 256 frames) in a
// private network namespace, beside the session library's example peer on a
// private JACK server and a session of the test's own. The user interface's
// "request_synchronize_to_ableton_link" makes one session; the peer is
// reported once; its tempo reaches the transport's tempos; its play under
// start/stop sync asks the user interface to start ("transport_starting"),
// the start then waits for the session's bar line and stays in phase; its
// stop stops the transport.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/LiveProject.h"
#include "engine/core/Context.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/protocol/BoolValueChangeRequest.h"
#include "modrix/protocol/SetPointerValueToObjectChangeRequest.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "support/JackServer.h"
#include "tmo/master/AbletonLinkComponent.h"
#include "tmo/master/LinkPrivate.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/core/TempoValueAtom.h"
#include "tmo/master/Transport.h"
#include "tmo/hardware/DummyAudioHostApiIoDevice.h"
#include "tmo/test/PrivateNetwork.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/test/LinkHut.h"
#include "modrix/testserver/ClientFixture.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using tmo::test::LinkHut;
using modrix::testserver::test::eventually;

// Operation and member ids of "transport" and "ableton_link_component".
constexpr int32_t TRANSPORT_STARTING = 5808;
constexpr int32_t TRANSPORT_READY_TO_START = 5812;
constexpr int32_t TRANSPORT_STARTED = 5811;
constexpr int32_t TRANSPORT_STOPPED = 5810;
constexpr int32_t REQUEST_SYNCHRONIZE_TO_HOST = 6913;
constexpr int32_t REQUEST_SYNCHRONIZE_TO_ABLETON_LINK = 7135;
constexpr int32_t TRANSPORT_ABLETON_LINK_COMPONENT = 13304;
constexpr int32_t NUM_PEERS = 7280;
constexpr int32_t USE_STAR_STOP_SYNC = 10533;

constexpr double QUANTUM = 4.0; // one bar of 4/4, the default launch quantization

// A device clock that stamps each block with the time it was due, as a
// sound card's sample clock would, however late a loaded machine runs the
// block: the blocks' times then advance exactly with their frames.
class DueTimeClock final : public engine::DeviceClock {
public:
    engine::highres_time_ns_t preciseTimeNanos() override { return wallOrigin + (due.load() - steadyOrigin); }
    void sleepUntilSteady(int64_t deadline) override
    {
        DeviceClock::sleepUntilSteady(deadline);
        due.store(deadline);
    }

private:
    const int64_t steadyOrigin = DeviceClock::steadyNanos();
    const int64_t wallOrigin = DeviceClock::preciseTimeNanos();
    std::atomic<int64_t> due{steadyOrigin};
};

// The real-time dummy device, noting for every block how the transport
// stood, as its processors see it, and at which session time.
class WatchedDevice final : public preferences::DummyAudioHostApiIoDevice {
public:
    struct Block {
        int64_t micros = 0;        // session time of the block's first frame
        int64_t nanosPerFrame = 0;
        bool advancing = false;
        bool started = false;
        double tempo = 0;
        int64_t position = 0;      // at the first frame
        int32_t firstPlayed = -1;  // in the started block: the first frame at or after beat 0
        int64_t firstPlayedPosition = 0;
    };

    WatchedDevice() : DummyAudioHostApiIoDevice(48000, 256, 2, 2)
    {
        setRealtime(true);
        setClock(std::make_unique<DueTimeClock>());
        blocks.reserve(200000);
    }
    void onProcessBlock(const engine::Context* context) override
    {
        Block block;
        const int64_t rate = int64_t(context->sampleRate);
        block.nanosPerFrame = int64_t(1.0e9 * context->inverseSampleRate);
        block.micros = (context->blockTime +
                        (int64_t(context->outputLatency) + int64_t(context->chunkOffset)) * 1'000'000'000 / rate) /
                           1000 +
                       int64_t(context->totalProcessingDelay) * block.nanosPerFrame / 1000;
        block.advancing = context->advancing;
        block.started = context->started;
        block.tempo = context->tempo != nullptr ? context->tempo[0] : 0.0;
        block.position = context->beatTimeTable != nullptr ? context->beatTimeTable[0] : context->blockBeatTime;
        if (context->started && context->beatTimeTable != nullptr) {
            for (uint32_t i = 0; i < context->chunkLength; ++i) {
                if (context->beatTimeTable[i] >= 0) {
                    block.firstPlayed = int32_t(i);
                    block.firstPlayedPosition = context->beatTimeTable[i];
                    break;
                }
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (blocks.size() < blocks.capacity()) {
            blocks.push_back(block);
        }
    }
    std::vector<Block> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks;
    }
    Block last()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks.empty() ? Block{} : blocks.back();
    }

private:
    std::mutex mutex;
    std::vector<Block> blocks;
};

// How far apart two phases of the quantum are, either way round.
double phaseDistance(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), QUANTUM);
    return std::min(d, QUANTUM - d);
}

TEST(LinkEndToEnd, ThePeerLeadsTempoStartAndStopOfAProjectThroughTheSession)
{
    test::PrivateNetwork network;
    if (!network.available()) {
        GTEST_SKIP() << "no private network namespace here: sessions would reach the machine's network";
    }
    if (::system("command -v LinkHut > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "the session library's example peer is not installed";
    }
    base::core::test::JackServer jack;
    if (!jack.running()) {
        GTEST_SKIP() << "no JACK server";
    }
    LinkHut hut;
    ASSERT_TRUE(hut.running());

    // The document as the user interface serves it: the master track owns
    // the transport (the document only shares it).
    test::engineModel();
    uint32_t nextId = 1;
    SmartPtr<modrix::core::ModelObject> served =
        test::makeWithRequiredTargets(TamsoCoreModule::instance->tamsoDocumentClass.get(), nextId);
    auto* document = static_cast<TamsoDocument*>(served.get());
    test::storeRelationship(document->getTrackGroup()->getMasterTrack(), "transport", document->getTransport());
    modrix::core::ModelObject* tempo = document->getTransport()->getTempo();
    dynamic_cast<modrix::core::DoubleAttributeDefinition*>(
        tempo->getClassDefinition()->getMember(base::core::String("value")))
        ->storeValue(tempo, 120.0);
    const int32_t transportId = int32_t(document->getTransport()->getObjectId());
    const int32_t linkId = int32_t(document->getAbletonLinkComponent()->getObjectId());

    SmartPtr<WatchedDevice> device(new WatchedDevice());
    device->open();
    device->start();
    {
        SmartPtr<test::ConfigurationWithDevice> configuration(new test::ConfigurationWithDevice());
        configuration->useDevice(device.get());
        test::LiveProject project(configuration.get(), served.get());
        ASSERT_TRUE(project.connected());
        const std::string transport = "call " + std::to_string(transportId) + " ";
        const std::string peers = "set " + std::to_string(linkId) + " " + std::to_string(NUM_PEERS) + " ";

        // The user interface wires the session in (members it keeps to
        // itself at login), with start/stop sync, and switches over.
        project.send(modrix::protocol::SetPointerValueToObjectChangeRequest::create(
                         transportId, TRANSPORT_ABLETON_LINK_COMPONENT, linkId)
                         .get());
        project.send(modrix::protocol::BoolValueChangeRequest::create(linkId, USE_STAR_STOP_SYNC, true).get());
        project.call(transportId, REQUEST_SYNCHRONIZE_TO_ABLETON_LINK);
        hut.press('a');
        ASSERT_TRUE(project.awaitSent(test::LiveProject::has(peers + "1"))) << "the peer joined";
        LinkPrivate* session = nullptr;
        project.onManagerThread([&] {
            AbletonLinkComponent* link = project.document()->getAbletonLinkComponent();
            session = link->getSession();
            EXPECT_EQ(link->getReleaseState(), AbletonLinkComponent::handedOver);
        });
        ASSERT_NE(session, nullptr);

        // The peer's tempo, one up, reaches the transport.
        const double before = device->last().tempo;
        hut.press('e');
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::abs(device->last().tempo - (before + 1.0)) > 0.01 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NEAR(device->last().tempo, before + 1.0, 0.01) << "from " << before;
        project.readFor(100);
        EXPECT_EQ(project.count(peers + "1"), 1u) << "one peer, reported once";

        // A session of the test's own reads the session's phase.
        SmartPtr<LinkPrivate> probe(new LinkPrivate(device->last().tempo, false));
        ASSERT_TRUE(project.awaitSent(test::LiveProject::has(peers + "2"))) << "the probe joined";
        // Its real-time view refreshes from the network side at most once a
        // second: it sees the joined timeline after a few.
        const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < settled) {
            probe->captureAudioState();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const auto phaseAt = [&](int64_t micros) {
            probe->captureAudioState();
            const double beat = probe->beatAtTime(micros, QUANTUM);
            return beat - QUANTUM * std::floor(beat / QUANTUM);
        };

        // The peer plays under start/stop sync: the user interface is asked
        // to start, and once it is ready the transport starts on the
        // session's bar line.
        hut.press('s');
        hut.press(' ');
        ASSERT_TRUE(project.awaitSent(test::LiveProject::has(transport + std::to_string(TRANSPORT_STARTING))));
        project.call(transportId, TRANSPORT_READY_TO_START);
        ASSERT_TRUE(project.awaitSent(test::LiveProject::has(transport + std::to_string(TRANSPORT_STARTED))));
        // A second of playing.
        const std::size_t seen = device->taken().size();
        while (device->taken().size() < seen + 200) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::vector<WatchedDevice::Block> blocks = device->taken();
        std::size_t start = 0;
        while (start < blocks.size() && !blocks[start].started) {
            ++start;
        }
        ASSERT_LT(start, blocks.size());
        const WatchedDevice::Block& first = blocks[start];
        ASSERT_GE(first.firstPlayed, 0);
        const int64_t startMicros = first.micros + int64_t(first.firstPlayed) * first.nanosPerFrame / 1000;
        EXPECT_LT(phaseDistance(phaseAt(startMicros), 0.0), 0.01) << "the start lands on the session's bar line";
        EXPECT_LT(double(first.firstPlayedPosition) / 4294967296.0, 0.01);
        for (std::size_t i = start + 1; i < blocks.size(); ++i) {
            const double ours = double(blocks[i].position) / 4294967296.0;
            ASSERT_TRUE(blocks[i].advancing) << "block " << i - start;
            ASSERT_LT(phaseDistance(phaseAt(blocks[i].micros), ours), 0.02) << "block " << i - start;
        }

        // The peer stops: so does the transport.
        hut.press(' ');
        EXPECT_TRUE(project.awaitSent(test::LiveProject::has(transport + std::to_string(TRANSPORT_STOPPED))));
        EXPECT_EQ(project.count(transport + std::to_string(TRANSPORT_STARTING)), 1u);

        // Away from the session: the model lets it go once the node has.
        project.call(transportId, REQUEST_SYNCHRONIZE_TO_HOST);
        EXPECT_TRUE(eventually([&] {
            bool released = false;
            project.onManagerThread([&] {
                released = project.document()->getAbletonLinkComponent()->getSession() == nullptr;
            });
            return released;
        }));
    }
    device->stop();
    device->close();
}

} // namespace
} // namespace tmo::core
