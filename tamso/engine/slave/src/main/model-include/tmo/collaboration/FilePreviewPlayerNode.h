#pragma once

// FilePreviewPlayerNode: plays one user's file previews (a child of that
// user's settings node). It holds the preview's track-group node and its
// transport node as parts. In the document's parallel pass a shown player
// whose group has a main track first advances the preview transport, then
// hands in the group's tasks with the preview's context (or the incoming one
// when the preview follows the document's transport); a hidden player
// neither advances nor runs.
//
// Built on the "Object Manager" thread by the player's `instantiateNode`;
// messages, activation and processing on the audio thread.

#include "tmo/component/ComponentNode.h"

namespace tmo::core {

class PreviewTrackGroupNode;
class PreviewTransportNode;
class TamsoDocumentNode;

class FilePreviewPlayerNode : public ComponentNodeWithChildren {
public:
    static constexpr uint32_t IS_SHOWN_MESSAGE = 0;

    explicit FilePreviewPlayerNode(EngineObject* player);
    // Deletes the transport node (with its transport), then the group's node.
    ~FilePreviewPlayerNode() override;

    // Model thread, while building: the nodes of the player's group and
    // transport (made when missing) become its parts.
    void holdPartsOf(EngineObject* trackGroup, EngineObject* transport);

    // Message 0 (bool) sets isShown; every message then goes to the component's handling.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    // The group's node (with its tracks) and the transport node follow.
    void activate() override;
    void deactivate() override;
    void forgetPart(EngineObjectNode* part) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // The component's settings node, then the group's track nodes (once).
    void refreshSettingsNode() override;
    void collectTasks(const engine::Context* argument, std::vector<ComponentTask>& tasks) override;

    // The document node, for the preview track group.
    void setDocumentNode(TamsoDocumentNode* node);
    TamsoDocumentNode* getDocumentNode() const noexcept { return documentNode; }
    PreviewTrackGroupNode* getTrackGroupNode() const noexcept { return trackGroupNode; }
    PreviewTransportNode* getTransportNode() const noexcept { return transportNode; }

    bool isShown = false;

protected:
    // The parts are held directly; the node takes no children.
    void doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override {}
    void doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override {}
    void doClearChildNodes(uint32_t kind) override {}

private:
    // Called directly rather than through the parallel pass: the transport,
    // then the group, whatever isShown says.
    void process(const engine::Context* context);
    // The context the group plays with.
    const engine::Context* groupContext(const engine::Context* incoming) const noexcept;

    PreviewTrackGroupNode* trackGroupNode = nullptr;
    PreviewTransportNode* transportNode = nullptr;
    TamsoDocumentNode* documentNode = nullptr;
};

} // namespace tmo::core
