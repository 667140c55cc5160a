#pragma once

// PreviewTransportNode: the clock of one file preview. It holds the
// TransportNode of its preview transport as a part (that node sends nothing
// back to its model object) and, while the preview keeps time of its own,
// advances it each chunk and publishes the result in a context of its own,
// with the eight oversampled contexts derived from it as the project's root
// derives them. With "use_document_transport" set it does nothing: the
// preview then plays with the context of whoever processes it.
//
// Built on the "Object Manager" thread by the preview transport's
// `instantiateNode`; messages, activation and processing on the audio thread.

#include "engine/core/Context.h"
#include "tmo/component/ComponentNode.h"

namespace tmo::core {

class TransportNode;

class PreviewTransportNode : public ComponentNode {
public:
    static constexpr uint32_t USE_DOCUMENT_TRANSPORT_MESSAGE = 0;

    explicit PreviewTransportNode(EngineObject* previewTransport);
    // Deletes the transport node it holds.
    ~PreviewTransportNode() override;

    // Model thread, while building: holds the node of `transport` (made when
    // missing) as its part, marked as a preview's.
    void holdTransportOf(EngineObject* transport);

    // Message 0 (bool) sets useDocumentTransport; every other message is ignored.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    void forgetPart(EngineObjectNode* part) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread: one chunk of the preview's own time, from `context`.
    void process(const engine::Context* context);

    TransportNode* getTransportNode() const noexcept { return transportNode; }
    const engine::Context& getContext() const noexcept { return context; }

    bool useDocumentTransport = false;

private:
    TransportNode* transportNode = nullptr;
    engine::Context context;
    engine::Context oversampledContexts[8];
};

} // namespace tmo::core
