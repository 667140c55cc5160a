// The transport end to end: the real engine program in render mode against
// the stand-in session. The start handshake ("request_transport_start" ->
// "transport_starting" -> "transport_ready_to_start") ends in
// "transport_started"; the metronome's clicks reach a hardware destination
// through its output, and a test render to beat 8, read back with
// libsndfile, holds one 278-sample click per beat (24,000 frames at 120 BPM
// and 48 kHz) at a fixed offset, 1200 Hz on each downbeat and 600 Hz on the
// other beats; "request_transport_stop" ends in "transport_stopped" and the
// program exits cleanly.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "RenderQueueSession.h"
#include "RenderSession.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/testserver/TestServerConnection.h"
#include "support/TempDir.h"
#include "engine/processor/MixerModuleProcessor.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/core/AudioDestination.h"
#include "tmo/core/AudioSource.h"
#include "startup/EngineProgramPath.h"
#include "tmo/control/DecimalValueType.h"
#include "tmo/master/Metronome.h"
#include "tmo/master/MetronomeProcessor.h"
#include "tmo/core/VolumeValueAtom.h"
#include "tmo/core/MixerModule.h"
#include "tmo/core/PanValueAtom.h"
#include "tmo/routing/TrackAudioDestination.h"
#include "tmo/track/TrackMixerModule.h"
#include "tmo/core/TrackPostFaderAudioSource.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "timeline/TimelineFixtures.h"
#include "tmo/master/TimeSignatureValueAtom.h"
#include "tmo/master/Transport.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using ::tmo::test::member;

// Operation ids of "transport" and "tamso_document".
constexpr int32_t REQUEST_TRANSPORT_START = 5807;
constexpr int32_t TRANSPORT_STARTING = 5808;
constexpr int32_t REQUEST_TRANSPORT_STOP = 5809;
constexpr int32_t TRANSPORT_STOPPED = 5810;
constexpr int32_t TRANSPORT_STARTED = 5811;
constexpr int32_t TRANSPORT_READY_TO_START = 5812;
constexpr int32_t ENGINE_FINISHED_TEST_RENDERING = 100;
// "set_value_from_automation_playback" of "decimal_value_atom" and of
// "time_signature_value_atom".
constexpr int32_t SET_VALUE_FROM_AUTOMATION_PLAYBACK = 1163;
constexpr int32_t SET_SIGNATURE_FROM_AUTOMATION_PLAYBACK = 7397;

constexpr int64_t FRAMES_PER_BEAT = 24000; // 120 BPM at 48 kHz
constexpr int64_t CLICK_LENGTH = 278;      // 256/44100 s at 48 kHz
constexpr double CLICK_LEVEL = -12.0;      // dB

struct Wave {
    SF_INFO info{};
    std::vector<float> samples; // interleaved
    float at(int64_t frame, int channel) const
    {
        return samples[std::size_t(frame) * std::size_t(info.channels) + std::size_t(channel)];
    }
};

Wave readWave(const std::string& path)
{
    Wave wave;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wave.info);
    if (file == nullptr) {
        wave.info = SF_INFO{};
        return wave;
    }
    wave.samples.resize(std::size_t(wave.info.frames) * std::size_t(wave.info.channels));
    sf_readf_float(file, wave.samples.data(), wave.info.frames);
    sf_close(file);
    return wave;
}

// One click as the file holds it.
struct Click {
    int64_t onset = 0;
    int frequency = 0; // 1200 or 600 when every sample's sign is that square wave's, else 0
    bool lengthRight = false;
    bool startsAtMinusOne = false;
    float second = 0.0f; // the click's sample 1
};

// The square wave's sign at sample i of a click of `frequency` at 48 kHz:
// negative where the oscillator is not below zero, so the -1 at sample 0
// opens a negative first half-period.
bool negativeAt(int64_t i, int frequency)
{
    return !(std::sin(double(i) * 2.0 * M_PI * frequency / 48000.0) < 0.0);
}

// Where the oscillator crosses zero, single precision may round either way.
bool nearACrossing(int64_t i, int frequency)
{
    return std::fabs(std::sin(double(i) * 2.0 * M_PI * frequency / 48000.0)) < 1e-3;
}

