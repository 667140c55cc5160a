// Audio clips on scripted blocks: audio notes through stand-in players, the
// clip's gain ramps and the gain delay line, notes found sounding at a start
// or a re-start, and the chain's fades, crossfades and stops.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClipNodeFixtures.h"
#include "engine/event/EventBuffer.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/sequencer/NoteLaneSequencerChain.h"
#include "tmo/sequencer/NoteSequencer.h"
#include "tmo/test/ScriptedAudioPlayer.h"
#include "tmo/test/ScriptedContext.h"

namespace tmo::core {
namespace {

using test::ScriptedAudioPlayer;
using test::ScriptedAudioPlayers;
using test::ScriptedContext;
using test::TestSample;
// Clips are built from raw playback records and played in blocks of 512 frames through players
// that log their calls, at 24000 frames a beat. One harness drives a single note sequencer
// directly, the other a whole chain fed with clip events; both append the left channel to one
// vector, whose index is therefore the absolute frame. Tests compare levels at chosen frames, the
// players' logs and the references held on the samples, so that a note which sounds right but
// keeps its sample is noticed too.
constexpr int32_t BLOCK = 512;

using test::beats;
using test::put;

// Byte 9 holds the player index for audio note records. Gain ramps store other data there, so the
// helper for them overwrites it.
PlaybackRecord record(double position, uint8_t type, uint8_t player)
{
    PlaybackRecord r = test::playbackRecord(position, type);
    r.bytes[9] = player;
    return r;
}

PlaybackRecord audioNoteOn(double position, uint8_t player, engine::MedaItem* sample)
{
    PlaybackRecord r = record(position, 3, player);
    // The record keeps the bare address and takes no reference, so the sample has to outlive the
    // clip that plays it.
    put(r, PlaybackRecord::AUDIO_FILE_OFFSET, uint64_t(reinterpret_cast<uintptr_t>(sample)));
    return r;
}

PlaybackRecord audioNoteOff(double position, uint8_t player)
{
    return record(position, 4, player);
}

// A clip gain ramp: `gain` at `position`, changing by `slope` per beat.
PlaybackRecord gainRamp(double position, double gain, double slope)
{
    PlaybackRecord r = record(position, 7, 0);
    // The gain takes bytes 9 to 16 and the slope bytes 17 to 24, which replaces the player index
    // written by record.
    put(r, 9, gain);
    put(r, 17, slope);
    return r;
}

// An audio clip of 8 beats, not looping, playing `events`.
std::unique_ptr<ClipEventNode> audioClip(std::vector<PlaybackRecord> events, std::vector<PlaybackRecord> ramps = {})
{
    // The clip end, loop length and duration agree at 8 beats, so none of them cuts a test's notes
    // short.
    test::ClipShape shape;
    shape.looping = false;
    shape.clipEnd = 8;
    shape.loopLength = 8;
    shape.duration = 8;
    std::unique_ptr<ClipEventNode> clip = test::makeClip(shape);
    static_cast<NoteClipContentTimelineNode*>(clip->contentNode)->playbackEvents =
        new PlaybackEventList(std::move(events));
    if (!ramps.empty()) {
        static_cast<NoteClipEventNode*>(clip.get())->fadeEvents = new PlaybackEventList(std::move(ramps));
    }
    return clip;
}

// The left channel of `frames` frames of `buffer`, appended.
void collect(const engine::AudioBuffer& buffer, uint32_t frames, std::vector<float>& into)
{
    for (uint32_t i = 0; i < frames; ++i) {
        // A compressed buffer holds one value for the whole block, so index 0 is read for all
        // frames; otherwise left and right alternate and the left is at 2 * i.
        into.push_back(buffer.samples()[buffer.isCompressed() ? 0 : 2 * i]);
    }
}

// One note sequencer playing a clip from its start, block by block.
struct Solo {
    Solo() { sequencer = std::make_unique<NoteSequencer>(); }

    ScriptedAudioPlayer& player(int index) { return *ScriptedAudioPlayers::made()[std::size_t(index)]; }

