#pragma once

// MidiTimecodeComponentNode: sends MIDI Time Code from the transport's time
// in seconds: quarter frames (0xF1, eight pieces in turn) while the transport
// plays, and a full-frame SysEx message when the position jumps or when the
// stopped position moves other than one frame forward. Frames and seconds are
// counted independently (no drop-frame numbering at 29.97). The messages go
// into the node's outport, which the selected note source ("source_to_pull")
// exposes to MIDI destinations.
//
// Built on the "Object Manager" thread; run by the document node on the audio
// thread, only in real time (offline chunks empty the outport instead,
// `skipChunk`).

#include <cstdint>

#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"

namespace engine {
struct Context;
}

namespace tmo::core {

class MidiTimecodeComponentNode : public ComponentNode {
public:
    enum Message : uint32_t { rateMessage = 0 };

    // Model thread. `sourceNode` (may be null) becomes a part of this node
    // and exposes its outport. Throws engine::BadAllocation.
    MidiTimecodeComponentNode(EngineObject* component, EngineObjectNode* sourceNode, double framesPerSecond,
                              int32_t wholeFrames, int32_t rateCode);
    explicit MidiTimecodeComponentNode(EngineObject* component)
        : MidiTimecodeComponentNode(component, nullptr, 24.0, 24, 0)
    {
    }
    ~MidiTimecodeComponentNode() override;

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void forgetPart(EngineObjectNode* part) override;

    // Audio thread; allocates nothing.
    void process(const engine::Context* context);
    // Audio thread, for a chunk rendered offline.
    void skipChunk() noexcept;

    engine::EventOutport outport;
    double framesPerSecond;
    int32_t wholeFrames;
    int32_t lastFrame = -1;
    int32_t lastQuarterFrame = -1;
    int32_t nextPiece = 0;
    int32_t rateCode;
    uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    bool running = false;

private:
    void sendFullFrame(int32_t frame, double time, int32_t frameNumber);
    uint8_t pieceByte(int32_t piece, double time, double exact) noexcept;

    EngineObjectNode* sourceNode = nullptr;
};

} // namespace tmo::core
