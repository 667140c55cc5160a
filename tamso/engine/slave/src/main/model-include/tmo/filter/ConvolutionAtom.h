#pragma once

// ConvolutionAtom: the model side of the convolution atom. It turns its
// impulse file and shaping settings into ready-to-run engines (one per voice
// processor, on spectra they share) and sends them to its node; its
// processors cross-fade to them (ConvolutionAtomProcessor).
//
// Hand-over: a change marks the impulse stale (rebuild pending), tells the
// processors (message 0) and defers one rebuild to the object manager, so
// several changes within one event cost one rebuild. A rebuild sends the
// engines as message 1 (null when no engine can be built) and waits for the
// node's answer (node-to-model message 2, once per message 1, voices or
// none) before it builds again: at most one set of engines is in flight,
// and a change that arrives meanwhile is built right after the answer.
// Engines the audio side no longer uses come back as message 4 and are
// destroyed here when the message is released.
//
// "Object Manager" thread throughout.

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "tmo/common_atoms/ConvolutionAtomBase.h"
#include "tmo/component/AtomNode.h"
#include "tmo/filter/ConvolutionEngine.h"

namespace tmo::core {
class NodeManager;
}

namespace tmo::common_atoms {

class ConvolutionAtom : public ConvolutionAtomBase {
public:
    static constexpr std::uint32_t IMPULSE_CHANGING_MESSAGE = 0; // to the processors, no arguments
    static constexpr std::uint32_t ENGINES_MESSAGE = 1;          // to the node: a ConvolutionEngines, or null
    static constexpr std::uint32_t ENGINES_RECEIVED_MESSAGE = 2; // from the node, with the engines it took
    static constexpr std::uint32_t MONO_MESSAGE = 3;             // to the processors, a bool
    static constexpr std::uint32_t RETURNED_ENGINE_MESSAGE = 4;  // from the node: an engine to destroy

    ConvolutionAtom() { setClassTraits(4); }

    // Store (a change), then invalidateImpulse, also when unchanged.
    void setEngineImpulse(core::EngineImpulse* target) override;
    void setTune(double value) override;
    void setStartLevel(double value) override;
    void setMidLevel(double value) override;
    void setEndLevel(double value) override;
    void setStartTime(double value) override;
    void setMidTime(double value) override;
    void setEndTime(double value) override;
    // Store, message 3 with the value, then invalidateImpulse.
    void setMono(bool value) override;

    // Marks the impulse stale and, unless a rebuild is pending, tells the
    // processors and defers a rebuild to the atom's object manager.
    void invalidateImpulse();
    // The deferred rebuild: waits while engines are in flight, else sends
    // new ones to the node.
    void rebuildImpulse();

    void handleNodeMessage(std::uint32_t messageId, engine::ArgumentsToObject* arguments) override;
    core::EngineObjectNode* instantiateNode() override;

    // One engine on the current spectra, for a processor being built; null
    // without an impulse.
    base::core::SmartPtr<ConvolutionProcessor> buildEngine();
    // The spectra of the current impulse and settings, built on first use
    // after a change; null when there is no impulse or nothing is left of it.
    base::core::SmartPtr<ImpulseSpectrums> currentSpectrums();

    bool isRebuildPending() const noexcept { return rebuildPending; }
    bool isEngineInFlight() const noexcept { return engineInFlight; }

private:
    base::core::SmartPtr<ImpulseSpectrums> buildSpectrums();

    bool rebuildPending = false;
    bool engineInFlight = false;
    bool spectrumsBuilt = false;
    base::core::SmartPtr<ImpulseSpectrums> spectrums;
};

class ConvolutionAtomProcessor;

// The atom's node: hands each voice processor its engine of message 1 and
// answers every message 1 once; carries engines back to the atom.
class ConvolutionAtomNode : public core::AtomNode {
public:
    explicit ConvolutionAtomNode(core::EngineObject* atom);

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void prepareVoiceProcessor(engine::Processor* processor) override;
    // Any processing thread: message 4 with `engine` (null: nothing).
    void handBack(base::core::SmartPtr<ConvolutionProcessor>& engine);

private:
    void report(std::uint32_t messageId, engine::ArgumentsToObject* arguments);

    core::NodeManager* builtUnder;
};

} // namespace tmo::common_atoms
