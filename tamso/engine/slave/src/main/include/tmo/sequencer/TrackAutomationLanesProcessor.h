#pragma once

// TrackAutomationLanesProcessor: see AutomationLanesProcessor.h.

#include "tmo/sequencer/AutomationLanesProcessor.h"
