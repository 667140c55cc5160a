#pragma once

// ZinthAtomNode: the audio side of a DSP-language atom. It takes the
// component instances the atom sends (message 2), keeps none compiled for
// another rate or block size, hands each one back to the atom (message 3),
// and tells its module whether its voices may run in parallel (not when
// the component shares state between its voices). Its processors, one per
// voice, are ZinthAtomProcessor.
//
// Threads: built on the model thread; messages on the audio thread.

#include <atomic>
#include <cstdint>

#include "tmo/component/AtomNode.h"

namespace zinth {
class ComponentInterface;
}

namespace tmo::common_atoms {

class ZinthAtomNode final : public core::AbstractAtomNode {
public:
    explicit ZinthAtomNode(core::EngineObject* atom) : AbstractAtomNode(atom) {}

    // The atom-node build, then the atom's current instance.
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    bool supportsParallelVoices() const override { return !hasMonoState; }
    // With the compiled code's last answer: whether the voices follow the
    // module's voice mask.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Any voice's thread: the compiled code answered 0 (follow the mask) or
    // 1 (run every voice); taken when the node chooses its processing.
    void setFollowsVoiceMask(bool follows) noexcept { followsVoiceMask.store(follows ? 1 : 0, std::memory_order_relaxed); }

    // Checks the instance against the engine's rate and block size at the
    // oversampling `factor` and asks the module to choose its processing
    // again; a null instance, or one for other settings, changes nothing.
    // Answers whether it was taken.
    bool setComponentInterface(zinth::ComponentInterface* instance, double factor);

    bool hasMonoState = false;

private:
    // -1 until the compiled code answered.
    std::atomic<int8_t> followsVoiceMask{-1};

    void handBack(zinth::ComponentInterface* instance);
};

} // namespace tmo::common_atoms
