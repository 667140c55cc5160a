/*
 * Passes modulation signals on to their readers and keeps the links between a source and the
 * mappings that use it. The processor hands out whatever outport is connected to its input, while
 * the node averages the active voices into one mix buffer. Links run both ways: the node lists its
 * mappings and each listed mapping points back at it. A third list holds mappings that were taken
 * off the main list but still point here, so that the destructor can reach them too.
 */
#include "tmo/control/ModulationSourceAtomNode.h"

#include <algorithm>

#include "engine/core/Context.h"
#include "engine/port/Inport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/control/DeviceModulationMappingNode.h"

namespace tmo::core {

engine::Outport* ModulationSourceAtomProcessor::getOutport(engine::uint index)
{
    if (index != 0) {
        return nullptr;
    }
    // The connected outport is returned as it is, without copying. With nothing connected, a zero
    // outport stands in, so port 0 still has something to read.
    return source != nullptr ? source : engine::AudioOutport::getZeroOutport(1);
}

void ModulationSourceAtomProcessor::inportConnected(engine::uint index)
{
    if (index == 0) {
        engine::Inport* inport = getInport(0);
        source = inport != nullptr ? const_cast<engine::Outport*>(inport->outport) : nullptr;
    }
}

void ModulationSourceAtomProcessor::inportDisconnected(engine::uint index)
{
    if (index == 0) {
        source = nullptr;
    }
}

ModulationSourceAtomNode::ModulationSourceAtomNode(EngineObject* atom)
    : AbstractAtomNode(atom), voiceMix(VOICE_MIX_FRAMES, 1)
{
}

ModulationSourceAtomNode::~ModulationSourceAtomNode()
{
    // The mappings outlive this node only as their engine objects' nodes: unlink them.
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        // A mapping may have moved to another source in the meantime, so only links that still
        // lead here are cut.
        if (mappings.get(i)->sourceNode == this) {
            mappings.get(i)->sourceNode = nullptr;
        }
    }
    for (std::size_t i = 0; i < auxiliaryMappings.size(); ++i) {
        if (auxiliaryMappings.get(i)->auxiliarySourceNode == this) {
            auxiliaryMappings.get(i)->auxiliarySourceNode = nullptr;
        }
    }
    for (std::size_t i = 0; i < unlistedMappings.size(); ++i) {
        if (unlistedMappings.get(i)->sourceNode == this) {
            unlistedMappings.get(i)->sourceNode = nullptr;
        }
    }
}

// Takes the mapping off all three lists, as it can be a main and an auxiliary mapping at once. The
// mapping's own back pointers are left alone.
void ModulationSourceAtomNode::forgetMapping(DeviceModulationMappingNode* mapping) noexcept
{
    mappings.remove(mapping, 0);
    auxiliaryMappings.remove(mapping, 0);
    unlistedMappings.remove(mapping, 0);
}

engine::Outport* ModulationSourceAtomNode::getOutport(engine::uint port)
{
    // With per-voice outputs the port number is ignored and the shared mix is returned; its
    // content is as fresh as the last updateVoiceMix().
    if (hasPerVoiceOutputs()) {
        return &voiceMix;
    }
    return AbstractAtomNode::getOutport(port);
}

void ModulationSourceAtomNode::updateVoiceMix(const engine::Context* context)
{
    const auto counter = int64_t(context->processedFrames);
    // The frame counter serves as a stamp, so further calls within the same block reuse the
    // finished mix.
    if (counter == mixedFor) {
        return;
    }
    mixedFor = counter;
    engine::AudioBuffer& mix = *voiceMix.getBuffer();
    // Silencing first means that the early return, or a block without active voices, leaves
    // silence and not the previous mix.
    mix.setSilent();
    const std::vector<uint8_t>* active = getVoiceMask();
    if (active == nullptr || processors.empty()) {
        return;
    }
    const uint32_t frames = std::min(context->chunkLength, mix.capacity);
    uint32_t taken = 0;
    const std::size_t voices = std::min(processors.size(), active->size());
    for (std::size_t voice = 0; voice < voices; ++voice) {
        if ((*active)[voice] == 0) {
            continue;
        }
        engine::Outport* outport = processors[voice]->getOutport(0);
        const engine::AudioBuffer* buffer =
            outport != nullptr ? static_cast<engine::AudioOutport*>(outport)->resolveAudio() : nullptr;
        // Voices with a different channel count are left out and do not count towards the average.
        if (buffer == nullptr || buffer->channels != mix.channels) {
            continue;
        }
        if (taken == 0) {
            mix.copyFrom(*buffer, frames);
        } else {
            mix.add(*buffer, frames);
        }
        ++taken;
    }
    if (taken > 1) {
        // Scales the sum to an average: voices at 0.9, 0.6 and 0.3 add up to 1.8 and come out as
        // 0.6.
        mix.multiply(1.0f / float(taken), frames);
    }
}

void ModulationSourceAtomNode::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    auto* mapping = dynamic_cast<DeviceModulationMappingNode*>(child);
    if (mapping == nullptr) {
        return;
    }
    if (kind == MAPPING_KIND) {
        // The previous source may still hold this mapping as unlisted; that entry has to go before
        // the back pointer changes.
        if (mapping->sourceNode != nullptr) {
            mapping->sourceNode->unlistedMappings.remove(mapping, 0);
        }
        mappings.insert(mapping, index);
        mapping->sourceNode = this;
    } else if (kind == AUXILIARY_MAPPING_KIND) {
        auxiliaryMappings.insert(mapping, index);
        mapping->auxiliarySourceNode = this;
    }
}

void ModulationSourceAtomNode::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    auto* mapping = dynamic_cast<DeviceModulationMappingNode*>(child);
    if (kind == MAPPING_KIND) {
        // The mapping keeps reading this source until it gets another.
        if (mappings.remove(child, index) && mapping != nullptr && mapping->sourceNode == this) {
            // Kept here so that the destructor can still clear the mapping's pointer to this node.
            unlistedMappings.insert(mapping, unlistedMappings.size());
        }
    } else if (kind == AUXILIARY_MAPPING_KIND) {
        // Unlike the main link, the auxiliary link is cut at once.
        if (mapping != nullptr && mapping->auxiliarySourceNode == this) {
            mapping->auxiliarySourceNode = nullptr;
        }
        auxiliaryMappings.remove(child, index);
    }
}

void ModulationSourceAtomNode::clearChildNodes(uint32_t kind)
{
    if (kind == MAPPING_KIND) {
        for (std::size_t i = 0; i < mappings.size(); ++i) {
            if (mappings.get(i)->sourceNode == this) {
                // Has the same effect as removing the mappings one by one, and must happen before
                // the list is emptied.
                unlistedMappings.insert(mappings.get(i), unlistedMappings.size());
            }
        }
        mappings.clear();
    } else if (kind == AUXILIARY_MAPPING_KIND) {
        for (std::size_t i = 0; i < auxiliaryMappings.size(); ++i) {
            if (auxiliaryMappings.get(i)->auxiliarySourceNode == this) {
                auxiliaryMappings.get(i)->auxiliarySourceNode = nullptr;
            }
        }
        auxiliaryMappings.clear();
    }
}

} // namespace tmo::core
