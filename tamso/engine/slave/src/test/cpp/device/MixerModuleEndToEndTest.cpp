// A track's mixer in the real engine program, bounced in real time against
// the stand-in session: sends the user adds while the transport plays. The
// audio track plays a clip of known samples (raw, at the engine's rate) at a
// volume of 0; two pre-fader sends into the instrument track, one of them
// delayed, come in one batch while the clip plays, and the master then
// carries only what they send. The undelayed send marks the block they came
// in: from that block on, the master is the delayed send's amount of the
// block before plus the other's amount of the block itself, frame by frame.
// When the batch reaches the engine's audio thread depends on the machine's
// load: the clip plays on to the render's end, seconds after the batch is
// sent, so that whichever block the sends come in, the clip plays before and
// after it.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "DeviceBounce.h"
#include "RenderQueueSession.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/MemberDefinition.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/InsertItemFromDataChangeRequest.h"
#include "modrix/protocol/InsertItemWithIdChangeRequest.h"
#include "modrix/protocol/SetPointerValueToObjectChangeRequest.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/TestServerConnection.h"
#include "startup/EngineProgramPath.h"
#include "support/TempDir.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/core/AudioSource.h"
#include "tmo/core/SendValueAtom.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/core/VolumeValueAtom.h"
#include "tmo/device/SendModule.h"
#include "tmo/routing/SendAudioSource.h"
#include "tmo/routing/TrackAudioDestination.h"
#include "tmo/test/CompactBytes.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackMixerModule.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;
using tmo::test::member;

// The engine program's block in the real-time bounce.
constexpr int64_t BLOCK = 512;
// The render's beats 0 to 8 at 120 beats a minute; the clip plays from beat 1
// to the end, half a second of the file a beat.
constexpr double RENDER_BEATS = 8.0;
constexpr double CLIP_BEATS = RENDER_BEATS - 1.0;
constexpr int64_t CLIP_FRAMES = int64_t(CLIP_BEATS * 0.5 * 48000);

// The clip's samples: k / 1024 with k in 1 ... 1000, never zero, the two
// channels unlike each other and every block unlike the one before.
float clipSample(int64_t frame, int channel)
{
    if (frame < 0 || frame >= CLIP_FRAMES) {
        return 0.0f;
    }
    const auto k = uint64_t(frame);
    return channel == 0 ? float((k * 7919) % 1000 + 1) / 1024.0f : float((k * 104729 + 500) % 997 + 1) / 1024.0f;
}

void writeClip(const std::string& path)
{
    std::vector<float> samples;
    for (int64_t k = 0; k < CLIP_FRAMES; ++k) {
        samples.push_back(clipSample(k, 0));
        samples.push_back(clipSample(k, 1));
    }
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, samples.data(), CLIP_FRAMES);
    sf_close(file);
}

int32_t id(ModelObject* object)
{
    return int32_t(object->getObjectId());
}

int32_t memberId(ModelObject* object, const char* name)
{
    return member<modrix::core::MemberDefinition>(object, name)->getMemberId();
}

template <class Request>
SmartPtr<Request> listEdit(ModelObject* owner, const char* list, int32_t index)
{
    SmartPtr<Request> request(new Request());
    request->initRelationships();
    request->setTargetObjectId(id(owner));
    request->setRelationshipId(memberId(owner, list));
    request->setInsertIndex(index);
    return request;
}

// A pre-fader send of `amount` (of 0 to 1), delayed or not, its output stereo.
SmartPtr<ModelObject> preFaderSend(double amount, bool delayed, uint32_t& nextId)
{
    SmartPtr<ModelObject> made = test::makeWithRequiredTargets(TamsoCoreModule::instance->sendModuleClass.get(), nextId);
    auto* send = static_cast<SendModule*>(made.get());
    test::setRange(send->getSendAmount(), 0.0, 1.0, amount);
    static_cast<AudioSource*>(send->getSendOutput())->setAudioBusType(AudioBusType::stereo);
    member<modrix::core::BoolAttributeDefinition>(send, "is_delayed")->storeValue(send, delayed);
    member<modrix::core::BoolAttributeDefinition>(send, "pre_fader_result")->storeValue(send, true);
    return made;
}

