// A layout is the peer's data: an atom of no ports (or unconnected ones, or
// ports of other kinds) builds processors that run, or choose nothing,
// without touching a port that is not there.

#include <gtest/gtest.h>

#include "engine/processor/AnalogAdsrProcessor.h"
#include "engine/processor/BandlimitedImpulseProcessor.h"
#include "engine/processor/EventProcessors.h"
#include "support/TestEngine.h"
#include "tmo/dynamics/DynamicsAtomProcessors.h"
#include "tmo/dynamics/EnvelopeAtomProcessors.h"
#include "tmo/event/EventAtomProcessors.h"
#include "tmo/event/StepSequencerAtomProcessor.h"
#include "tmo/midi/PitchBendInputProcessor.h"
#include "tmo/oscillator/LfoAtomProcessors.h"
#include "tmo/oscillator/PhaseModulationAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"

namespace tmo::common_atoms {
namespace {

// Builds a processor from port lists that may lack what it expects, then takes it through
// activate, two chunks and deactivate. Nothing here compares an output: a test passes when every
// run ends without a crash. runEach repeats the run for a list of types, and each test feeds it
// several pairs of input and output lists. A processor lasts for one call, while the engine is
// shared by all the runs of a test.
template <class T>
void runWithout(engine::test::TestEngine& engine, engine::PortTypeList in, engine::PortTypeList out)
{
    auto p = test::makeProcessor<T>(std::move(in), std::move(out));
    p->activate();
    // The second chunk runs on the state that the first one left behind.
    for (int chunk = 0; chunk < 2; ++chunk) {
        // An empty function means the processor chose nothing for these ports. The call is then
        // skipped, but deactivate still follows.
        if (!p->processFunc.isEmpty()) {
            p->processFunc.call(engine.context());
        }
    }
    p->deactivate();
}

// The comma fold runs the types from left to right. The lists are passed on as named values, so
// each run moves from its own copy and the next type still finds them filled.
template <class... T>
void runEach(engine::test::TestEngine& engine, engine::PortTypeList in, engine::PortTypeList out)
{
    (runWithout<T>(engine, in, out), ...);
}

TEST(ProcessorsOfMissingPorts, RunOrChooseNothingWithoutTouchingThem)
{
    engine::test::TestEngine engine{48000, 64};
    // The first row spells out the pair type because a bare braced list gives the loop nothing to
    // deduce from; the later rows convert to it.
    for (const auto& [in, out] : {std::pair<engine::PortTypeList, engine::PortTypeList>{{}, {}},
                                  {{0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 26, 0, 0}}, // unconnected inputs
                                  {{26, 12}, {12}}}) {                          // other kinds
        runEach<DynamicsGainComputerAtomProcessor, GateGainComputerAtomProcessor, GainComputerAtomProcessor,
                FeedbackCompressorAtomProcessor, GainDetectorAtomProcessor, AhdsrAtomProcessor,
                ExponentialDecayAtomProcessor, LfoAtomProcessor, MultiphaseLfoAtomProcessor, TriangleLfoProcessor,
                PhasemodOscillatorBankAtomProcessor, SineResonatorAtomProcessor, PitchBendInputProcessor,
                engine::AnalogAdsrProcessor>(engine, in, out);
    }
}

TEST(ProcessorsOfMissingPorts, EventAtomsRunOrChooseNothingWithoutTouchingThem)
{
    engine::test::TestEngine engine{48000, 64};
    for (const auto& [in, out] : {std::pair<engine::PortTypeList, engine::PortTypeList>{{}, {}},
                                  {{0, 26, 0, 0, 8}, {8, 9}},  // unconnected inputs
                                  {{12, 0, 26, 25}, {0, 26}},  // other kinds
                                  {{8, 26}, {8}}}) {
        runEach<ClockAtomProcessor, IntCounterProcessor, IntEventProcessor, DecimalEventFilterAtomProcessor,
                GateDetectorAtomProcessor, NoteEventToDecimalEventAtomProcessor, EventRepeaterAtomProcessor,
                StepSequencerAtomProcessor, engine::TimerProcessor, engine::EventSwitchProcessor,
                engine::BandlimitedImpulseProcessor>(engine, in, out);
    }
}

} // namespace
} // namespace tmo::common_atoms
