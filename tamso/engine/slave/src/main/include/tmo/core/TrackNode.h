#pragma once

// TrackNode: the node of one track, as far as the document and its track
// groups use it: attachment to the document node, activation, the active
// flags, the document-wide clear, the recorder pass and the master track's
// early pass. Its device chain, mixer and recorder are the track's own and
// process nothing yet. Built on the "Object Manager" thread; run on the
// audio thread.

#include "tmo/core/TrackOrTrackGroupNode.h"

namespace tmo::core {

class TrackRecorderNode;

class TrackNode : public TrackOrTrackGroupNode {
public:
    using TrackOrTrackGroupNode::TrackOrTrackGroupNode;

    void setDocumentNode(TamsoDocumentNode* node) override;
    void processRecorders(const engine::Context* context) override {}
    // The master track's early process functions, before the chunk's inputs.
    void runPrePass(const engine::Context* context) {}
    // The track's output (its mixer's outport 2); none yet.
    engine::Outport* getOutport(engine::uint port) override { return nullptr; }
    // Nothing to process until the track has a device chain and a mixer, so
    // the group's container wakes no worker for it.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override { return {}; }

    TamsoDocumentNode* getDocumentNode() const noexcept { return documentNode; }
    // The recorder whose list takes the value-atom nodes' automation value
    // changes; none until the track records.
    TrackRecorderNode* getRecorderNode() const noexcept { return recorderNode; }
    void setRecorderNode(TrackRecorderNode* node) noexcept { recorderNode = node; }

protected:
    void doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override {}
    void doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override {}
    void doClearChildNodes(uint32_t kind) override {}

private:
    TamsoDocumentNode* documentNode = nullptr;
    TrackRecorderNode* recorderNode = nullptr;
};

} // namespace tmo::core
