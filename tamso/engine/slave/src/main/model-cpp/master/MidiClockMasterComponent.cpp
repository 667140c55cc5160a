/*
 * Builds the node that sends MIDI clock, handing it the current settings and the node of the
 * source to pull, or null when there is none.
 */
#include "tmo/master/MidiClockMasterComponent.h"

#include "tmo/master/MidiClockMasterComponentNode.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/routing/SelectableNoteSource.h"

namespace tmo::core {

EngineObjectNode* MidiClockMasterComponent::instantiateNode()
{
    EngineObjectNode* source = getSourceToPull() != nullptr ? getSourceToPull()->createNode<EngineObjectNode>() : nullptr;
    MidiClockMasterComponentNode::Settings settings;
    settings.offsetMs = getOffsetInMilliseconds();
    settings.songPositionPointer = getEnableSongPositionPointer();
    settings.startStop = getEnableStartStop();
    settings.alwaysSendClock = getAlwaysSendClock();
    // A rate of zero or below is replaced by 48000, since the node converts its millisecond offset
    // to samples in its constructor.
    const double rate = engineSampleRate();
    return new MidiClockMasterComponentNode(this, source, settings, rate > 0 ? rate : 48000.0);
}

} // namespace tmo::core
