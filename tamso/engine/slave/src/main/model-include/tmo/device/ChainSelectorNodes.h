#pragma once

// The nodes of chain selectors: ChainSelectorNode keeps the selection
// (ChainSelection), the index parameter's node and the reports to the
// model; its three kinds decide what the chains receive:
//  - EffectSelectorNode: the audio input goes through the selected chain; a
//    change of selection is a raised-cosine crossfade of 5 ms (each chain's
//    input is the selector's input times its own gain);
//  - InstrumentSelectorNode: each note goes to one chain and every later
//    event of the note follows it there; the sustain pedal reaches every
//    running chain, and a chain started later starts with the pedal as it is;
//  - NoteEffectSelectorNode: every chain runs, each new note goes to the
//    selected chain; notes of one key in one frame are spread over
//    successive frames first; the chains' note outputs are merged.
// NoteEffectLayerNode runs every chain of note effects on the same notes and
// merges their outputs, dropping a note-off that follows a note-on of the
// same key in the same frame.
//
//   inports: 0 audio, 1 notes    outports: 0 audio, 1 notes (note effects)
//
// Threads: built on the "Object Manager" thread; messages, child edits and
// the block on the audio thread, one chain after another. The block
// allocates nothing but growing event buffers.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/event/NoteTracker.h"
#include "tmo/device/ChainSelection.h"
#include "tmo/device/NestedDeviceChainContainerNode.h"

namespace tmo::core {

class ChainSelectorNode : public MultiNestedDeviceChainContainerNode, public ChainSelection::Host {
public:
    // `indexNode` is the index parameter's node (outport 0: int events, the
    // value in force first), held as a part; `seed` seeds the generator.
    ChainSelectorNode(EngineObject* selector, bool handlePdcSeparately, Traits traits,
                      const ChainSelection::Settings& settings, uint32_t seed, ComponentNode* indexNode);
    ~ChainSelectorNode() override;

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    // Runs the index parameter only; the kinds choose their own.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void refreshSettingsNode() override;
    void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void clearChildNodes(uint32_t kind) override;
    void forgetPart(EngineObjectNode* part) override;

    // ChainSelection::Host.
    std::size_t getChainCount() const override { return chains.size(); }
    bool chainHoldsNotes(std::size_t chain) const override { return chains.get(chain)->holdsNotes(); }
    // Sends the report to the selector's model object.
    void reportSelection(uint32_t reportId, const int32_t* value) override;

    ChainSelection& getSelection() noexcept { return selection; }
    ComponentNode* getIndexNode() const noexcept { return indexNode; }

    void processIndexOnly(const engine::Context* context);

protected:
    // The index parameter's events of this block (null: none).
    const engine::EventBufferBase* runIndexNode(const engine::Context* context);
    // The notes inport's events (null or empty: none).
    const engine::EventBufferBase* incomingNotes() const noexcept;
    // After a removal or a clear the kinds choose again and wake.
    void rechooseAwake();

    ChainSelection selection;
    ComponentNode* indexNode;
};

class EffectSelectorNode : public ChainSelectorNode {
public:
    EffectSelectorNode(EngineObject* selector, bool handlePdcSeparately, const ChainSelection::Settings& settings,
                       uint32_t seed, ComponentNode* indexNode, double sampleRate);
    ~EffectSelectorNode() override;

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void activate() override;
    void deactivate() override;

    void process(const engine::Context* context);

    const std::vector<float>& getFadeTable() const noexcept { return fadeTable; }
    const std::vector<int32_t>& getActiveList() const noexcept { return activeList; }

protected:
    void onChainAdded(std::size_t index) override;
    void onChainRemoved(std::size_t index) override;
    void onChainsCleared() override;

private:
    struct Fade {
        int32_t fadeInStart = -1;
        int32_t fadeOutStart = -1;
        int32_t position = 0;
        std::unique_ptr<engine::AudioOutport> gain;
    };

    void ensureChainRunning(int32_t chain);
    // Fills the chain's gain for the block; false when it is fully faded out.
    bool shapeGain(std::size_t chain, uint32_t frames);
    float rising(Fade& fade) noexcept;
    float falling(Fade& fade) noexcept;

    std::vector<float> fadeTable;
    std::vector<Fade> fades;
    std::vector<int32_t> activeList;
};

class InstrumentSelectorNode : public ChainSelectorNode {
public:
    InstrumentSelectorNode(EngineObject* selector, bool handlePdcSeparately, const ChainSelection::Settings& settings,
                           uint32_t seed, ComponentNode* indexNode);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void activate() override;
    void deactivate() override;

    void process(const engine::Context* context);

    const std::vector<int32_t>& getActiveList() const noexcept { return activeList; }
    const engine::NoteTracker& getNoteRecord(std::size_t chain) const noexcept { return records[chain]; }

protected:
    void onChainAdded(std::size_t index) override;
    void onChainRemoved(std::size_t index) override;
    void onChainsCleared() override;

private:
    void activateChain(engine::time_fx1616 time, int32_t chain);
    void route(const engine::NoteEvent& event);

    std::vector<int32_t> activeList;
    std::vector<engine::NoteTracker> records;
    uint32_t pedalMask = 0;
};

} // namespace tmo::core
