/*
 * Turns the compiler cache file named by the atom into a component instance on the engine node.
 * Attaching, a new node, the ready flag or a re-sent port configuration leads to compileNow(),
 * which withdraws the present component, reads the cache entry and asks the process-wide compiler
 * for it. handleSearchResult() then waits for a task if there is one, and sendInterfaceToNode()
 * checks rate and block size, makes an instance and sends it. Instances travel as raw pointers
 * with a counted reference, which the node gives back by message.
 */
#include "tmo/math/ZinthAtom.h"

#include <cmath>
#include <cstring>

#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "engine/core/ProcessorCreator.h"
#include "modrix/client/Client.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinarySerializationFormat.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/ObjectManager.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/Relationship.h"
#include "tmo/core/Oversampling.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/engine/DspCompiles.h"
#include "tmo/math/ZinthAtomNode.h"
#include "tmo/math/ZinthAtomProcessor.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"
#include "tmo/startup/EngineProcess.h"
#include "zinth/ComponentInterface.h"
#include "zinth_cache/ZinthCompilerCacheEntry.h"

namespace tmo::common_atoms {

namespace {

// Neither the factory nor the compiler has to be installed, and the compiler is made on first
// demand, so callers of getZinthCompiler() must expect null.
ZinthCompilerFactory compilerFactory = nullptr;
ZinthCompiler* compiler = nullptr;

modrix::core::ModelObject* topmost(const modrix::core::ModelObject* object)
{
    auto* top = const_cast<modrix::core::ModelObject*>(object);
    while (modrix::core::ModelObject* parent = top->getParent()) {
        top = parent;
    }
    return top;
}

void printError(const base::core::String& line)
{
    base::core::System::err()->println(line);
}

// The engine's rate rounded, and its block size; 0 without an engine.
uint32_t engineRate()
{
    engine::Engine* running = engine::Engine::instance;
    return running != nullptr && running->_context != nullptr ? uint32_t(std::lround(running->_context->sampleRate))
                                                               : 0;
}

uint32_t engineBlock()
{
    engine::Engine* running = engine::Engine::instance;
    return running != nullptr ? running->_internalBlockSize : 0;
}

} // namespace

// ---- the compiler seam ----

void setZinthCompilerFactory(ZinthCompilerFactory factory)
{
    compilerFactory = factory;
}

void setZinthCompiler(ZinthCompiler* installed)
{
    compiler = installed;
}

// A compiler set with setZinthCompiler() is preferred; setting null makes the next call ask the
// factory again.
ZinthCompiler* getZinthCompiler()
{
    if (compiler == nullptr && compilerFactory != nullptr) {
        compiler = compilerFactory();
    }
    return compiler;
}

// ---- the atom ----

std::atomic<int32_t>& ZinthAtom::compileCounter()
{
    return core::dspCompilesPending;
}

ZinthAtom::~ZinthAtom() = default;

// True when the atom has an owner, a node and a client and, if asked, the ready flag. These come
// about through separate calls, so attachedUnder(), onNodeCreated() and setReadyForEngine() each
// try again, and whichever completes the set starts the compile.
bool ZinthAtom::isLive(bool needsReady) const
{
    if (needsReady && !getReadyForEngine()) {
        return false;
    }
    const modrix::core::Relationship* link = getParentLink();
    if (link == nullptr || link->getOwner() == nullptr || getNode() == nullptr) {
        return false;
    }
    return modrix::client::Client::findClient(const_cast<ZinthAtom*>(this)) != nullptr;
}

void ZinthAtom::attachedUnder(modrix::core::ModelObject& ancestor)
{
    ZinthAtomBase::attachedUnder(ancestor);
    tryCompile();
}

core::EngineObjectNode* ZinthAtom::instantiateNode()
{
    return new ZinthAtomNode(this);
}

void ZinthAtom::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    if (messageId == RETURNED_INTERFACE_MESSAGE) {
        // The node's reference to an instance it no longer uses ends here.
        if (arguments != nullptr && arguments->count > 0) {
            // Matches the incrementRefCount() in sendInterfaceToNode(); without it each replaced
            // instance would stay alive.
            if (auto* returned = static_cast<zinth::ComponentInterface*>(arguments->getPointer(0))) {
                returned->decrementRefCount();
            }
        }
        return;
    }
    ZinthAtomBase::handleNodeMessage(messageId, arguments);
}

void ZinthAtom::onNodeCreated(core::EngineObjectNode* node)
{
    ZinthAtomBase::onNodeCreated(node);
    tryCompile();
}

engine::ProcessorCreatorSingletonBase* ZinthAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<ZinthAtomProcessor>::getInstance();
}

