#include "tmo/routing/DestinationIoBusNode.h"

#include <algorithm>

#include "engine/core/Arguments.h"
#include "engine/core/PrefetchPlan.h"
#include "tmo/core/DestinationIoBus.h"
#include "tmo/core/SourceIoBus.h"

namespace tmo::core {

DestinationIoBusNode::DestinationIoBusNode(EngineObject* destination) : EngineObjectNode(destination)
{
    sources.reserve(SOURCE_RESERVE);
}

void DestinationIoBusNode::listModelSources()
{
    auto* model = dynamic_cast<DestinationIoBus*>(getEngineObject());
    if (model == nullptr) {
        return;
    }
    for (uint64_t i = 0; i < model->getSourcesCount(); ++i) {
        if (SourceIoBus* source = model->getSourcesAt(i)) {
            EngineObjectNode* node = source->getNode() != nullptr ? source->getNode() : source->createNode<EngineObjectNode>();
            if (acceptsSource(node)) {
                sources.push_back(node);
            }
        }
    }
}

void DestinationIoBusNode::addToPrefetchPlan(engine::PrefetchPlan& plan) const noexcept
{
    plan.add(this);
    plan.add(&sources);
    plan.add(sources.data());
    for (EngineObjectNode* source : sources) {
        plan.add(source);
        plan.addOutport(source->getOutport(0));
    }
}

void DestinationIoBusNode::build()
{
    for (uint32_t i = 0; i < sources.size(); ++i) {
        connectSource(i);
    }
}

void DestinationIoBusNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    switch (messageId) {
    case INSERT_SOURCE_MESSAGE: {
        if (arguments == nullptr || arguments->count < 2) {
            return;
        }
        auto* node = static_cast<EngineObjectNode*>(arguments->getPointer(1));
        if (!acceptsSource(node)) {
            return;
        }
        // An index past the end appends.
        const std::size_t index = std::min<std::size_t>(std::size_t(std::max(arguments->getInt(0), 0)), sources.size());
        sources.insert(sources.begin() + std::ptrdiff_t(index), node);
        connectSource(uint32_t(index));
        break;
    }
    case REMOVE_SOURCE_MESSAGE: {
        if (arguments == nullptr || arguments->count < 2) {
            return;
        }
        auto* node = static_cast<EngineObjectNode*>(arguments->getPointer(1));
        std::size_t index = std::size_t(arguments->getInt(0));
        // The entry at the index is the node the model removed; should the
        // two disagree, the node decides, so no other source is dropped.
        if (arguments->getInt(0) < 0 || index >= sources.size() || (node != nullptr && sources[index] != node)) {
            const auto found = std::find(sources.begin(), sources.end(), node);
            if (node == nullptr || found == sources.end()) {
                return;
            }
            index = std::size_t(found - sources.begin());
        }
        disconnectSource(uint32_t(index));
        sources.erase(sources.begin() + std::ptrdiff_t(index));
        break;
    }
    case CLEAR_SOURCES_MESSAGE:
        for (uint32_t i = 0; i < sources.size(); ++i) {
            disconnectSource(i);
        }
        sources.clear();
        break;
    default:
        break;
    }
}

void DestinationIoBusNode::connectSource(uint32_t index)
{
    if (index >= sources.size()) {
        return;
    }
    sources[index]->updateProcessFunc();
    if (sources.size() == 1) {
        forwardToParent();
    }
}

} // namespace tmo::core