    // Follows the order the sequencer needs: operator state, content check, start, then rendering
    // of the same context. One block is thus already in out when start returns.
    void start(ClipEventNode* clip, double from, double rampFrom = 0, bool withRamps = false)
    {
        sequencer->setOperatorState(&operators);
        const engine::Context* context = transport.next(BLOCK, ScriptedContext::Flags{.start = true});
        sequencer->checkContent(context);
        sequencer->startPlaying(context, 0, context->getBeatTimeAt(0), clip, beats(from), beats(rampFrom), withRamps,
                                0, 0);
        block(context);
    }
    void block(const engine::Context* context)
    {
        sequencer->processRange(context, 0, BLOCK);
        sequencer->flushNoteOffs(context);
        collect(*sequencer->getAudioOutport().getBuffer(), BLOCK, out);
        if (!sequencer->producedAudio()) {
            // Without audio the buffer's contents do not count, so the samples just collected are
            // replaced by silence. The block still takes up its 512 places, which keeps index and
            // frame equal.
            std::fill(out.end() - BLOCK, out.end(), 0.0f);
        }
        // Silenced after the collecting, so nothing of this block is left in the buffer for the
        // next.
        sequencer->getAudioOutport().getBuffer()->setSilent();
    }
    void run(int64_t frames)
    {
        // Rounds up to whole blocks: 24000 frames become 47 blocks, and with the one from start
        // that makes 24576 frames.
        for (int64_t done = 0; done < frames; done += BLOCK) {
            const engine::Context* context = transport.next(BLOCK);
            sequencer->checkContent(context);
            block(context);
        }
    }