std::vector<Click> clicksOf(const Wave& wave, int channel)
{
    std::vector<Click> clicks;
    int64_t frame = 0;
    while (frame < wave.info.frames) {
        if (wave.at(frame, channel) == 0.0f) {
            ++frame;
            continue;
        }
        Click click;
        click.onset = frame;
        click.startsAtMinusOne = std::fabs(wave.at(frame, channel) + 1.0f) < 2.0f / 32768;
        click.second = frame + 1 < wave.info.frames ? wave.at(frame + 1, channel) : 0.0f;
        // The fade leaves the last samples below one step of 16 bits: the
        // click is audible well into its end and silent from its length on.
        const int64_t silentFrom = frame + CLICK_LENGTH;
        bool silentAfter = true;
        for (int64_t f = silentFrom; f < std::min<int64_t>(silentFrom + 1000, wave.info.frames); ++f) {
            silentAfter = silentAfter && wave.at(f, channel) == 0.0f;
        }
        click.lengthRight = silentAfter && frame + 270 < wave.info.frames && wave.at(frame + 270, channel) != 0.0f;
        for (int frequency : {1200, 600}) {
            bool matches = true;
            for (int64_t i = 0; i < CLICK_LENGTH && frame + i < wave.info.frames; ++i) {
                const float v = wave.at(frame + i, channel);
                if (std::fabs(v) > 2.0f / 32768 && !nearACrossing(i, frequency)) {
                    matches = matches && (v < 0) == negativeAt(i, frequency);
                }
            }
            if (matches) {
                click.frequency = frequency;
                break;
            }
        }
        clicks.push_back(click);
        frame = silentFrom;
        while (frame < wave.info.frames && wave.at(frame, channel) != 0.0f) {
            ++frame;
        }
    }
    return clicks;
}

// Once the engine's first chunk has passed: starts the transport, renders
// to beat 8 from its first block and stops it again; whether it stopped.
bool renderEightBeats(modrix::testserver::TestServerConnection& connection, uint8_t* chunk, int32_t documentId,
                      int32_t transportId, const std::string& path, tmo::test::EngineCalls& calls, bool& starting,
                      bool& rendered)
{
    // The engine's first chunk plays at its own starting tempo; the status
    // record, written after a chunk, tells that it has passed.
    tmo::test::awaitFirstChunk(chunk);
    connection.send(tmo::test::operationCall(transportId, REQUEST_TRANSPORT_START).get());
    starting = tmo::test::awaitCall(connection, transportId, TRANSPORT_STARTING, calls);
    if (!starting) {
        return false;
    }
    // Ready and the render in one batch: the render's first block starts
    // the transport, so the file begins on beat 0.
    SmartPtr<modrix::protocol::CompositeRequest> batch = modrix::protocol::CompositeRequest::create();
    batch->append(tmo::test::operationCall(transportId, TRANSPORT_READY_TO_START).get());
    batch->append(tmo::test::testRenderRequest(documentId, path, 8.0).get());
    connection.send(batch.get());
    rendered = tmo::test::awaitCall(connection, documentId, ENGINE_FINISHED_TEST_RENDERING, calls);
    connection.send(tmo::test::operationCall(transportId, REQUEST_TRANSPORT_STOP).get());
    return tmo::test::awaitCall(connection, transportId, TRANSPORT_STOPPED, calls);
}

// The metronome's clicks, through a send source, on a stereo hardware
// destination on the device's first two channels.
void clicksToTheDevice(TamsoDocument& document, uint32_t& nextId)
{
    tmo::test::stereoHardwareOutput(document, tmo::test::metronomeSend(document, 0.0, nextId).get(), nextId);
}

// A permanent lane of the master track on `atom`, its arrangement timeline
// a `timelineClass` holding `points`.
void addMasterLane(Track* master, ModelObject* atom, const char* timelineClass,
                   const std::vector<SmartPtr<ModelObject>>& points, uint32_t& nextId)
{
    SmartPtr<ModelObject> lane =
        test::makeWithRequiredTargets(tmo::test::schemaClass("permanent_automation_lane"), nextId);
    tmo::test::attachTarget(lane.get(), "value_atom", atom);
    tmo::test::attachTarget(lane.get(), "arrangement_track_automation_timeline",
                            tmo::test::makeLane(tmo::test::schemaClass("arrangement_automation_timeline"),
                                                tmo::test::schemaClass(timelineClass), nextId, points)
                                .get());
    tmo::test::storeRelationship(master, "automation_lanes", lane.get());
}