void ZinthAtom::portConfigurationSent()
{
    // sendInterfaceToNode() sends a port configuration itself, and compileNow() calls it first
    // thing. Without this flag a configuration sent there would start the next round, without end.
    if (sending) {
        return;
    }
    handleSearchResult(compileNow());
}

bool ZinthAtom::usesProcessors()
{
    return currentInstance.get() != nullptr;
}

void ZinthAtom::setReadyForEngine(bool value)
{
    ZinthAtomBase::setReadyForEngine(value);
    tryCompile();
}

void ZinthAtom::tryCompile()
{
    if (!isLive(true)) {
        return;
    }
    handleSearchResult(compileNow());
}

ZinthCompiler::SearchResult ZinthAtom::compileNow()
{
    // Withdrawn before anything can fail, so each early return below leaves the node without a
    // component instead of with an outdated one.
    sendInterfaceToNode(nullptr);
    if (!isLive(true)) {
        return {};
    }
    const base::core::String path = base::core::LocalFileSystem::fromNativePath(getCompilerCacheEntryPath());
    modrix::core::Model* model = core::engineModel.load();
    if (model == nullptr) {
        return {};
    }
    base::core::SmartPtr<modrix::core::ModelObject> object;
    try {
        base::core::SmartPtr<modrix::core::CompactBinarySerializationFormat> format(
            new modrix::core::CompactBinarySerializationFormat(model, modrix::core::ReadOptions::allProperties));
        object = model->getCoreModule()->getObjectClass()->readObjectFromFile(
            base::core::LocalFileSystem::getInstance(), path, format.get(), modrix::core::ReadOptions::allProperties);
    } catch (const base::core::Exception& exception) {
        // Unreadable, cut short, or not an object of this model: no component.
        printError(exception.getMessage());
        return {};
    }
    auto* entry = dynamic_cast<zinth_cache::ZinthCompilerCacheEntry*>(object.get());
    if (entry == nullptr) {
        return {};
    }
    // The search has three outcomes: a task to wait for, an interface that is ready at once, or
    // neither, which is reported as a failure. A missing compiler counts as neither.
    ZinthCompiler* jit = getZinthCompiler();
    ZinthCompiler::SearchResult result = jit != nullptr ? jit->search(entry) : ZinthCompiler::SearchResult{};
    if (result.task) {
        // A task is a compile this search started or joined, and it may
        // already have ended by now (on a busy machine a parse error takes
        // less than this thread's next time slice): it is reported all the
        // same.
        updateCompileStatus(1);
        // The closure may run after this call has returned: self keeps the atom alive until then,
        // and the copied result stays with it. The closure takes back the 1 just added to the
        // compile counter, so it must run exactly once.
        base::core::SmartPtr<ZinthAtom> self(this);
        auto finish = [self, result] {
            const bool ready = result.task->getState() == ZinthCompileTask::READY;
            // A fresh instance for the node; a failure was reported once already.
            if (ready) {
                self->handleSearchResult(result);
            }
            self->updateCompileStatus(-1);
            if (modrix::client::Client::findClient(self.get()) != nullptr) {
                self->finishedCompilingOnEngine(
                    ready, ready ? base::core::String() : base::core::String(result.task->getMessage()));
            }
        };
        // Both callers hand the returned result to handleSearchResult(), which waits for the task,
        // so a closure queued for the end of the event finds the final state.
        if (modrix::core::ObjectManager* manager = modrix::core::ObjectManager::findObjectManager(this)) {
            manager->runAtEndOfEvent(finish);
        } else {
            finish();
        }
        return result;
    }
    if (result.interface) {
        return result;
    }
    printError(base::core::String("Failed to compile zinth atom!"));
    return {};
}

void ZinthAtom::handleSearchResult(const ZinthCompiler::SearchResult& result)
{
    if (result.interface) {
        sendInterfaceToNode(result.interface.get());
        return;
    }
    if (!result.task) {
        return;
    }
    // Blocks this thread until the compile ends. The state is read only afterwards, and one other
    // than FAILED or READY sends nothing.
    result.task->waitUntilFinished();
    const int32_t state = result.task->getState();
    if (state == ZinthCompileTask::FAILED) {
        base::core::StringBuilder line;
        line.append("Failed to compile zinth atom [");
        line.append(base::core::String(result.task->getEntryName().c_str()));
        line.append("] : ");
        line.append(result.task->getMessage().c_str());
        printError(line.toString());
    } else if (state == ZinthCompileTask::READY) {
        sendInterfaceToNode(result.task->getInterface());
    }
}

