/*
 * Plays a sound slice by slice, so that slices start on time although they are read at a free
 * pitch. A source time moves with the speed; shortly before it meets a boundary a fresh voice
 * fades in, and it replaces the main voice when the fade is done. If the main voice nears the
 * boundary sooner, the slice either fades to silence or is prolonged by reading back and forth
 * between two turning points. Flags hold the state of that ending, and the takeover clears them.
 */
#include "tmo/timestretch/SliceTimeStretchWorker.h"

#include <algorithm>
#include <cmath>

#include "tmo/timestretch/StretchMath.h"

namespace tmo::core {

void Slice2TimeStrechWorker::setup()
{
    time = 0;
    main.position = 0;
    tailVoice.position = 0;
    incomingVoice.position = 0;
    mainGain = 1;
    incomingLevel = 0;
    source.reset();
    main.decimator.reset();
    incomingVoice.decimator.reset();
    // A slice left ending by the previous playback would turn the new one
    // back to the old slice's region: every playback starts as a fresh slice.
    incoming = false;
    ending = false;
    tail = false;
    noTail = false;
}

StretchFrame Slice2TimeStrechWorker::read(TimeStretchReader* reader, Voice& voice, bool decimating, int64_t step)
{
    return decimating ? decimatedRead(source, reader, voice.position, step, voice.decimator)
                      : interpolatedRead(source, reader, voice.position);
}

void Slice2TimeStrechWorker::process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames, int64_t speed,
                                     float pitchRatio, float formantSemitones, int64_t)
{
    speed = clampStep(speed);
    const double pitch = clampRatio(pitchRatio);
    // f and e are 10 ms and 5 ms in output frames, 480 and 240 at 48000 Hz. The travel values are
    // the source distance a voice covers in that time at the current pitch; the span values are
    // the same counts taken directly as source frames.
    const int64_t f = engineRate / 100;
    const int64_t e = engineRate / 200;
    const int64_t pitchStep = stepOf(pitch);
    const float rf = std::exp2(float(double(formantSemitones) * (-1.0 / 12.0)));
    const double r = rf == rf ? std::clamp(double(rf), 0.0, 256.0) : 1.0;
    const bool d = pitch >= 1.2;
    const int64_t travel10 = f * pitchStep;
    const int64_t travel5 = e * pitchStep;
    const int64_t span10 = f << 32;
    const int64_t span5 = e << 32;
    const int64_t lead = f * speed;
    const float inverseF = f > 0 ? 1.0f / float(f) : 1.0f;
    const float inverseE = e > 0 ? 1.0f / float(e) : 1.0f;

    if (time == 0) {
        // Boundaries in the first 20 ms start no slice.
        nextBoundary = reader->nextBoundary(time, (2 * f) << 32, 0);
        main.decimating = d;
    }
    const int64_t NONE = TimeStretchReader::NO_BOUNDARY;
    float left[1024];
    float right[1024];
    const uint32_t n = std::min<uint32_t>(frames, 1024);
    for (uint32_t i = 0; i < n; ++i) {
        if (!ending) {
            if (nextBoundary != NONE && main.position + travel10 >= nextBoundary) {
                ending = true;
                tail = true;
                upperTurn = nextBoundary - span10;
                if (option == 0) {
                    noTail = true;
                } else {
                    noTail = false;
                    int64_t region = 0;
                    if (option == 1) {
                        region = int64_t(std::trunc(double(int64_t(sampleRate) * 30 / 1000) * ONE_32 * r));
                    } else if (option == 2) {
                        region = int64_t(std::trunc(double((nextBoundary - (lastBoundary + span10)) >> 1) * r));
                    }
                    // With both rates at 48000, option 1, no formant shift and a boundary at frame
                    // 48000, region is 1440 frames, upperTurn 47520 and lowerTurn 45840. Under
                    // option 2 a slice shorter than span10 gives a negative region, and the turns
                    // then lie span5 apart.
                    lowerTurn = region < 0 ? upperTurn - span5 : nextBoundary - region - span10 - span5;
                }
                tailVoice.position = upperTurn;
                tailVoice.decimator.reset();
            }
        } else if (tail) {
            // Turns 5 ms early, so the crossfade back to the main voice ends about when the tail
            // reaches lowerTurn. The upper turn below works the same way.
            if (tailVoice.position - travel5 <= lowerTurn && !noTail) {
                tail = false;
                main.position = lowerTurn;
                main.decimator.reset();
            }
        } else if (main.position + travel5 >= upperTurn && !noTail) {
            tail = true;
            tailVoice.position = upperTurn;
            tailVoice.decimator.reset();
        }

        StretchFrame value;
        if (incoming) {
            incomingLevel += inverseF;
            // The main voice goes on from the incoming position with its filter history, both
            // copied before the read below moves them. The incoming level drops to 0 in the same
            // frame in which main returns to full gain, so the sound has no gap.
            if (incomingLevel >= 1) {
                incoming = false;
                mainGain = 1;
                incomingLevel = 0;
                main.position = incomingVoice.position;
                main.decimating = incomingVoice.decimating;
                main.decimator = incomingVoice.decimator;
                ending = false;
                tail = false;
                noTail = false;
            }
            const StretchFrame c = read(reader, incomingVoice, incomingVoice.decimating, pitchStep);
            value.left = incomingLevel * c.left;
            value.right = incomingLevel * c.right;
            incomingVoice.position += pitchStep;
        }
        const float others = 1.0f - incomingLevel;
        // One gain drives both turns, and the tail gets the remainder, 1 - mainGain. With noTail
        // nothing fills the remainder, so the slice goes silent in about 5 ms.
        if (tail || noTail) {
            mainGain = std::max(mainGain - inverseE, 0.0f);
        } else {
            mainGain = std::min(mainGain + inverseE, 1.0f);
        }
        if (mainGain > 0) {
            const StretchFrame a = read(reader, main, main.decimating, pitchStep);
            const float w = mainGain * others;
            value.left += w * a.left;
            value.right += w * a.right;
            main.position += pitchStep;
        }
        if (mainGain < 1 && !noTail) {
            // The negative step runs the tail backwards; it uses the same kind of read as the main
            // voice.
            const StretchFrame b = read(reader, tailVoice, main.decimating, -pitchStep);
            const float w = (1.0f - mainGain) * others;
            value.left += w * b.left;
            value.right += w * b.right;
            tailVoice.position -= pitchStep;
        }
        time += speed;
        // Starts the next slice 10 ms of output ahead. At 48000 Hz, speed 1 and pitch 1.5 its
        // voice begins 720 frames before the boundary and stands on it 480 output frames later,
        // just as time gets there.
        if (nextBoundary != NONE && time + lead >= nextBoundary) {
            incoming = true;
            incomingLevel = 0;
            incomingVoice.position = nextBoundary - travel10;
            // The kind of read is fixed for a slice, so a pitch change across 1.2 takes effect
            // with the next one.
            incomingVoice.decimating = d;
            incomingVoice.decimator.reset();
            // Must be stored before nextBoundary is overwritten, as option 2 measures the slice
            // from here.
            lastBoundary = nextBoundary;
            nextBoundary = reader->nextBoundary(time, nextBoundary, int32_t(i));
        }
        left[i] = value.left;
        right[i] = value.right;
    }
    StretchOutput::write(out, int32_t(n), left, right);
}

} // namespace tmo::core
