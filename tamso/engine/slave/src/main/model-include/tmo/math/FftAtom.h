#pragma once

// The FFT and IFFT atoms: spectra of windowed frames travel from the one to
// the other as custom events of one pointer (port type 0x8008), and come back
// to audio by overlap-add. Both nodes report that port type for the spectrum
// side, whatever the model's ports say, so the module connects the two
// directly. The FFT order is read when the processors are built; the
// window, its square root and the overlap reach them as messages 0 and 1
// (FftAtomProcessors.h).
//
// "Object Manager" thread.

#include <atomic>
#include <cstdint>
#include <limits>

#include "tmo/common_atoms/FftAtomBase.h"
#include "tmo/component/AtomNode.h"

namespace tmo::common_atoms {

// The custom event kind of a spectrum: the time stamp, then the pointer.
inline constexpr std::uint32_t kSpectrumEventPortType = 0x8008;

// The FFT order an atom's processors were last built with: an order outside
// the tables is said once per value, however often the processors are built.
class UnusableOrderReport {
public:
    // True when `order` differs from the last one given (or none was).
    bool firstFor(std::int32_t order) const noexcept { return reported.exchange(order) != order; }

private:
    mutable std::atomic<std::int32_t> reported{std::numeric_limits<std::int32_t>::min()};
};

class FftAtom : public FftAtomBase {
public:
    FftAtom() { setClassTraits(4); }
    core::EngineObjectNode* instantiateNode() override;

    const UnusableOrderReport unusableOrder;
};

class FftAtomNode : public core::AtomNode {
public:
    explicit FftAtomNode(core::EngineObject* atom, std::int32_t order) : AtomNode(atom), order(order) {}
    uint32_t getOutputPortType(uint32_t index) const override { return kSpectrumEventPortType; }

    const std::int32_t order; // at the node's creation
};

} // namespace tmo::common_atoms
