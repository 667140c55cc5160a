#pragma once

// The decoding of one impulse-response file, for the document's impulses
// (EngineImpulse) and whatever else reads one without a model object.

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "engine/dsp/SampleData.h"

namespace tmo::core {

// The whole file at its own rate, one group of channel arrays; the caller
// holds the only reference. A file that cannot be decoded (no decoder for
// its name, a damaged or short stream, a shape or size the sample data
// cannot hold, a rate outside 1 Hz to 2^31 - 1 Hz) prints "Error loading
// Impulse <path>: <why>" on standard error and gives null. Any thread;
// allocates.
base::core::SmartPtr<engine::SampleData> loadImpulseFile(const base::core::String& path);

} // namespace tmo::core
