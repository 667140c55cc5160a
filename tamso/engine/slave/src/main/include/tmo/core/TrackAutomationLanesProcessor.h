#pragma once

// TrackAutomationLanesProcessor: see AutomationLanesProcessor.h.

#include "tmo/core/AutomationLanesProcessor.h"
