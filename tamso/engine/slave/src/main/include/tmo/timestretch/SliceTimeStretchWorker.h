#pragma once

// Slice2TimeStrechWorker (warp mode slice): plays the source at the pitch
// step from each onset or grid line without stretching inside a slice; each
// new slice starts, with a 10 ms fade-in, exactly when the stretched time
// line reaches its onset. A slice that runs out of material before the next
// onset fades out (option 0) or ping-pongs over its end (30 ms for option 1,
// half the slice for option 2, only the margins otherwise) until the next
// slice takes over. Background task thread; nothing allocated while
// processing.

#include <cstdint>

#include "tmo/timestretch/BufferingTimeStretchReader.h"
#include "tmo/timestretch/TimeStretchWorker.h"

namespace tmo::core {

class Slice2TimeStrechWorker final : public TimeStretchWorker {
public:
    Slice2TimeStrechWorker(int32_t channels, int32_t sampleRate, int32_t engineRate, int32_t option) noexcept
        : TimeStretchWorker(channels, sampleRate, engineRate), option(option)
    {
    }

    void setup() override;
    void process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames, int64_t speed, float pitchRatio,
                 float formantSemitones, int64_t beatsPerFrame) override;

    // The ping-pong region of the slice that is ending (32.32 frames).
    int64_t getUpperTurn() const noexcept { return upperTurn; }
    int64_t getLowerTurn() const noexcept { return lowerTurn; }
    int64_t getNextBoundary() const noexcept { return nextBoundary; }

private:
    struct Voice {
        int64_t position = 0;
        bool decimating = false;
        StretchDecimator decimator;
    };

    StretchFrame read(TimeStretchReader* reader, Voice& voice, bool decimating, int64_t step);

    BufferingTimeStretchReader<65536> source;
    const int32_t option;
    int64_t time = 0;
    Voice main;     // A: forward
    Voice tailVoice; // B: backward, with A's decimation flag
    Voice incomingVoice; // C: forward
    float mainGain = 1;
    float incomingLevel = 0;
    int64_t nextBoundary = TimeStretchReader::NO_BOUNDARY;
    int64_t lastBoundary = 0;
    int64_t upperTurn = 0;
    int64_t lowerTurn = 0;
    bool incoming = false;
    bool ending = false;
    bool tail = false;
    bool noTail = false;
};

} // namespace tmo::core