TEST(TransportEndToEnd, StartsThroughTheHandshakeClicksEveryBeatIntoTheDestinationAndStops)
{
    int32_t documentId = 0;
    int32_t transportId = 0;
    uint32_t nextId = 60000;
    base::core::test::TempDir directory;
    const std::string path = directory.file("clicks.wav");
    tmo::test::EngineCalls calls;
    bool starting = false;
    bool rendered = false;
    bool stopped = false;

    tmo::test::RenderSessionScript script;
    script.prepare = [&](ModelObject& document, uint8_t*) {
        documentId = int32_t(document.getObjectId());
        auto& typed = static_cast<TamsoDocument&>(document);
        transportId = int32_t(typed.getTransport()->getObjectId());
        // The document only refers to its transport; the master track owns
        // it, so that the engine knows it by id.
        tmo::test::storeRelationship(typed.getTrackGroup()->getMasterTrack(), "transport", typed.getTransport());
        clicksToTheDevice(typed, nextId);
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t* chunk) {
        stopped = renderEightBeats(connection, chunk, documentId, transportId, path, calls, starting, rendered);
    };

    auto [result, log] = tmo::test::runLoggedRenderSession(tmo::test::engineProgram(), script);

    ASSERT_TRUE(result.connected) << log;
    ASSERT_TRUE(starting) << log;
    ASSERT_TRUE(rendered) << log;
    EXPECT_TRUE(calls.has(transportId, TRANSPORT_STARTED)) << log;
    EXPECT_TRUE(stopped) << log;
    EXPECT_EQ(result.exitStatus, 0) << log;
    EXPECT_FALSE(result.crashDump) << log;

    // The render ends with the block in which the transport passes beat 8:
    // 376 blocks of 512 frames, with beat 8 at frame 192,000.
    const Wave wave = readWave(path);
    ASSERT_EQ(wave.info.channels, 16) << log;
    EXPECT_EQ(wave.info.samplerate, 48000);
    EXPECT_EQ(wave.info.frames, 376 * 512);
    // A click queued at a beat's sample sounds from the next sample on.
    const std::vector<Click> clicks = clicksOf(wave, 0);
    ASSERT_EQ(clicks.size(), 9u) << log;
    for (std::size_t beat = 0; beat < clicks.size(); ++beat) {
        const Click& click = clicks[beat];
        EXPECT_EQ(click.onset, int64_t(beat) * FRAMES_PER_BEAT + 1) << "beat " << beat;
        EXPECT_EQ(click.frequency, beat % 4 == 0 ? 1200 : 600) << "beat " << beat;
        EXPECT_TRUE(click.lengthRight) << "beat " << beat;
        EXPECT_TRUE(click.startsAtMinusOne) << "beat " << beat;
        // The fade's second value on the same side as the -1: no lone spike.
        EXPECT_NEAR(click.second, -0.99997f, 1e-4f) << "beat " << beat;
    }
    // The destination's second channel carries the same clicks; the device's
    // other channels stay silent.
    for (int64_t frame = 0; frame < wave.info.frames; ++frame) {
        ASSERT_EQ(wave.at(frame, 1), wave.at(frame, 0)) << "frame " << frame;
        for (int channel = 2; channel < wave.info.channels; ++channel) {
            ASSERT_EQ(wave.at(frame, channel), 0.0f) << "frame " << frame << ", channel " << channel;
        }
    }
}

