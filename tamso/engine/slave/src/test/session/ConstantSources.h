#pragma once

// Test support: the constant atoms that feed an atom's inports in a render,
// and a wavetable file registered with the document as the user interface
// registers one, so that an oscillator atom can name it.

#include <cstdint>
#include <string>
#include <vector>

#include "DeviceBounce.h"

namespace tmo::common_atoms {
class ConstantBooleanValueAtom;
class ConstantIntegerValueAtom;
class ConstantValueAtom;
}
namespace tmo::core {
class EngineWavetable;
}

namespace tmo::test {

// A constant on a two-channel audio port.
common_atoms::ConstantValueAtom* audioConstant(ContentsMaker& maker, double value);
// A constant on an integer port.
common_atoms::ConstantIntegerValueAtom* integerConstant(ContentsMaker& maker, std::int32_t value);
// A constant on a boolean port.
common_atoms::ConstantBooleanValueAtom* booleanConstant(ContentsMaker& maker, bool value);

// The wavetable file at `path`, in the wavetable manager of the document
// that holds `chain`.
core::EngineWavetable* documentWavetable(ContentsMaker& maker, core::DeviceChain* chain, const std::string& path);

// A device on `chain` running `constants` and then `atom`, whose inport i is
// fed by `sources[i]`; the constants take no input.
void addFedAtom(ContentsMaker& maker, core::DeviceChain* chain, const std::vector<core::Component*>& constants,
                core::Component* atom, const std::vector<core::Component*>& sources);

} // namespace tmo::test