    // Declared first and so destroyed last, after the sequencer that uses the players.
    ScriptedAudioPlayers players;
    ScriptedContext transport;
    NoteSequencer::OperatorState operators;
    std::unique_ptr<NoteSequencer> sequencer;
    std::vector<float> out;
};

TEST(NoteSequencerAudio, AudioNotesSoundThroughTheirPlayersUntilTheirNoteOff)
{
    TestSample sample;
    TestSample unloaded;
    unloaded.handle()->sampleBlocks.store(nullptr);
    // Besides the plain note on player 0 there are two that must stay silent: one names player 3,
    // beyond the three players (0 to 2) a sequencer has, and one an unloaded sample.
    auto clip = audioClip({audioNoteOn(0, 0, sample.handle()), audioNoteOn(0.25, 3, sample.handle()),
                           audioNoteOn(0.25, 1, unloaded.handle()), audioNoteOff(0.5, 0)});
    Solo solo;
    solo.start(clip.get(), 0);
    EXPECT_EQ(sample.heldElsewhere(), 1) << "the sounding player's reference";
    solo.run(24000);
    ASSERT_EQ(solo.out.size(), 24576u);
    EXPECT_EQ(solo.out[0], 1.0f);
    EXPECT_EQ(solo.out[11999], 1.0f);
    // Half a beat is 12000 frames, which is inside a block, so the note must be cut there and not
    // at a block edge.
    EXPECT_EQ(solo.out[12000], 0.0f) << "the note-off at half a beat";
    EXPECT_EQ(solo.out[24000], 0.0f);
    EXPECT_EQ(solo.player(0).log, (std::vector<std::string>{"start 0 0 0", "stop 12000"}));
    EXPECT_TRUE(solo.player(1).log.empty()) << "a sample not loaded does not play";
    EXPECT_EQ(sample.heldElsewhere(), 0);
    // The unloaded sample's references are counted after the sequencer is gone, so that anything
    // it kept until its end would show.
    solo.sequencer.reset();
    EXPECT_EQ(unloaded.heldElsewhere(), 0);
}

TEST(NoteSequencerAudio, GainRampsShapeTheClipAndArriveLateByTheDelay)
{
    TestSample sample;
    auto clip = audioClip({audioNoteOn(0, 0, sample.handle()), audioNoteOff(4, 0)},
                          {gainRamp(0, 0.5, 0), gainRamp(1, 1.0, -0.5)});
    const struct {
        int32_t delay;
        double from;
        std::vector<std::pair<int, float>> expected; // frame, level
    } cases[] = {
        {0, 0, {{0, 0.5f}, {23999, 0.5f}, {24000, 1.0f}, {36000, 0.75f}}},
        {100, 0, {{0, 0.0f}, {99, 0.0f}, {100, 0.5f}, {24099, 0.5f}, {24100, 1.0f}, {36100, 0.75f}}},
        {0, 1.5, {{0, 0.75f}, {12000, 0.5f}}},
    };
    // The second ramp starts at 1.0 on beat 1 and falls by 0.5 a beat: at frame 36000, beat 1.5,
    // it is at 0.75. A delay of 100 moves the whole curve by 100 frames behind silence. Starting
    // at beat 1.5 enters the ramp at 0.75, which reaches 0.5 half a beat later.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        Solo solo;
        solo.sequencer->setDelay(c.delay);
        solo.start(clip.get(), c.from, c.from, true);
        solo.run(40000);
        for (const auto& [frame, level] : c.expected) {
            EXPECT_NEAR(solo.out[std::size_t(frame)], level, 1e-3) << frame;
        }
    }
}

TEST(NoteSequencerAudio, ASoundingNoteStartsAtItsPlaceOrPlaysOnAcrossAReStart)
{
    TestSample sample;
    TestSample other;
    auto clip = audioClip({audioNoteOn(0, 0, sample.handle()), audioNoteOff(4, 0)});
    Solo solo;
    solo.start(clip.get(), 1.5);
    EXPECT_EQ(solo.player(0).log, (std::vector<std::string>{"start 0 0 0", "read 36000"}))
        << "1.5 beats at 120 BPM are 0.75 s of the sample";
    // The content is edited: the same sample at the same place plays on.
    auto* content = static_cast<NoteClipContentTimelineNode*>(clip->contentNode);
    // The raised version number is what tells the sequencer that the content has changed; it acts
    // on this in the next block.
    ++content->playbackEventsVersion;
    solo.run(BLOCK);
    // The two entries from the start are followed by a single "position" query, with no stop or
    // new start.
    EXPECT_EQ(solo.player(0).log.size(), 3u);
    EXPECT_EQ(solo.player(0).log.back().rfind("position ", 0), 0u) << solo.player(0).log.back();
    EXPECT_EQ(solo.out.back(), 1.0f);
    EXPECT_EQ(sample.heldElsewhere(), 1);
    // Now the note plays another sample: the old one stops, the new starts.
    *content->playbackEvents = {audioNoteOn(0, 0, other.handle()), audioNoteOff(4, 0)};
    ++content->playbackEventsVersion;
    solo.run(BLOCK);
    // The first three entries were checked above. Two blocks have passed, so the old note stops at
    // frame 1024 and the new sample is read from 36000 + 1024 = 37024.
    EXPECT_EQ(std::vector<std::string>(solo.player(0).log.begin() + 3, solo.player(0).log.end()),
              (std::vector<std::string>{"stop 1024", "start 0 0 0", "read 37024"}));
    // The player's reference must move with the change: the old sample is let go, the new one is
    // held once.
    EXPECT_EQ(sample.heldElsewhere(), 0);
    EXPECT_EQ(other.heldElsewhere(), 1);
}

// At a re-start the player's place may differ from the note's place by less
// than a millisecond to play on; 2 ms away the note starts again.
TEST(NoteSequencerAudio, AReStartPlaysOnWithinAMillisecondOfThePlayersPlace)
{
    TestSample sample;
    auto clip = audioClip({audioNoteOn(0, 0, sample.handle()), audioNoteOff(4, 0)});
    const struct {
        double away;
        bool playsOn;
    } cases[] = {{0.0005, true}, {-0.0005, true}, {0.002, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.away);
        Solo solo;
        solo.start(clip.get(), 1.5);
        // The place is in seconds and is shifted after the first block, so the re-start finds it
        // off by 24 frames for half a millisecond, or 96 frames for two.
        solo.player(0).place += c.away;
        auto* content = static_cast<NoteClipContentTimelineNode*>(clip->contentNode);
        ++content->playbackEventsVersion;
        solo.run(BLOCK);
        const std::vector<std::string>& log = solo.player(0).log;
        ASSERT_GE(log.size(), 3u);
        if (c.playsOn) {
            EXPECT_EQ(log.size(), 3u);
            EXPECT_EQ(log.back().rfind("position ", 0), 0u) << log.back();
        } else {
            EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.end()),
                      (std::vector<std::string>{"stop " + std::to_string(BLOCK), "start 0 0 0",
                                                "read " + std::to_string(36000 + BLOCK)}));
        }
        // In both cases the note must still be sounding at the end of the block, whether it played
        // on or began again.
        EXPECT_EQ(solo.out.back(), 1.0f);
    }
}