// Arrangement automation on the master's pan: a permanent lane from -1 at
// beat 0 to +1 at beat 4 moves the clicks, routed through the master track,
// from the left to the right; the stand-in hears the values played.
TEST(TransportEndToEnd, ALaneOnTheMastersPanMovesTheClicksAcross)
{
    int32_t documentId = 0;
    int32_t transportId = 0;
    int32_t panId = 0;
    uint32_t nextId = 60000;
    base::core::test::TempDir directory;
    const std::string path = directory.file("panned.wav");
    tmo::test::EngineCalls calls;
    bool starting = false;
    bool rendered = false;

    tmo::test::RenderSessionScript script;
    script.prepare = [&](ModelObject& document, uint8_t*) {
        documentId = int32_t(document.getObjectId());
        auto& typed = static_cast<TamsoDocument&>(document);
        transportId = int32_t(typed.getTransport()->getObjectId());
        Track* master = typed.getTrackGroup()->getMasterTrack();
        tmo::test::storeRelationship(master, "transport", typed.getTransport());
        // Clicks -> the master's input -> its mixer -> a stereo destination.
        SmartPtr<ModelObject> send = tmo::test::metronomeSend(typed, CLICK_LEVEL, nextId);
        master->getInputSummationPoint()->setAudioBusType(AudioBusType::stereo);
        master->getPostFaderSource()->setAudioBusType(AudioBusType::stereo);
        tmo::test::storeRelationship(master->getInputSummationPoint(), "sources", send.get());
        tmo::test::stereoHardwareOutput(typed, master->getPostFaderSource(), nextId);

        typed.getTrackGroup()->setActive(true);
        master->setActive(true);
        // Unity gain, the pan's full range.
        for (auto [atom, lo, hi, value] : {std::tuple<DecimalValueAtom*, double, double, double>{
                                               master->getMixer()->getVolume(), 0.0, 2.0, 1.0},
                                           {master->getMixer()->getPan(), -1.0, 1.0, 0.0}}) {
            auto* type = static_cast<DecimalValueType*>(atom->getValueType());
            type->setMin(lo);
            type->setMax(hi);
            atom->setValue(value);
        }
        // The lane: -1 at beat 0, +1 at beat 4, linear.
        PanValueAtom* pan = master->getMixer()->getPan();
        panId = int32_t(pan->getObjectId());
        std::vector<SmartPtr<ModelObject>> points;
        for (const auto& [beat, value] : {std::pair{0.0, -1.0}, std::pair{4.0, 1.0}}) {
            SmartPtr<ModelObject> point = tmo::test::makeObject(tmo::test::schemaClass("decimal_value_event"), nextId);
            member<modrix::core::DoubleAttributeDefinition>(point.get(), "time")->storeValue(point.get(), beat);
            member<modrix::core::DoubleAttributeDefinition>(point.get(), "value")->storeValue(point.get(), value);
            points.push_back(point);
        }
        addMasterLane(master, pan, "float_automation_event_timeline", points, nextId);
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t* chunk) {
        renderEightBeats(connection, chunk, documentId, transportId, path, calls, starting, rendered);
    };

    auto [result, log] = tmo::test::runLoggedRenderSession(tmo::test::engineProgram(), script);
    ASSERT_TRUE(result.connected) << log;
    ASSERT_TRUE(starting) << log;
    ASSERT_TRUE(rendered) << log;
    EXPECT_EQ(result.exitStatus, 0) << log;

    const Wave wave = readWave(path);
    ASSERT_EQ(wave.info.channels, 16) << log;
    // A click starts at its full level (the square wave's first sample), so
    // that sample is its peak: the pan law of the lane's value there, at the
    // master's unity gain. The level keeps the loudest side below clipping.
    const double level = double(MetronomeProcessor::levelOf(CLICK_LEVEL));
    for (int64_t k = 0; k <= 8; ++k) {
        const int64_t onset = k * FRAMES_PER_BEAT + 1;
        const double p = std::min(-1.0 + double(k) / 2.0, 1.0);
        EXPECT_NEAR(std::fabs(wave.at(onset, 0)), level * engine::MixerModuleProcessor::panLaw(float(1 - p)), 1e-3)
            << "click " << k;
        EXPECT_NEAR(std::fabs(wave.at(onset, 1)), level * engine::MixerModuleProcessor::panLaw(float(1 + p)), 1e-3)
            << "click " << k;
    }
    // The stand-in hears the pan's played values, the lane's end last.
    EXPECT_TRUE(calls.has(panId, SET_VALUE_FROM_AUTOMATION_PLAYBACK)) << log;
    std::vector<double> automationValues;
    for (const tmo::test::EngineCall& call : calls.seen) {
        if (call.operation == SET_VALUE_FROM_AUTOMATION_PLAYBACK && !call.doubles.empty()) {
            automationValues.push_back(call.doubles[0]);
        }
    }
    ASSERT_FALSE(automationValues.empty()) << log;
    EXPECT_NEAR(automationValues.back(), 1.0, 1e-6);
}