// What the user interface sends to add `sends` to `track`'s mixer, returning
// into `target`'s input: each send, then its output among the input's
// sources and the input as its return; the flags the engine does not read
// from the send's data are set once more.
SmartPtr<modrix::protocol::CompositeRequest> addSends(Track* track, Track* target,
                                                      const std::vector<SmartPtr<ModelObject>>& sends)
{
    SmartPtr<modrix::protocol::CompositeRequest> batch = modrix::protocol::CompositeRequest::create();
    ModelObject* mixer = track->getMixer();
    TrackAudioDestination* input = target->getInputSummationPoint();
    for (std::size_t i = 0; i < sends.size(); ++i) {
        auto* send = static_cast<SendModule*>(sends[i].get());
        auto insert = listEdit<modrix::protocol::InsertItemFromDataChangeRequest>(
            mixer, "sends", int32_t(static_cast<TrackMixerModule*>(mixer)->getSendsCount() + i));
        insert->setObjectData(test::writeCompactBytes(send));
        batch->append(insert.get());
        auto source = listEdit<modrix::protocol::InsertItemWithIdChangeRequest>(
            input, "sources", int32_t(input->getSourcesCount() + i));
        source->setObjectIdToInsert(id(send->getSendOutput()));
        batch->append(source.get());
        batch->append(modrix::protocol::SetPointerValueToObjectChangeRequest::create(
                          id(send), memberId(send, "return_summation_point"), id(input))
                          .get());
        for (const char* flag : {"pre_fader_result", "is_delayed"}) {
            const bool value = member<modrix::core::BoolAttributeDefinition>(send, flag)->getValue(send);
            batch->append(modrix::protocol::BoolValueChangeRequest::create(id(send), memberId(send, flag), value).get());
        }
    }
    return batch;
}

// The clip frame that render frame n plays, `lag` frames late, and the two
// sends' gains: found in the blocks after the first, where the delayed
// send's copy is made in every block whatever its first did.
struct Fit {
    bool found = false;
    int64_t lag = 0;
    double delayed = 0.0;
    double direct = 0.0;
};

double predicted(const Fit& fit, int64_t n, int channel)
{
    return fit.delayed * clipSample(n - fit.lag - BLOCK, channel) + fit.direct * clipSample(n - fit.lag, channel);
}

Fit fitFrom(const std::vector<float>& y, int64_t from)
{
    const auto at = [&](int64_t n, int c) { return double(y[std::size_t(2 * n + c)]); };
    for (int64_t lag = from + BLOCK - CLIP_FRAMES; lag <= from + BLOCK; ++lag) {
        // Two frames of the left channel give the gains; 64 more of both
        // channels must agree.
        const int64_t n0 = from + BLOCK + 17;
        const int64_t n1 = n0 + 1;
        const double a0 = clipSample(n0 - lag - BLOCK, 0), b0 = clipSample(n0 - lag, 0);
        const double a1 = clipSample(n1 - lag - BLOCK, 0), b1 = clipSample(n1 - lag, 0);
        const double det = a0 * b1 - a1 * b0;
        if (std::abs(det) < 1e-6) {
            continue;
        }
        Fit fit{true, lag, (at(n0, 0) * b1 - at(n1, 0) * b0) / det, (a0 * at(n1, 0) - a1 * at(n0, 0)) / det};
        bool agrees = fit.delayed > 0.01 && fit.direct > 0.01;
        for (int64_t n = from + BLOCK; agrees && n < from + BLOCK + 64; ++n) {
            for (int c = 0; c < 2 && agrees; ++c) {
                agrees = std::abs(at(n, c) - predicted(fit, n, c)) < 1e-5;
            }
        }
        if (agrees) {
            return fit;
        }
    }
    return {};
}

