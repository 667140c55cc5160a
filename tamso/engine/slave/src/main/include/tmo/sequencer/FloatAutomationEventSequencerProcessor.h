#pragma once

// FloatAutomationEventSequencerProcessor: one input of a continuous
// parameter's automation chain; see sequencer/AutomationEventSequencer.h.

#include "tmo/sequencer/AutomationEventSequencer.h"
