/*
 * Maps the chosen time code rate to the figures its node needs, both when the node is made and
 * when the rate changes later. A missing rate counts as number 0, which gives 24 frames per
 * second.
 */
#include "tmo/master/MidiTimecodeComponent.h"

#include "tmo/master/MidiTimecodeComponentNode.h"
#include "tmo/core/MidiTimecodeRate.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/routing/SelectableNoteSource.h"

namespace tmo::core {

EngineObjectNode* MidiTimecodeComponent::instantiateNode()
{
    EngineObjectNode* source = getSourceToPull() != nullptr ? getSourceToPull()->createNode<EngineObjectNode>() : nullptr;
    const MidiTimecodeRate* rate = getMidiTimecodeRate();
    const int32_t number = rate != nullptr ? rate->getNumber() : 0;
    const RateFigures figures = figuresOf(number);
    auto* node = new MidiTimecodeComponentNode(this, source, figures.framesPerSecond, figures.wholeFrames, number);
    return node;
}

// The first figure turns seconds into frames, the second is the modulus of the frame field and
// must be whole, so 29.97 is paired with 30.
MidiTimecodeComponent::RateFigures MidiTimecodeComponent::figuresOf(int32_t number)
{
    switch (number) {
    case 1: return {25.0, 25};
    case 2: return {29.97, 30};
    case 3: return {30.0, 30};
    default: return {24.0, 24};
    }
}

void MidiTimecodeComponent::setMidiTimecodeRate(MidiTimecodeRate* value)
{
    MidiTimecodeComponentBase::setMidiTimecodeRate(value);
    const MidiTimecodeRate* stored = getMidiTimecodeRate();
    const int32_t number = stored != nullptr ? stored->getNumber() : 0;
    const RateFigures figures = figuresOf(number);
    // The node reads these by position and ignores a message with fewer than three values, so
    // their order must match its handler.
    reactions::Message message(*this, 0);
    message.addDouble(figures.framesPerSecond);
    message.addInt32(figures.wholeFrames);
    message.addInt32(number);
    message.send();
}

} // namespace tmo::core
