#pragma once

// OscilloscopeNode: two signals (or one against the other) as 675-point
// traces; a frame of 675 points spans two periods of the frequency input.
// Each point is the min/max of its stretch of samples. Frames start free
// running, on an edge of trace A or B through the trigger level (rising or
// falling), or on notes; after a complete frame a hold-off may wait before
// the next one. Record (10,820 bytes): 0 uint8 handshake (0 wanted, 1 engine
// writing, 2 ready), 1 uint8 flag, 2 uint8 trigger mode, 4 float32 trigger
// level, 8 / 12 float32 scale of trace A / B, 16 int32 points in the frame
// (fewer for a partial one), 20 trace A, 5420 trace B (675 x float32 min,
// max, oldest first). Flag and scales are written even while the reader
// holds the frame; the engine never waits for the reader.
//
// Inports: 0 trace A, 1 trace B, 2 frequency, 3 / 4 scale A / B, 6 trigger
// level, 7 hold-off in seconds (mono audio, first sample of the block), 5
// trigger mode, 8 trigger slope, 9 flag (int events), 10 notes. Frequencies
// at or below 0 or not finite keep the point step; steps and hold-offs from
// huge inputs saturate.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include <cstdint>

#include "tmo/analysis/AnalysisAtomNode.h"
#include "tmo/engine/BufferClearing.h"

namespace tmo::core {

class OscilloscopeNode : public SharedMemoryAnalysisAtomNode, public BufferClearing {
public:
    static constexpr uint32_t FROZEN_MESSAGE = 3;
    static constexpr uint32_t POINTS = 675;
    static constexpr uint32_t RECORD_BYTES = 10820;
    static constexpr uint32_t INPUTS = 11;
    enum Input : uint32_t {
        traceA = 0,
        traceB = 1,
        frequencyInput = 2,
        scaleA = 3,
        scaleB = 4,
        triggerModeInput = 5,
        triggerLevelInput = 6,
        holdOffInput = 7,
        triggerSlopeInput = 8,
        flagInput = 9,
        notes = 10,
    };

    explicit OscilloscopeNode(EngineObject* atom);

    // Inputs 0 and 1 choose the process function anew; the others are stored.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // All eleven: a device's graph wires a component's inports only up to
    // its count, by the types it answers.
    uint32_t getInputPortCount() const override { return INPUTS; }
    uint32_t getInputPortType(uint32_t index) const override { return inportType(index); }
    // The type of inport `index`; the component default past the last.
    static uint32_t inportType(uint32_t index) noexcept;
    // 3 (bool): frozen; chosen anew.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    // The document-wide clear: timing and trigger state reset, published once.
    void clearAllBuffers() override;

    int32_t getPointStep() const noexcept { return pointStep; }
    double getNotePeriod() const noexcept { return notePeriod; }
    int32_t getHoldOffSamples() const noexcept { return holdOffSamples; }

protected:
    engine::ProcessableAndProcessFunc chooseReadoutProcessFunc(engine::ProcessableOptions* options) override;

private:
    enum State : int32_t { armedState = 0, capturingState = 1, completeState = 2, holdOffState = 3 };
    struct Point {
        float min;
        float max;
    };
    struct Trace {
        float min = 0.0f;
        float max = 0.0f;
        float scale = 1.0f;
        Point ring[POINTS] = {};
    };

    void process(const engine::Context* context);
    void readControls(const engine::Context* context);
    void reset() noexcept;
    bool publish() noexcept;
    bool edgeTriggered() const noexcept;

    bool frozen = false;
    const engine::Outport* inputs[INPUTS] = {};
    bool resetPoint = true;
    int64_t phase = 256;
    int64_t nextPointAt = 256;
    int64_t sampleCounter = 0;
    double notePeriod = 1000.0;
    int64_t lastNoteAt = 0;
    int32_t pointStep = 256;
    float frequency = 440.0f;
    State state = armedState;
    int32_t pointsLeft = 0;
    int32_t holdOffSamples = 0;
    int32_t holdOffLeft = 0;
    Trace traces[2];
    uint32_t writeIndex = 0;
    int32_t triggerMode = 0;
    float triggerLevel = 0.0f;
    int32_t triggerSlope = 0;
    bool flag = true;
};

} // namespace tmo::core