// Arrangement automation of the time signature on the master: 4/4 from bar
// 0, 3/4 from bar 1 (beat 4). The downbeat clicks fall on beats 0, 4 and 7,
// and the stand-in hears the signature played.
TEST(TransportEndToEnd, TheMastersTimeSignatureLaneMovesTheDownbeats)
{
    int32_t documentId = 0;
    int32_t transportId = 0;
    int32_t signatureId = 0;
    uint32_t nextId = 60000;
    base::core::test::TempDir directory;
    const std::string path = directory.file("signatures.wav");
    tmo::test::EngineCalls calls;
    bool starting = false;
    bool rendered = false;
    auto packed = [](uint32_t numerator, uint32_t exponent) { return (numerator << 26) | (exponent << 4) | 4u; };

    tmo::test::RenderSessionScript script;
    script.prepare = [&](ModelObject& document, uint8_t*) {
        documentId = int32_t(document.getObjectId());
        auto& typed = static_cast<TamsoDocument&>(document);
        transportId = int32_t(typed.getTransport()->getObjectId());
        Track* master = typed.getTrackGroup()->getMasterTrack();
        tmo::test::storeRelationship(master, "transport", typed.getTransport());
        clicksToTheDevice(typed, nextId);
        TimeSignatureValueAtom* signature = typed.getTransport()->getTimeSignature();
        signatureId = int32_t(signature->getObjectId());
        std::vector<SmartPtr<ModelObject>> points;
        for (const auto& [beat, value, bar] : {std::tuple{0.0, packed(4, 2), 0}, {4.0, packed(3, 2), 1}}) {
            SmartPtr<ModelObject> point = tmo::test::makeObject(tmo::test::schemaClass("time_signature_event"), nextId);
            member<modrix::core::DoubleAttributeDefinition>(point.get(), "time")->storeValue(point.get(), beat);
            member<modrix::core::Int32AttributeDefinition>(point.get(), "value")->storeValue(point.get(), int32_t(value));
            member<modrix::core::Int32AttributeDefinition>(point.get(), "measure")->storeValue(point.get(), bar);
            points.push_back(point);
        }
        addMasterLane(master, signature, "time_signature_timeline", points, nextId);
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t* chunk) {
        renderEightBeats(connection, chunk, documentId, transportId, path, calls, starting, rendered);
    };

    auto [result, log] = tmo::test::runLoggedRenderSession(tmo::test::engineProgram(), script);
    ASSERT_TRUE(result.connected) << log;
    ASSERT_TRUE(starting) << log;
    ASSERT_TRUE(rendered) << log;
    EXPECT_EQ(result.exitStatus, 0) << log;

    const std::vector<Click> clicks = clicksOf(readWave(path), 0);
    ASSERT_EQ(clicks.size(), 9u) << log;
    for (std::size_t beat = 0; beat < clicks.size(); ++beat) {
        EXPECT_EQ(clicks[beat].onset, int64_t(beat) * FRAMES_PER_BEAT + 1) << "beat " << beat;
        EXPECT_EQ(clicks[beat].frequency, beat == 0 || beat == 4 || beat == 7 ? 1200 : 600) << "beat " << beat;
    }
    // The signature played at bar 1, as the stand-in hears it.
    const tmo::test::EngineCall* played = nullptr;
    for (const tmo::test::EngineCall& call : calls.seen) {
        if (call.target == signatureId && call.operation == SET_SIGNATURE_FROM_AUTOMATION_PLAYBACK) {
            played = &call;
        }
    }
    ASSERT_NE(played, nullptr) << log;
    ASSERT_GE(played->integers.size(), 2u) << log;
    EXPECT_EQ(uint32_t(played->integers[0]), packed(3, 2));
    EXPECT_EQ(played->integers[1], 1) << "its bar";
}

} // namespace
} // namespace tmo::core