// The chain with clip events on its inport; the output's left channel.
struct Chain {
    // The event port is a member declared before the chain, so it is still there when the chain
    // connected to it is destroyed.
    Chain() : events(NoteLaneSequencerChain::CLIP_EVENTS, 8)
    {
        chain = std::make_unique<NoteLaneSequencerChain>();
        chain->connectInport(0, &events);
        transport.playing = true;
    }

    // Player `p` of member `m`.
    ScriptedAudioPlayer& player(int m, int p) { return *ScriptedAudioPlayers::made()[std::size_t(m * 3 + p)]; }

    engine::ClipEvent& send(int32_t kind, int32_t slot, ClipEventNode* clip, int32_t frame = 0)
    {
        engine::ClipEvent event{};
        event.time = frame * 256;
        event.kind = kind;
        event.slot = slot;
        event.node = clip;
        events.getBuffer()->append(event);
        // Returns the event inside the buffer, not the local copy, so a test can still set fades
        // or flags on it. This has to happen before run, which clears the buffer.
        return events.getBuffer()->event<engine::ClipEvent>(events.getBuffer()->count - 1);
    }
    void run(int64_t frames, ScriptedContext::Flags first = {})
    {
        for (int64_t done = 0; done < frames; done += BLOCK) {
            // The given flags apply to the first block alone, so a transport stop is signaled
            // once.
            chain->process(transport.next(BLOCK, done == 0 ? first : ScriptedContext::Flags{}));
            collect(*chain->audio.getBuffer(), BLOCK, out);
            events.getBuffer()->clear();
        }
    }

    ScriptedAudioPlayers players;
    ScriptedContext transport;
    engine::EventOutport events;
    std::unique_ptr<NoteLaneSequencerChain> chain;
    std::vector<float> out;
};

TEST(NoteLaneSequencerChainAudio, CrossfadedClipsHandOverAndTheOldPassStopsAtTheExactFrame)
{
    TestSample first;
    TestSample second;
    auto a = audioClip({audioNoteOn(0, 0, first.handle()), audioNoteOff(8, 0)});
    auto b = audioClip({audioNoteOn(0, 0, second.handle()), audioNoteOff(8, 0)});
    Chain c;
    // The second member's player is twice as loud as the first's, so the output level shows how
    // much of each pass is in the mix.
    c.player(1, 0).level = 2.0f;
    c.send(engine::ClipEvent::startClip, 0, a.get());
    c.run(1024);
    EXPECT_EQ(c.out[1023], 1.0f);
    // Two blocks have run, so the new clip starts at frame 1024 and its half beat of crossfade
    // ends at 13024.
    c.send(engine::ClipEvent::startClip, 0, b.get()).fadeInLength = beats(0.5);
    c.run(BLOCK);
    EXPECT_EQ(c.chain->currentMember(0), 1);
    // One block after the start 12000 - 512 = 11488 frames remain. The allowance of 2 covers
    // rounding in the conversion to beats.
    EXPECT_NEAR(double(c.chain->pendingStopOf(0)), double(beats(0.5) - beats(BLOCK / 24000.0)), 2.0)
        << "counted down from the start";
    c.run(24000 - BLOCK);
    // Half way the old pass is at s(0.5) of 1.0, the new at s(0.5) of 2.0.
    EXPECT_NEAR(c.out[1024 + 6000], 1.5f, 1e-3);
    // 11000 of 12000 frames into the fade s is about 0.98, which gives about 1.98 for the mix of
    // 1.0 and 2.0.
    EXPECT_NEAR(c.out[1024 + 11000], 2.0f, 0.05f);
    EXPECT_EQ(c.player(0, 0).log, (std::vector<std::string>{"start 0 0 0", "stop 13024"}))
        << "stopped 12000 frames (half a beat) after the new start";
    EXPECT_FALSE(c.chain->member(0).holdsClip());
    EXPECT_EQ(c.out.back(), 2.0f);
    EXPECT_EQ(first.heldElsewhere(), 0);
}