// The ratio of the oversampled rate to the engine's own, such as 96000 / 48000 = 2.0. Without an
// engine, or when the rate calculation throws, it is 1.0; without a setting the one-fold
// oversampling is used.
double ZinthAtom::getOversamplingFactor() const
{
    const uint32_t rate = engineRate();
    if (rate == 0) {
        return 1.0;
    }
    core::Oversampling* setting = getOversampling();
    const engine::Oversampling* shared =
        setting != nullptr ? engine::getOversampling(uint32_t(setting->getNumber())) : nullptr;
    try {
        return double(engine::getOversampledSampleRate(rate, shared != nullptr ? shared : engine::getOversamplingOneX())) /
               double(rate);
    } catch (const std::runtime_error&) {
        return 1.0;
    }
}

void ZinthAtom::sendInterfaceToNode(zinth::ComponentInterface* prototype)
{
    // Dropped first, so that a null or refused prototype leaves no instance and usesProcessors()
    // already answers false when the configuration is sent below.
    currentInstance = nullptr;
    const double factor = getOversamplingFactor();
    if (prototype != nullptr) {
        const zinth::ComponentInterface::Descriptor* descriptor = prototype->getDescriptor();
        // The component must have been compiled for the oversampled figures: an engine at 48000 Hz
        // with blocks of 128 and a factor of 2 needs a descriptor of 96000 Hz and 256 frames. A
        // rate of 0, meaning no engine, skips this comparison, but a missing descriptor is refused
        // in any case.
        const uint32_t rate = engineRate();
        const uint32_t block = engineBlock();
        // An entry made for another rate or block size (the engine's settings
        // changed while it stayed ready) runs nowhere.
        if (descriptor == nullptr || (rate != 0 && (double(rate) * factor != double(descriptor->sampleRate) ||
                                                    double(block) * factor != double(descriptor->blockSize)))) {
            base::core::StringBuilder text;
            text << "Zinth component compiled for " << (descriptor != nullptr ? descriptor->sampleRate : 0) << " Hz / "
                 << (descriptor != nullptr ? descriptor->blockSize : 0) << " frames does not fit the engine's "
                 << uint64_t(rate) << " Hz / " << uint64_t(block) << " frames; it is not used";
            const base::core::String line = text.toString();
            // The completion of a compile and every re-send of the port
            // configuration hand the component over again: the user hears
            // of a refusal once, until the numbers change or one is accepted.
            if (!line.equals(refusedLine)) {
                printError(line);
                refusedLine = line;
            }
        } else {
            currentInstance = prototype->createInstance();
            refusedLine = base::core::String();
        }
    }
    // With no node or no client the instance is only held here, and nothing is sent.
    if (getNode() == nullptr || modrix::client::Client::findClient(this) == nullptr) {
        return;
    }
    sending = true;
    sendPortConfigurationToNode();
    auto* arguments = new engine::ArgumentsToNode();
    zinth::ComponentInterface* instance = currentInstance.get();
    if (instance != nullptr) {
        // The message carries a bare pointer, so the node gets a reference of its own:
        // currentInstance may be replaced while the node still uses the old instance. Without a
        // component a null pointer is sent, which takes the place of the earlier one.
        instance->incrementRefCount();
    }
    arguments->addPointer(instance);
    arguments->addDouble(factor);
    sendMessageToNode(INTERFACE_MESSAGE, arguments);
    publishIsEngineReady(instance != nullptr);
    sending = false;
}

void ZinthAtom::updateCompileStatus(int32_t delta)
{
    // fetch_add() returns the count before the change, so delta is added once more: from 2, a
    // delta of 1 gives 3. The counter is shared by the atoms of the process and changes even when
    // no document is found below.
    const int32_t count = compileCounter().fetch_add(delta) + delta;
    auto* document = dynamic_cast<core::TamsoDocument*>(topmost(this));
    if (document == nullptr) {
        return;
    }
    if (core::EngineSharedMemoryHelper* helper = document->getEngineSharedMemoryHelper()) {
        // The audio thread stores the same field with the engine's status.
        const core::SharedMemoryRecordWriter writer(helper->resolveRecord(), COMPILE_COUNTER_OFFSET + sizeof count);
        writer.store(COMPILE_COUNTER_OFFSET, count);
    }
    // Only the start is announced here; the closure in compileNow() reports the end, together with
    // the outcome.
    if (delta > 0) {
        if (modrix::client::Client* client = modrix::client::Client::findClient(this)) {
            startedCompilingOnEngine();
            // The user interface hears of it before this thread waits for the compile.
            client->flushRequests();
        }
    }
}

} // namespace tmo::common_atoms