TEST(MixerModuleEndToEnd, ADelayedSendAddedWhileTheTransportPlaysHearsTheBlockBeforeItsFirst)
{
    base::core::test::TempDir directory;
    const std::string clip = directory.file("clip.wav");
    writeClip(clip);
    test::engineModel();
    uint32_t nextId = 96000;
    // The delayed send at twice the other's amount.
    const std::vector<SmartPtr<ModelObject>> sends = {preFaderSend(0.5, true, nextId),
                                                      preFaderSend(0.25, false, nextId)};
    Track* audio = nullptr;
    Track* instrument = nullptr;
    tmo::test::EditDuringRender edit;
    edit.prepare = [&](ModelObject& document, tmo::test::MilestoneProject& project) {
        tmo::test::AudioClipSettings settings{clip, 0, 0.5};
        settings.beats = CLIP_BEATS;
        tmo::test::addAudioClip(document, project, settings);
        tmo::test::setRenderEnd(project, RENDER_BEATS);
        audio = project.audio;
        instrument = project.instrument;
        // Only the sends reach the master: the audio track itself is silent
        // after its fader, the instrument track returns them.
        test::setRange(audio->getMixer()->getVolume(), 0.0, 2.0, 0.0);
        tmo::test::setUnityInTheCentre(instrument);
        instrument->setActive(true);
        test::storeRelationship(instrument, "prerequisite_tracks", audio);
    };
    // Once the clip has played half a second.
    edit.when = "T add_warp_marker 2 ";
    edit.send = [&](modrix::testserver::TestServerConnection& connection) {
        connection.send(addSends(audio, instrument, sends).get());
    };
    const tmo::test::Bounce b =
        tmo::test::bounce(tmo::test::engineProgram(), [](DeviceChain*, uint32_t&) {}, nullptr, nullptr, &edit);
    ASSERT_TRUE(edit.sent) << b.log;
    ASSERT_EQ(b.exitStatus, 0) << b.log;
    ASSERT_TRUE(b.finished) << b.log;
    ASSERT_EQ(b.channels, 2) << b.log;
    const std::vector<float>& y = b.samples;
    const auto first = std::find_if(y.begin(), y.end(), [](float v) { return v != 0.0f; });
    ASSERT_NE(first, y.end()) << "the sends were never heard\n" << b.log;
    // Their first block: the undelayed send's first sound.
    const auto from = int64_t(first - y.begin()) / 2;
    ASSERT_LT(from + 4 * BLOCK, int64_t(y.size()) / 2) << b.log;
    const Fit fit = fitFrom(y, from);
    ASSERT_TRUE(fit.found) << "no clip position explains the blocks after the first, from frame " << from;
    EXPECT_NEAR(fit.delayed / fit.direct, 2.0, 1e-4);
    // The block before the first lies in the clip, so its sound tells.
    ASSERT_GE(from - fit.lag, BLOCK) << "the sends came in the clip's first block";
    // Every frame from the first block on, up to a block before the clip's
    // end (which the clip's player fades): the first block hears the block
    // before it through the delayed send as every later block does.
    std::size_t checked = 0;
    for (int64_t n = from; n < int64_t(y.size()) / 2 && n - fit.lag < CLIP_FRAMES - BLOCK; ++n) {
        for (int c = 0; c < 2; ++c) {
            ASSERT_NEAR(y[std::size_t(2 * n + c)], predicted(fit, n, c), 1e-5)
                << "frame " << n - from << " after the sends came, channel " << c << "; without the block before: "
                << fit.direct * clipSample(n - fit.lag, c);
            ++checked;
        }
    }
    EXPECT_GT(checked, std::size_t(4 * BLOCK));
}

} // namespace
} // namespace tmo::core
