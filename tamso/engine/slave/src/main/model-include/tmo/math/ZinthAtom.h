#pragma once

// ZinthAtom: a DSP-language atom. The user interface names its
// compiler-cache entry and sets "ready_for_engine"; the engine reads the
// entry, asks the process's compiler for the component (one compile per IR
// text; a failed IR stays failed), waits for the compile, makes the atom's
// component instance and hands it to the node (ZinthAtomNode), which runs
// one processor per voice. The user interface hears that a compile started
// (sent at once), that it finished (with its result and the compile's
// message), and whether the engine side is ready.
//
// The compiles queued or running in the process are counted at byte 48 of
// the document's status block, for the user interface.
//
// Object-manager thread, inside events; a compile blocks it until a
// compiler thread has finished.

#include <atomic>
#include <cstdint>

#include "base/core/SmartPtr.h"
#include "tmo/common_atoms/ZinthAtomBase.h"
#include "tmo/math/ZinthCompiler.h"

namespace zinth {
class ComponentInterface;
}

namespace tmo::common_atoms {

class ZinthAtom : public ZinthAtomBase {
public:
    // Model to node: the instance (or none) and the oversampling factor.
    static constexpr uint32_t INTERFACE_MESSAGE = 2;
    // Node to model: an instance handed back, released here.
    static constexpr uint32_t RETURNED_INTERFACE_MESSAGE = 3;
    // Where the counter of compiles lies in the document's status block.
    static constexpr uint32_t COMPILE_COUNTER_OFFSET = 48;

    // One processor per voice of a polyphonic context.
    ZinthAtom() { setClassTraits(TRAIT_PER_VOICE); }
    ~ZinthAtom() override;

    void attachedUnder(modrix::core::ModelObject& ancestor) override;
    core::EngineObjectNode* instantiateNode() override;
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;
    void onNodeCreated(core::EngineObjectNode* node) override;
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
    // A re-sent port configuration compiles (or finds) the component anew.
    void portConfigurationSent() override;
    // Port layouts are sent only while the atom has an instance.
    bool usesProcessors() override;
    void setReadyForEngine(bool value) override;

    // Compiles when ready and live (see the source for the steps).
    void tryCompile();
    ZinthCompiler::SearchResult compileNow();
    void handleSearchResult(const ZinthCompiler::SearchResult& result);
    // Makes a fresh instance of `prototype` (none for null) and delivers it.
    void sendInterfaceToNode(zinth::ComponentInterface* prototype);
    void updateCompileStatus(int32_t delta);

    zinth::ComponentInterface* getCurrentInstance() const noexcept { return currentInstance.get(); }
    // The processing rate of the atom's oversampling over the engine's rate.
    double getOversamplingFactor() const;

    // Compiles queued or running in the process.
    static std::atomic<int32_t>& compileCounter();

private:
    bool isLive(bool needsReady) const;

    bool sending = false;
    base::core::SmartPtr<zinth::ComponentInterface> currentInstance;
    // The line that last refused a component compiled for other settings.
    base::core::String refusedLine;
};

} // namespace tmo::common_atoms