TEST(NoteLaneSequencerChainAudio, StopsOfAPairDuringACrossfade)
{
    TestSample sample;
    auto a = audioClip({audioNoteOn(0, 0, sample.handle()), audioNoteOff(8, 0)});
    auto b = audioClip({audioNoteOn(0, 0, sample.handle()), audioNoteOff(8, 0)});
    Chain c;
    c.send(engine::ClipEvent::startClip, 0, a.get());
    c.run(BLOCK);
    // The crossfade lasts 24000 frames and the test runs just a few blocks, so both members hold a
    // clip at each of the stops below.
    c.send(engine::ClipEvent::startClip, 0, b.get()).fadeInLength = beats(1);
    c.run(BLOCK);
    ASSERT_TRUE(c.chain->member(0).holdsClip() && c.chain->member(1).holdsClip());
    // A stop that keeps the slot playing changes nothing.
    c.send(engine::ClipEvent::stopClip, 0, nullptr).flags[2] = 1;
    c.run(BLOCK);
    EXPECT_TRUE(c.chain->member(0).holdsClip() && c.chain->member(1).holdsClip());
    // The transport stops: both passes are cut and the pair starts again on
    // its first member.
    c.send(engine::ClipEvent::stopClip, 0, nullptr).flags[2] = 1;
    // The event is the same as the one that changed nothing; the transport's stop flag on this
    // block is what makes the difference.
    c.run(BLOCK, ScriptedContext::Flags{.stop = true});
    EXPECT_FALSE(c.chain->member(0).holdsClip() || c.chain->member(1).holdsClip());
    EXPECT_EQ(c.chain->currentMember(0), 0);
    EXPECT_EQ(c.out.back(), 0.0f);
    // Both passes played the same sample, so a count of zero shows that each of them let go of it.
    EXPECT_EQ(sample.heldElsewhere(), 0);
}

TEST(NoteLaneSequencerChainAudio, FadesInAndOutAlongTheSmoothStep)
{
    TestSample sample;
    auto clip = audioClip({audioNoteOn(0, 0, sample.handle()), audioNoteOff(8, 0)});
    {
        Chain c;
        c.send(engine::ClipEvent::startClip, 0, clip.get()).fade = beats(1);
        c.run(30000);
        EXPECT_EQ(c.out[0], 0.0f);
        // The step is s(x) = 3x² - 2x³. A quarter of the way, at frame 6000, that is 0.1875 -
        // 0.03125 = 0.15625.
        EXPECT_NEAR(c.out[6000], 0.15625f, 1e-3) << "s(0.25)";
        EXPECT_NEAR(c.out[12000], 0.5f, 1e-3);
        EXPECT_EQ(c.out[29999], 1.0f) << "the fade is over";
    }
    {
        Chain c;
        c.send(engine::ClipEvent::startClip, 0, clip.get());
        c.run(BLOCK);
        // A fade-out of one beat, a quarter of which has passed.
        engine::ClipEvent& fade = c.send(engine::ClipEvent::fadeOutSlot, 0, nullptr);
        fade.fade = beats(1);
        // The negative offset puts the start of the fade a quarter beat before the event. The
        // level therefore begins at 1 - s(0.25) = 0.84375, is half after 6000 more frames and
        // reaches zero after 18000.
        fade.offset = -beats(0.25);
        c.run(24000);
        EXPECT_NEAR(c.out[BLOCK], 0.84375f, 1e-3) << "s(0.75)";
        EXPECT_NEAR(c.out[BLOCK + 6000], 0.5f, 1e-3);
        EXPECT_NEAR(c.out[BLOCK + 18000], 0.0f, 1e-6);
    }
}

} // namespace
} // namespace tmo::core
