/*
 * Brings a zinth component instance from the atom to the node that runs it. The instance comes
 * either straight from the atom in build() or inside an INTERFACE_MESSAGE. Both ways go through
 * setComponentInterface, which compares it with the running engine's rate and block size and then
 * has the process function chosen again. A pointer that came by message is sent back to the atom
 * whether or not the instance was accepted.
 */
#include "tmo/math/ZinthAtomNode.h"

#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "tmo/device/RootGenericModuleNode.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/math/ZinthAtom.h"
#include "zinth/ComponentInterface.h"

namespace tmo::common_atoms {

void ZinthAtomNode::build()
{
    AbstractAtomNode::build();
    if (auto* atom = dynamic_cast<ZinthAtom*>(getEngineObject())) {
        setComponentInterface(atom->getCurrentInstance(), atom->getOversamplingFactor());
    }
}

bool ZinthAtomNode::setComponentInterface(zinth::ComponentInterface* instance, double factor)
{
    const zinth::ComponentInterface::Descriptor* descriptor = instance != nullptr ? instance->getDescriptor() : nullptr;
    if (descriptor == nullptr) {
        return false;
    }
    engine::Engine* running = engine::Engine::instance;
    if (running != nullptr && running->_context != nullptr) {
        // The rate is rounded to a whole number before the compare, so 44099.9999 counts as 44100.
        // With a factor of 2 and a block of 64, the descriptor must state 88200 and 128.
        const double rate = double(std::lround(running->_context->sampleRate));
        const double block = double(running->_internalBlockSize);
        // The atom refuses these before it sends them; one that arrives
        // after a change of the engine's settings is not run either.
        if (rate * factor != double(descriptor->sampleRate) || block * factor != double(descriptor->blockSize)) {
            return false;
        }
    }
    hasMonoState = descriptor->monoSize != 0;
    // Any other parent, or none at all, means only this node has to choose its function again.
    if (auto* root = dynamic_cast<core::RootGenericModuleNode*>(parent)) {
        root->voiceLayoutChanged();
    } else {
        updateProcessFunc();
    }
    return true;
}

engine::ProcessableAndProcessFunc ZinthAtomNode::chooseProcessFunc(engine::ProcessableOptions* options)
{
    // A negative value leaves the flag as it is; zero clears multipleChannels and a positive value
    // sets it. This is settled before the base class chooses.
    const int8_t follows = followsVoiceMask.load(std::memory_order_relaxed);
    if (follows >= 0) {
        flags = uint8_t(follows != 0 ? (flags | multipleChannels) : (flags & ~multipleChannels));
    }
    return AbstractAtomNode::chooseProcessFunc(options);
}

void ZinthAtomNode::handBack(zinth::ComponentInterface* instance)
{
    auto* arguments = new engine::ArgumentsToObject();
    arguments->addPointer(instance);
    // Inside a batch the arguments go along with the message and are not deleted here.
    core::NodeManager* manager = core::NodeManager::applyingOnThisThread();
    if (manager == nullptr) {
        // Not applying a batch: the model thread (or a test) releases it at once.
        getEngineObject()->handleNodeMessage(ZinthAtom::RETURNED_INTERFACE_MESSAGE, arguments);
        delete arguments;
        return;
    }
    manager->sendMessageToComponent(getEngineObject(), ZinthAtom::RETURNED_INTERFACE_MESSAGE, arguments);
}

void ZinthAtomNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId != ZinthAtom::INTERFACE_MESSAGE) {
        AbstractAtomNode::processMessage(messageId, arguments);
        return;
    }
    // Argument 0 is the instance and argument 1 the oversampling factor; both are needed.
    if (arguments == nullptr || arguments->count < 2) {
        return;
    }
    auto* instance = static_cast<zinth::ComponentInterface*>(arguments->getPointer(0));
    setComponentInterface(instance, arguments->getDouble(1));
    if (instance != nullptr) {
        // The reference the record carried goes back to the atom.
        handBack(instance);
    }
}

} // namespace tmo::common_atoms
