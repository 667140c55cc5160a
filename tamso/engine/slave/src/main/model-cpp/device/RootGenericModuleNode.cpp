/*
 * Runs a module's components block by block and rewires them between blocks. Changes to the child
 * list or the connections mark the wiring as dirty; the next process() connects the inports from
 * the components' settings, collects the runnable process functions in flatGraph and calls them in
 * order, with voices in parallel if the strategy says so. Constants and converters are taken from
 * reserves built beforehand, so wiring merely binds existing objects. After the records have run,
 * requested voice states are applied and the output is checked for silence, which moves the module
 * between AWAKE, FALLING_ASLEEP and ASLEEP.
 */
#include "tmo/device/RootGenericModuleNode.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

#include "base/core/Assertions.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "engine/core/OutportConverter.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/component/AtomNode.h"
#include "tmo/engine/BufferClearing.h"
#include "tmo/component/ComponentSettingsNode.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/component/Port.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/device/ProxyOutPortComponent.h"
#include "tmo/device/RootGenericModule.h"
#include "tmo/core/RootGenericModuleProcessingStrategy.h"

namespace tmo::core {

namespace {

// This is log2(10) / 20, so exp2(dB * DB_TO_LOG2) equals 10^(dB / 20): -20 dB gives 0.1.
constexpr double DB_TO_LOG2 = 0.16609640474436813;
// Inports of this type are skipped in the wiring and need no converter.
constexpr uint32_t IGNORED_INPORT_TYPE = 31;
constexpr uint32_t CONSTANT_AUDIO_FRAMES = 8;
constexpr engine::time_fx1616 CONSTANT_EVENT_TIME = engine::kCarriedOver;

bool isEventType(uint32_t type)
{
    return type >= 8 && type <= 29;
}

bool isCustomType(uint32_t type)
{
    return (type & uint32_t(engine::port_type::kCustomFlag)) != 0;
}

// Whether an outport of type `source` may feed an inport of type `target`
// as it is (at equal rates).
bool typesCompatible(uint32_t source, uint32_t target)
{
    if (source == target) {
        return true;
    }
    // Compatibility has a direction: what an inport accepts says nothing about the reverse. An
    // inport of type 8 takes every event type from 8 to 29.
    if (target == 8 && isEventType(source)) {
        return true;
    }
    if ((target == 9 && source == 14) || (target == 13 && source == 25)) {
        return true;
    }
    if ((isEventType(target) || isCustomType(target)) && isCustomType(source)) {
        return true;
    }
    return isCustomType(target) && isEventType(source);
}

double engineSampleRate()
{
    engine::Engine* engine = engine::Engine::instance;
    // Without an engine or context the rate is 0, which turns every timeout into 0 samples.
    return engine != nullptr && engine->_context != nullptr ? engine->_context->sampleRate : 0.0;
}

// Two rates that run at the same frequency at the engine's rate.
bool sameRate(const engine::Oversampling* a, const engine::Oversampling* b)
{
    if (a == b) {
        return true;
    }
    // Both null was settled above, so a null rate matches no other.
    if (a == nullptr || b == nullptr) {
        return false;
    }
    const auto rate = uint32_t(engineSampleRate());
    // Different objects can still describe one frequency, so the resulting rates are compared. A
    // rate that cannot be computed counts as different.
    try {
        return engine::getOversampledSampleRate(rate, a) == engine::getOversampledSampleRate(rate, b);
    } catch (const std::runtime_error&) {
        return false;
    }
}

// seconds × rate as samples; what lies outside int32 (or is no number) is clamped.
int32_t timeoutSamples(double seconds)
{
    const double samples = std::trunc(engineSampleRate() * seconds);
    // The negated test also catches NaN, for which every comparison is false. At 48000 Hz, 0.5
    // seconds give 24000 samples; zero and negative times give 0.
    if (!(samples > 0.0)) {
        return 0;
    }
    return samples >= 2147483647.0 ? 2147483647 : int32_t(samples);
}

float thresholdOf(double dB)
{
    return float(std::exp2(dB * DB_TO_LOG2));
}

int32_t truncatedInt(double value)
{
    // Only NaN differs from itself. It has to be caught here, since clamp would let it through to
    // a cast with undefined behaviour.
    if (!(value == value)) {
        return 0;
    }
    // Clamped while still a double, because a cast of a value out of range is undefined: 3e9
    // becomes 2147483647, and -2.7 becomes -2.
    return int32_t(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

template <class Proxy>
ComponentNode* proxyNode(Proxy* proxy)
{
    return proxy != nullptr ? dynamic_cast<ComponentNode*>(proxy->getNode()) : nullptr;
}

} // namespace

RootGenericModuleNode::RootGenericModuleNode(RootGenericModule* module)
    : GenericModuleNode(module), voiceStates(0, this)
{
    if (module != nullptr) {
        RootGenericModuleProcessingStrategy* value = module->getProcessingStrategy();
        strategy = value != nullptr ? value->getNumber() : STRAIGHT;
    }
    // The tasks are created once, so runParallelVoices finds them ready in the middle of a block.
    // They share one completion object.
    for (auto& task : voiceTasks) {
        task = std::make_unique<VoiceTask>(this, &completion);
    }
}

RootGenericModuleNode::~RootGenericModuleNode()
{
    // Waits for the helpers of each task before anything below is freed. The reserves are linked
    // by raw pointers and belong to this node, so they are deleted one by one.
    for (auto& task : voiceTasks) {
        task->waitForHelpers();
    }
    while (converterReserves != nullptr) {
        ConverterReserve* next = converterReserves->next;
        delete converterReserves;
        converterReserves = next;
    }
    while (constantReserves != nullptr) {
        ConstantReserve* next = constantReserves->next;
        delete constantReserves;
        constantReserves = next;
    }
}

template <class Function>
void RootGenericModuleNode::forEachConverter(Function function)
{
    for (ConverterReserve* reserve = converterReserves; reserve != nullptr; reserve = reserve->next) {
        for (ConverterReserve::Item& item : reserve->items) {
            // A null source marks an item as free in its reserve; only bound converters are
            // visited.
            if (item.source != nullptr) {
                function(item);
            }
        }
    }
}

template <class Function>
void RootGenericModuleNode::forEachConverterOf(const ComponentNode* component, Function function)
{
    forEachConverter([&](ConverterReserve::Item& item) {
        if (item.source == component) {
            function(item);
        }
    });
}

// Returns a component's converters to the reserves. Clearing the source is what makes an item
// free; left set, it would go on naming a component that is no longer listed.
void RootGenericModuleNode::releaseConverters(const ComponentNode* component)
{
    forEachConverterOf(component, [](ConverterReserve::Item& item) {
        if (item.converter->active) {
            item.converter->deactivate();
        }
        item.converter->bindSource(nullptr);
        item.source = nullptr;
        item.used = false;
    });
}

std::size_t RootGenericModuleNode::getConverterCount() const noexcept
{
    std::size_t count = 0;
    for (const ConverterReserve* reserve = converterReserves; reserve != nullptr; reserve = reserve->next) {
        for (const ConverterReserve::Item& item : reserve->items) {
            count += item.source != nullptr ? 1 : 0;
        }
    }
    return count;
}

bool RootGenericModuleNode::ConverterKind::operator<(const ConverterKind& other) const
{
    // Gives the order that lets kinds serve as map keys when reserves are counted. Rates are
    // ordered by pointer, so two rate objects of equal frequency make two kinds.
    return std::tie(sourceType, sourceRate, targetType, targetRate) <
           std::tie(other.sourceType, other.sourceRate, other.targetType, other.targetRate);
}

// Applies the same type and rate test as the direct path in resolveOutport, so the converters
// counted in advance match those the wiring will ask for.
bool RootGenericModuleNode::needsConverter(const ConverterKind& kind)
{
    if (kind.targetType == IGNORED_INPORT_TYPE) {
        return false;
    }
    return !typesCompatible(kind.sourceType, kind.targetType) ||
           !(kind.sourceRate == kind.targetRate || sameRate(kind.sourceRate, kind.targetRate));
}

RootGenericModuleNode::ConverterReserve*
RootGenericModuleNode::makeConverterReserve(const std::vector<ConverterKind>& kinds)
{
    auto reserve = std::make_unique<ConverterReserve>();
    const engine::ProcessorCreationArgument argument{1, 0};
    for (const ConverterKind& kind : kinds) {
        // Pairs of audio and event types are left out even though their types do not fit:
        // resolveOutport treats such a connection as an illegal state.
        if (!needsConverter(kind) || engine::OutportConverter::isAudioEventPair(kind.sourceType, kind.targetType)) {
            continue;
        }
        std::unique_ptr<engine::OutportConverter> converter;
        try {
            // Created without a source; resolveOutport binds one when a connection takes the
            // converter.
            converter.reset(engine::OutportConverter::create(nullptr, kind.sourceRate, kind.targetRate,
                                                             kind.sourceType, kind.targetType, &argument));
        } catch (const std::runtime_error&) {
            // Rates that do not convert: the connection stays unconnected.
            continue;
        }
        if (converter == nullptr) {
            continue;
        }
        ConverterReserve::Item item;
        item.converter = std::move(converter);
        item.kind = kind;
        reserve->items.push_back(std::move(item));
    }
    // No reserve at all is returned for an empty result, and addConverterReserve ignores null.
    if (reserve->items.empty()) {
        return nullptr;
    }
    return reserve.release();
}

void RootGenericModuleNode::addConverterReserve(ConverterReserve* reserve)
{
    if (reserve == nullptr) {
        return;
    }
    // Put in front of the list, which takes over ownership. Older reserves stay, as connections
    // may be using their items.
    reserve->next = converterReserves;
    converterReserves = reserve;
}

std::size_t RootGenericModuleNode::getConverterReserveSize() const noexcept
{
    std::size_t size = 0;
    for (const ConverterReserve* reserve = converterReserves; reserve != nullptr; reserve = reserve->next) {
        size += reserve->items.size();
    }
    return size;
}

engine::Outport* RootGenericModuleNode::getOutport(engine::uint port)
{
    if (port == 0) {
        // Outside readers get the address of a proxy that stays the same across rewiring, since
        // only its forward changes. Null says that the module has no such output.
        return audioOutputProxy != nullptr ? &audioOutProxy : nullptr;
    }
    if (port == 1) {
        return notesOutputProxy != nullptr ? &notesOutProxy : nullptr;
    }
    return nullptr;
}

void RootGenericModuleNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == 0) {
        outerAudio = outport;
        // The inner input proxy is wired to audioInProxy, so a new outer source only changes the
        // forward and needs no rewiring inside.
        audioInProxy.setForward(const_cast<engine::Outport*>(outport));
    } else if (port == 1) {
        outerNotes = outport;
        notesInProxy.setForward(const_cast<engine::Outport*>(outport));
    } else {
        BASE_ASSERT_MSG(false, "Not implemented");
    }
}

void RootGenericModuleNode::build()
{
    GenericModuleNode::build();
    auto* module = dynamic_cast<RootGenericModule*>(getEngineObject());
    if (module == nullptr) {
        return;
    }
    // The component nodes are created first, because proxyNode() below only looks up nodes that
    // exist already.
    for (uint64_t i = 0; i < module->getComponentsToExecuteCount(); ++i) {
        Component* component = module->getComponentsToExecuteAt(i);
        EngineObjectNode* node = component != nullptr ? component->createNode<EngineObjectNode>() : nullptr;
        if (node != nullptr) {
            addChildNode(COMPONENTS_TO_EXECUTE, node, std::size_t(i));
        }
    }
    sleepTimeout = timeoutSamples(module->getSleepLevelTimeout());
    sleepThreshold = thresholdOf(module->getSleepLevelThreshold());
    // A module without its two proxy in ports simply has no input.
    audioInputProxy = module->getProxyInPortsCount() > 0 ? proxyNode(module->getProxyInPortsAt(0)) : nullptr;
    notesInputProxy = module->getProxyInPortsCount() > 1 ? proxyNode(module->getProxyInPortsAt(1)) : nullptr;
    for (ComponentNode* proxy : {audioInputProxy, notesInputProxy}) {
        if (proxy != nullptr) {
            proxy->updateProcessFunc();
        }
    }
    ComponentNode* audio = nullptr;
    ComponentNode* notes = nullptr;
    for (uint64_t i = 0; i < module->getProxyOutPortsCount(); ++i) {
        ProxyOutPortComponent* proxy = module->getProxyOutPortsAt(i);
        Port* port = proxy != nullptr ? proxy->getPort() : nullptr;
        ComponentNode* node = proxyNode(proxy);
        if (port == nullptr || node == nullptr) {
            continue;
        }
        const engine::PortType type = port->getEnginePortType();
        // Each match overwrites the one before, so of several out ports with the same kind of
        // signal the last one that has a port and a node is used.
        if (type == 0 || type == 1) {
            audio = node;
        } else if (type == 12) {
            notes = node;
        }
    }
    setOutputProxies(audio, notes);
    // Until an outer source is connected, the components read stereo silence.
    audioInProxy.setForward(engine::AudioOutport::getZeroOutport(2));
    addConstantReserve(module->constantReserveForNewNode());
    addConverterReserve(module->converterReserveForNewNode());
    // Room is set aside now so that rebuildFlatGraph can refill both lists during a block without
    // allocating, as long as the records fit.
    flatGraph.reserve(FLAT_GRAPH_RESERVE);
    voiceMarks.reserve(FLAT_GRAPH_RESERVE);
}

void RootGenericModuleNode::setOutputProxies(ComponentNode* audio, ComponentNode* notes)
{
    audioOutputProxy = audio;
    notesOutputProxy = notes;
    for (ComponentNode* proxy : {audio, notes}) {
        if (proxy != nullptr) {
            proxy->updateProcessFunc();
        }
    }
    updateOutputProxies();
}

void RootGenericModuleNode::updateOutputProxies()
{
    // Looks up the outports anew and falls back to silence or an empty note stream where there is
    // no proxy or outport, so outside readers still find something to resolve.
    engine::Outport* audio = audioOutputProxy != nullptr ? audioOutputProxy->getOutport(0) : nullptr;
    audioOutProxy.setForward(audio != nullptr ? audio : engine::AudioOutport::getZeroOutport(2));
    engine::Outport* notes = notesOutputProxy != nullptr ? notesOutputProxy->getOutport(0) : nullptr;
    notesOutProxy.setForward(notes != nullptr ? notes : engine::EventOutport::getEmptyNoteOutport());
}

void RootGenericModuleNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    const bool hasArgument = arguments != nullptr && arguments->count > 0;
    switch (messageId) {
    case CONNECTIONS_CHANGED_MESSAGE:
        connectionsDirty = true;
        // The inputs are dropped at once and connected again by the next process(). wakeWhenIdle
        // makes sure that one follows even if the module was asleep.
        for (ComponentEntry& entry : entries) {
            entry.component->disconnectInputs();
        }
        wakeWhenIdle();
        break;
    case WAKE_UP_MESSAGE:
        forwardToParent();
        break;
    case SLEEP_THRESHOLD_MESSAGE:
        if (hasArgument) {
            sleepThreshold = thresholdOf(arguments->getDouble(0));
            // At or below this level the threshold counts as switched off, so a module that is
            // asleep has to be woken.
            if (sleepThreshold <= SLEEP_THRESHOLD_OFF) {
                forwardToParent();
            }
        }
        break;
    case SLEEP_TIMEOUT_MESSAGE:
        if (hasArgument) {
            // A countdown that is already running keeps its old length; the new timeout applies
            // from the next time silence sets in.
            sleepTimeout = timeoutSamples(arguments->getDouble(0));
        }
        break;
    case PROCESSING_STRATEGY_MESSAGE:
        if (hasArgument) {
            strategy = arguments->getInt(0);
        }
        break;
    case CONSTANT_RESERVE_MESSAGE:
        if (hasArgument) {
            addConstantReserve(static_cast<ConstantReserve*>(arguments->getPointer(0)));
        }
        break;
    case CONVERTER_RESERVE_MESSAGE:
        if (hasArgument) {
            addConverterReserve(static_cast<ConverterReserve*>(arguments->getPointer(0)));
        }
        break;
    case ComponentNode::CHANNEL_COUNT_MESSAGE:
        // A module's channel count is its voice count, which arrives as the
        // contents' own message; the component layer's count would forget
        // every voice.
        break;
    case ComponentNode::SETTINGS_NODE_MESSAGE:
        ComponentNode::processMessage(messageId, arguments);
        break;
    default:
        // An unknown id ends the program. A subclass therefore has to take its own messages before
        // passing the rest on, as DeviceContentsNode does.
        base::core::abortWithMessage(base::core::String("Illegal state: bad message id"), "RootGenericModule",
                                     int(__LINE__));
    }
}

void RootGenericModuleNode::activate()
{
    GenericModuleNode::activate();
    // All buffers are cleared before the first component is activated, so the next block does not
    // begin with content from before the pause.
    for (ComponentEntry& entry : entries) {
        if (auto* clearing = dynamic_cast<BufferClearing*>(entry.component)) {
            clearing->clearAllBuffers();
        }
    }
    for (ComponentEntry& entry : entries) {
        if (!entry.component->active) {
            entry.component->activate();
        }
    }
    forEachConverter([](ConverterReserve::Item& item) {
        if (!item.converter->active) {
            item.converter->activate();
        }
    });
    // Which components have something to run may change with activation, so the records are
    // collected again.
    flatGraphStale = true;
}

void RootGenericModuleNode::deactivate()
{
    GenericModuleNode::deactivate();
    for (uint32_t v = 0; v < voiceStates.voiceCount(); ++v) {
        // The components stop the voice at once, but only the requested state becomes FREE here.
        // The next process() sees that it differs from the current one and lets setVoiceState
        // bring the table and activeVoices into line.
        if (voiceStates.current[v] != VoiceStates::FREE) {
            for (ComponentEntry& entry : entries) {
                entry.component->deactivateVoice(v);
            }
            voiceStates.requested[v] = VoiceStates::FREE;
        }
    }
    for (ComponentEntry& entry : entries) {
        if (entry.component->active) {
            entry.component->deactivate();
        }
    }
    forEachConverter([](ConverterReserve::Item& item) {
        if (item.converter->active) {
            item.converter->deactivate();
        }
    });
    flatGraphStale = true;
}

void RootGenericModuleNode::activateVoice(engine::uint voice)
{
    for (ComponentEntry& entry : entries) {
        entry.component->activateVoice(voice);
    }
}

void RootGenericModuleNode::deactivateVoice(engine::uint voice)
{
    for (ComponentEntry& entry : entries) {
        entry.component->deactivateVoice(voice);
    }
}

void RootGenericModuleNode::clearAllBuffers()
{
    for (ComponentEntry& entry : entries) {
        if (auto* clearing = dynamic_cast<BufferClearing*>(entry.component)) {
            clearing->clearAllBuffers();
        }
    }
}

void RootGenericModuleNode::invalidateProcessFunc(engine::Processable*)
{
    flatGraphStale = true;
    // A module that ran nothing runs again to take the new record.
    if (processFunc.isEmpty() && awakeState != ASLEEP) {
        updateProcessFunc();
    }
}

engine::ProcessableAndProcessFunc RootGenericModuleNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    // An empty result takes the module out of its parent's processing. That needs support for
    // sleep, and either the ASLEEP state or an empty record with no rebuild pending: pending
    // wiring is done in process(), so it must still be called.
    if (supportsSleep() &&
        (awakeState == ASLEEP || (flatGraph.empty() && !connectionsDirty && !flatGraphStale))) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &RootGenericModuleNode::process);
}

void RootGenericModuleNode::refreshSettingsNode()
{
    GenericModuleNode::refreshSettingsNode();
    rebuildFlatGraph();
    // With the threshold off and a single voice, detectSleep never starts a countdown, so such a
    // module must not be left asleep.
    const bool cannotSleep = sleepThreshold <= SLEEP_THRESHOLD_OFF && voiceStates.voiceCount() == 1;
    if (cannotSleep || !supportsSleep()) {
        forwardToParent();
    }
}

void RootGenericModuleNode::forwardToParent()
{
    // FALLING_ASLEEP needs no action, because a module in that state is still running.
    if (awakeState == ASLEEP) {
        setAwakeState(AWAKE);
    }
    GenericModuleNode::forwardToParent();
}

void RootGenericModuleNode::updateChannelCount()
{
    auto* module = dynamic_cast<RootGenericModule*>(getEngineObject());
    setChannelCount(uint32_t(module != nullptr ? std::max(module->getVoiceCount(), 0) : 1));
}

void RootGenericModuleNode::setChannelCount(uint32_t count)
{
    // Counts above MAX_VOICES are cut to it, as the voice tables and the parallel tasks go no
    // further.
    count = std::min(count, VoiceStates::MAX_VOICES);
    channelCount = count;
    // Forgets the state of every voice. The object is assigned in place, so the pointers that the
    // components hold to it stay valid.
    voiceStates = VoiceStates(count, this);
    if (sleepThreshold <= SLEEP_THRESHOLD_OFF && count == 1) {
        forwardToParent();
    }
}

void RootGenericModuleNode::setInputActive(uint32_t port, bool value)
{
    // Port 0 is audio and port 1 is notes; other ports and repeated values change nothing.
    bool* flag = port == 0 ? &audioInputActive : port == 1 ? &notesInputActive : nullptr;
    if (flag == nullptr || *flag == value) {
        return;
    }
    *flag = value;
    // A signal at either input wakes the module at once. The opposite does not put it to sleep: an
    // input turning inactive merely allows detectSleep to start judging the output.
    if ((audioInputActive || notesInputActive) && awakeState != AWAKE) {
        const bool wasAsleep = awakeState == ASLEEP;
        awakeState = AWAKE;
        updateProcessFunc();
        if (wasAsleep && !active) {
            activate();
        }
    }
}

void RootGenericModuleNode::setAwakeState(AwakeState state)
{
    if (state == awakeState) {
        return;
    }
    const AwakeState previous = awakeState;
    // The state is stored first, because chooseProcessFunc reads it. Components are activated only
    // on leaving ASLEEP and deactivated only on entering it; moving between AWAKE and
    // FALLING_ASLEEP leaves them as they are.
    awakeState = state;
    updateProcessFunc();
    if (previous == ASLEEP && !active) {
        activate();
    } else if (state == ASLEEP && active) {
        deactivate();
    }
}

void RootGenericModuleNode::wakeWhenIdle()
{
    // The callers set connectionsDirty first, so only a module that is ASLEEP still ends up
    // without a process function here and is woken. One that is FALLING_ASLEEP keeps running and
    // keeps its countdown.
    updateProcessFunc();
    if (processFunc.isEmpty() && awakeState != AWAKE) {
        const bool wasAsleep = awakeState == ASLEEP;
        awakeState = AWAKE;
        updateProcessFunc();
        if (wasAsleep && !active) {
            activate();
        }
    }
}

void RootGenericModuleNode::componentsChanged()
{
    // Every inport is cut, not just those of the changed component, since any of them may read
    // from it.
    connectionsDirty = true;
    for (ComponentEntry& entry : entries) {
        entry.component->disconnectInputs();
    }
    wakeWhenIdle();
}

void RootGenericModuleNode::doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != COMPONENTS_TO_EXECUTE) {
        GenericModuleNode::doAddChildNode(kind, child, index);
        return;
    }
    auto* component = dynamic_cast<ComponentNode*>(child);
    if (component == nullptr) {
        return;
    }
    // An index past the end appends: with 3 entries, index 7 becomes 3.
    index = std::min(index, entries.size());
    entries.insert(entries.begin() + std::ptrdiff_t(index), ComponentEntry{component});
    // Gives the component access to the module's voice table; the pointer is taken back on
    // removal.
    component->voiceStates = &voiceStates;
    component->updateProcessFunc();
    component->setParent(this);
    component->updateProcessFunc();
    // The newcomer is brought to the module's own state, so an active module has no idle component
    // and an inactive one no running component.
    if (active && !component->active) {
        component->activate();
    } else if (!active && component->active) {
        component->deactivate();
    }
    componentsChanged();
}

void RootGenericModuleNode::doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != COMPONENTS_TO_EXECUTE) {
        GenericModuleNode::doRemoveChildNode(kind, child, index);
        return;
    }
    // Children that are no ComponentNode were not entered, so the caller's index may not fit this
    // list. The entry is searched by identity, and the index is used only if it holds the same
    // child.
    auto found = std::find_if(entries.begin(), entries.end(),
                              [child](const ComponentEntry& entry) { return entry.component == child; });
    if (index < entries.size() && entries[index].component == child) {
        found = entries.begin() + std::ptrdiff_t(index);
    }
    if (found == entries.end()) {
        return;
    }
    // Done before the entry goes, because the converter items refer to the component by pointer.
    releaseConverters(found->component);
    // Taken back only if it still points to this module's table; a pointer set by someone else is
    // left alone.
    if (found->component->voiceStates == &voiceStates) {
        found->component->voiceStates = nullptr;
    }
    entries.erase(found);
    componentsChanged();
}

void RootGenericModuleNode::doClearChildNodes(uint32_t kind)
{
    if (kind != COMPONENTS_TO_EXECUTE) {
        GenericModuleNode::doClearChildNodes(kind);
        return;
    }
    for (ComponentEntry& entry : entries) {
        releaseConverters(entry.component);
        if (entry.component->voiceStates == &voiceStates) {
            entry.component->voiceStates = nullptr;
        }
    }
    entries.clear();
    connectionsDirty = true;
    wakeWhenIdle();
}

RootGenericModuleNode::ComponentEntry* RootGenericModuleNode::entryOf(const EngineObjectNode* node)
{
    for (ComponentEntry& entry : entries) {
        if (entry.component == node) {
            return &entry;
        }
    }
    return nullptr;
}

RootGenericModuleNode::ComponentEntry* RootGenericModuleNode::sourceEntryOf(const EngineObjectNode* node)
{
    // A listed node is its own source. Otherwise a component that answers for the node as one of
    // its parts stands in for it, and null means the source is not in this module.
    if (ComponentEntry* listed = entryOf(node)) {
        return listed;
    }
    for (ComponentEntry& entry : entries) {
        if (entry.component->answersForPart(node)) {
            return &entry;
        }
    }
    return nullptr;
}

ComponentNode* RootGenericModuleNode::unlistedSourcePartOf(const ComponentEntry& entry)
{
    ComponentNode* part = entry.component->getSourcePart();
    // A part that is listed itself is run through its own entry, so it yields null here and is not
    // recorded twice.
    return part != nullptr && entryOf(part) == nullptr ? part : nullptr;
}

bool RootGenericModuleNode::hasConstantOutport(uint32_t type)
{
    return type <= 3 || type == 25 || type == 26 || type == 0x18001;
}

RootGenericModuleNode::ConstantReserve* RootGenericModuleNode::makeConstantReserve(const std::vector<uint32_t>& types)
{
    auto reserve = std::make_unique<ConstantReserve>();
    for (uint32_t type : types) {
        if (!hasConstantOutport(type)) {
            continue;
        }
        if (type <= 3) {
            // The second argument doubles with each type: 1, 2, 4 and 8 for types 0 to 3.
            auto outport = std::make_unique<engine::AudioOutport>(CONSTANT_AUDIO_FRAMES, 1u << type);
            outport->getBuffer()->flags |= engine::AudioBuffer::kConstantFlag;
            reserve->outports.push_back(std::move(outport));
        } else {
            reserve->outports.push_back(std::make_unique<engine::DiscreteParameterOutport>(engine::PortType(type), 2));
        }
        reserve->types.push_back(type);
    }
    if (reserve->outports.empty()) {
        return nullptr;
    }
    // outports, types and taken run in parallel, one slot per outport, and all slots start free.
    reserve->taken.assign(reserve->outports.size(), 0);
    return reserve.release();
}

void RootGenericModuleNode::addConstantReserve(ConstantReserve* reserve)
{
    if (reserve == nullptr) {
        return;
    }
    reserve->next = constantReserves;
    constantReserves = reserve;
}

std::size_t RootGenericModuleNode::getConstantReserveSize() const noexcept
{
    std::size_t size = 0;
    for (const ConstantReserve* reserve = constantReserves; reserve != nullptr; reserve = reserve->next) {
        size += reserve->outports.size();
    }
    return size;
}

engine::Outport* RootGenericModuleNode::takeConstantOutport(uint32_t type, double value)
{
    for (ConstantReserve* reserve = constantReserves; reserve != nullptr; reserve = reserve->next) {
        for (std::size_t i = 0; i < reserve->outports.size(); ++i) {
            if (reserve->taken[i] != 0 || reserve->types[i] != type) {
                continue;
            }
            // The slot stays taken until the next reconnectComponents frees them all, so no two
            // inports share a constant within one wiring. When no free slot of the type is left,
            // the result is null.
            reserve->taken[i] = 1;
            engine::Outport* outport = reserve->outports[i].get();
            if (type <= 3) {
                engine::AudioBuffer* buffer = static_cast<engine::AudioOutport*>(outport)->getBuffer();
                buffer->layout = 0;
                buffer->flags |= engine::AudioBuffer::kConstantFlag;
                // The compressed frame is one 32-byte vector: the value in
                // every slot stands for every channel.
                std::fill(buffer->samples(), buffer->samples() + 8, float(value));
            } else {
                auto* events = static_cast<engine::EventOutport*>(outport)->getBuffer();
                // The slot may still hold the value of an earlier wiring, so it is emptied before
                // the single event is added.
                events->clear();
                if (type == 25) {
                    events->append(engine::IntEvent{CONSTANT_EVENT_TIME, truncatedInt(value)});
                } else {
                    // Types other than 25 carry a truth value: 0.0 gives false, and 0.5 or -1.0
                    // gives true.
                    events->append(engine::BoolEvent{CONSTANT_EVENT_TIME, value != 0.0});
                }
            }
            return outport;
        }
    }
    return nullptr;
}

// Looks for the outport in three steps: the source's own if types and rates fit, then a converter
// already bound to this source, then a free one from the reserves. A null result leaves the inport
// unconnected.
engine::Outport* RootGenericModuleNode::resolveOutport(ComponentEntry* source, uint32_t outport, uint32_t voice,
                                                       ComponentNode* target, uint32_t inport)
{
    ComponentNode* s = source->component;
    // A source without voice outports is read at voice 0 whichever voice asks, so all voices find
    // the same converter.
    const uint32_t sourceVoice = s->hasVoiceOutports() ? voice : 0;
    const uint32_t sourceType = s->getOutputPortType(outport);
    const uint32_t targetType = target->getInputPortType(inport);
    const engine::Oversampling* sourceRate = s->getOutputOversampling();
    const engine::Oversampling* targetRate = target->getInputOversampling();
    engine::Outport* sourceOutport = s->getVoiceOutport(outport, sourceVoice);
    if (typesCompatible(sourceType, targetType) && (sourceRate == targetRate || sameRate(sourceRate, targetRate))) {
        return sourceOutport;
    }
    engine::Outport* found = nullptr;
    forEachConverterOf(s, [&](ConverterReserve::Item& item) {
        if (found == nullptr && item.outport == outport && item.voice == sourceVoice &&
            item.kind.sourceRate == sourceRate && item.kind.targetType == targetType) {
            // Keeps reconnectComponents from returning this converter to the reserve at the end.
            item.used = true;
            found = item.converter->getOutport(0);
        }
    });
    // Without an outport on the source there is nothing to bind a new converter to.
    if (found != nullptr || sourceOutport == nullptr) {
        return found;
    }
    const ConverterKind kind{sourceType, sourceRate, targetType, targetRate};
    for (ConverterReserve* reserve = converterReserves; reserve != nullptr; reserve = reserve->next) {
        for (ConverterReserve::Item& item : reserve->items) {
            if (item.source != nullptr || !(item.kind == kind)) {
                continue;
            }
            engine::OutportConverter* converter = item.converter.get();
            converter->bindSource(sourceOutport);
            converter->setParent(this);
            // The converter comes from the reserve in whatever state it was left, so it is matched
            // to the module's own.
            if (active && !converter->active) {
                converter->activate();
            } else if (!active && converter->active) {
                converter->deactivate();
            }
            item.source = s;
            item.outport = outport;
            item.voice = sourceVoice;
            item.used = true;
            return converter->getOutport(0);
        }
    }
    // makeConverterReserve leaves these pairs out, so such a connection finds no converter and
    // ends the program here.
    if (engine::OutportConverter::isAudioEventPair(sourceType, targetType)) {
        base::core::abortWithPrefixedMessage("Illegal state: ",
                                             base::core::String("cant make a audio<->event connection"),
                                             "tamso/engine/slave/src/main/cpp/RootGenericModuleNode", int(__LINE__));
    }
    // No converter reserved for this kind: the inport stays unconnected.
    return nullptr;
}

void RootGenericModuleNode::reconnectComponents()
{
    // The marks are cleared first and set again by resolveOutport; what is still unmarked after
    // the loop is no longer needed.
    forEachConverter([](ConverterReserve::Item& item) { item.used = false; });
    // Every inport is wired anew below: each reserved constant is free again.
    for (ConstantReserve* reserve = constantReserves; reserve != nullptr; reserve = reserve->next) {
        std::fill(reserve->taken.begin(), reserve->taken.end(), uint8_t(0));
    }
    // The input proxies get their signal from outside the module, so they are connected to the
    // forwarding outports here.
    if (audioInputProxy != nullptr) {
        audioInputProxy->connectInport(0, &audioInProxy);
    }
    if (notesInputProxy != nullptr) {
        notesInputProxy->connectInport(0, &notesInProxy);
    }
    const uint32_t voices = voiceStates.voiceCount();
    for (std::size_t e = 0; e < entries.size(); ++e) {
        ComponentNode* target = entries[e].component;
        ComponentSettingsNode* settings = target->getSettingsNode();
        // Only inports known to both sides are wired: with 5 connections and 3 input ports, the
        // first 3 are used.
        const std::size_t inports =
            settings != nullptr ? std::min<std::size_t>(settings->getConnections().size(), target->getInputPortCount())
                                : 0;
        for (std::size_t i = 0; i < inports; ++i) {
            const uint32_t inport = uint32_t(i);
            const uint32_t type = target->getInputPortType(inport);
            if (type == IGNORED_INPORT_TYPE) {
                continue;
            }
            const ComponentSettingsNode::Connection& connection = settings->getConnections()[i];
            // Only a component of this module is a source: anything else
            // (gone, or never one of ours) is read as no source.
            ComponentEntry* source = connection.source != nullptr ? sourceEntryOf(connection.source) : nullptr;
            // A known source with an outport index it does not have leaves the inport unconnected.
            // The constant below is meant for inports without a source.
            if (source != nullptr &&
                (connection.outport < 0 || uint32_t(connection.outport) >= source->component->getOutputPortCount())) {
                target->connectInport(inport, nullptr);
                continue;
            }
            if (source == nullptr) {
                target->connectInport(inport, takeConstantOutport(type, connection.unconnectedValue));
                continue;
            }
            const auto outport = uint32_t(connection.outport);
            // Without several voices, ports per voice are ignored and voice 0 stands for the whole
            // signal.
            if (voices < 2) {
                target->connectInport(inport, resolveOutport(source, outport, 0, target, inport));
            } else if (target->hasVoiceInports()) {
                for (uint32_t v = 0; v < voices; ++v) {
                    // Each voice gets its own outport, or the common one if the source has no
                    // voice outports.
                    target->connectVoiceInport(inport, v, resolveOutport(source, outport, v, target, inport));
                }
            } else if (source->component->hasVoiceOutports()) {
                // Nothing here mixes voices into one signal, so a plain inport stays unconnected.
                // converterKinds counts no converter for this case either.
                target->connectInport(inport, nullptr);
            } else {
                target->connectInport(inport, resolveOutport(source, outport, 0, target, inport));
            }
        }
        // New inputs can change whether and how the component runs, so its process function is
        // chosen again.
        target->updateProcessFunc();
    }
    // Converters no connection uses any more go back to the reserves.
    forEachConverter([](ConverterReserve::Item& item) {
        if (!item.used) {
            if (item.converter->active) {
                item.converter->deactivate();
            }
            item.converter->bindSource(nullptr);
            item.source = nullptr;
        }
    });
    updateOutputProxies();
}

void RootGenericModuleNode::rebuildFlatGraph()
{
    flatGraph.clear();
    voiceMarks.clear();
    bool keepAwake = false;
    // A component's converters are placed right behind it, so that what comes later in the list
    // reads the converted signal of the same block.
    auto appendConvertersOf = [this](ComponentNode* component) {
        forEachConverterOf(component, [this](ConverterReserve::Item& item) {
            item.converter->updateProcessFunc();
            if (!item.converter->processFunc.isEmpty()) {
                flatGraph.push_back(item.converter->processFunc);
            }
        });
    };
    // Sources first: a reader of one hears its previous block wherever the
    // list puts the reader, so each such part delays by exactly one block.
    for (ComponentEntry& entry : entries) {
        ComponentNode* part = unlistedSourcePartOf(entry);
        if (part == nullptr) {
            continue;
        }
        entry.component->updateProcessFunc();
        // The part is recorded only if the component that answers for it has something to run.
        if (entry.component->processFunc.isEmpty()) {
            continue;
        }
        part->updateProcessFunc();
        if (!part->processFunc.isEmpty()) {
            flatGraph.push_back(part->processFunc);
        }
        appendConvertersOf(entry.component);
    }
    for (ComponentEntry& entry : entries) {
        ComponentNode* component = entry.component;
        component->updateProcessFunc();
        // The audio input proxy is let through even without a process function, because converters
        // behind it still have to convert the module's input in each block.
        if (component->processFunc.isEmpty() && component != audioInputProxy) {
            continue;
        }
        if (!component->processFunc.isEmpty()) {
            flatGraph.push_back(component->processFunc);
        }
        // Otherwise the converters were already recorded together with the part above, and a
        // second record would run them twice.
        if (unlistedSourcePartOf(entry) == nullptr) {
            appendConvertersOf(component);
        }
        keepAwake = keepAwake || component->keepsParentAwake;
    }
    // voiceMarks matches flatGraph index by index. A record is marked if its atom can split its
    // work by voice and has at least two voice processors and two channels; others get null and
    // run as a whole.
    for (const engine::ProcessableAndProcessFunc& record : flatGraph) {
        auto* atom = dynamic_cast<AbstractAtomNode*>(record.processable);
        const bool marked = atom != nullptr && atom->supportsParallelVoices() &&
                            atom->getVoiceProcessors().size() >= 2 && atom->getChannelCount() >= 2;
        voiceMarks.push_back(marked ? atom : nullptr);
    }
    flatGraphStale = false;
    if (keepAwake && awakeState != AWAKE) {
        const bool wasAsleep = awakeState == ASLEEP;
        awakeState = AWAKE;
        updateProcessFunc();
        if (wasAsleep && !active) {
            activate();
            // activate() marks the record as stale again. It has just been built, so the flag is
            // cleared to spare the next block a rebuild.
            flatGraphStale = false;
        }
    }
    // With an empty record the module may now have nothing to run, or the other way round.
    updateProcessFunc();
}

uint8_t RootGenericModuleNode::setVoiceState(uint32_t voice, uint8_t state)
{
    // A voice beyond the table changes nothing and is reported as FREE.
    if (voice >= voiceStates.voiceCount()) {
        return VoiceStates::FREE;
    }
    const uint8_t previous = voiceStates.current[voice];
    voiceStates.current[voice] = state;
    if (state == VoiceStates::HELD) {
        voiceStates.released.reset(voice);
    } else if (state == VoiceStates::RELEASED) {
        voiceStates.released.set(voice);
    }
    // Components hear of a voice only when it enters or leaves FREE; a change from HELD to
    // RELEASED stays within the table.
    if (state == VoiceStates::FREE && previous != VoiceStates::FREE) {
        for (ComponentEntry& entry : entries) {
            entry.component->deactivateVoice(voice);
        }
        std::vector<uint8_t>& activeVoices = voiceStates.activeVoices;
        auto found = std::find(activeVoices.begin(), activeVoices.end(), uint8_t(voice));
        // The order of the list does not matter, so the last voice fills the gap: taking 3 out of
        // {3, 5, 7} leaves {7, 5}.
        if (found != activeVoices.end()) {
            *found = activeVoices.back();
            activeVoices.pop_back();
        }
    } else if (state != VoiceStates::FREE && previous == VoiceStates::FREE) {
        for (ComponentEntry& entry : entries) {
            entry.component->activateVoice(voice);
        }
        voiceStates.activeVoices.push_back(uint8_t(voice));
    }
    return previous;
}

void RootGenericModuleNode::process(const engine::Context* context)
{
    blockContext = context;
    // connectionsDirty itself stays set until the rebuild is done, which keeps chooseProcessFunc
    // from dropping the module halfway through.
    const bool wasDirty = connectionsDirty;
    if (connectionsDirty) {
        reconnectComponents();
        flatGraphStale = true;
    }
    if (flatGraphStale) {
        rebuildFlatGraph();
        if (wasDirty) {
            // Converters of components that do not run still deliver their
            // first block (a constant source, for example).
            for (ComponentEntry& entry : entries) {
                if (!entry.component->processFunc.isEmpty() || entry.component == audioInputProxy) {
                    continue;
                }
                forEachConverterOf(entry.component, [context](ConverterReserve::Item& item) {
                    item.converter->updateProcessFunc();
                    item.converter->processFunc.call(context);
                });
            }
            connectionsDirty = false;
        }
    }
    sectionsRun = 0;
    if (strategy == PARALLEL_VOICES) {
        runParallelVoices(context);
    } else {
        for (const engine::ProcessableAndProcessFunc& record : flatGraph) {
            record.call(context);
        }
    }
    // Requests wait until the records have run, because the parallel tasks address activeVoices by
    // position and the list must not change under them.
    for (uint32_t v = 0; v < voiceStates.voiceCount(); ++v) {
        if (voiceStates.requested[v] != voiceStates.current[v]) {
            setVoiceState(v, voiceStates.requested[v]);
        }
    }
    // Checked after the voice changes, so a last voice that went free in this block no longer
    // holds the module awake.
    detectSleep(context);
    // Start offsets are valid for one block only; -1 means that no start is set.
    std::fill(voiceStates.startOffsets.begin(), voiceStates.startOffsets.end(), -1);
    blockContext = nullptr;
}

void RootGenericModuleNode::runParallelVoices(const engine::Context* context)
{
    engine::Engine* engine = engine::Engine::instance;
    base::core::ThreadPool* pool = engine != nullptr ? engine->audioPool.get() : nullptr;
    const std::size_t records = flatGraph.size();
    for (std::size_t b = 0; b < records;) {
        const auto activeCount = uint32_t(voiceStates.activeVoices.size());
        // Neighbouring marked records form one section, which is handed to the pool with one item
        // per active voice. With fewer than two active voices, no pool or all sections used up,
        // the record is called here as a whole.
        if (voiceMarks[b] != nullptr && activeCount >= 2 && sectionsRun < MAX_SECTIONS && pool != nullptr) {
            runStart = uint32_t(b);
            voiceTasks[sectionsRun]->execute(*pool, std::min(activeCount, VoiceStates::MAX_VOICES));
            ++sectionsRun;
            // Steps over the run just handled, up to the first unmarked record, where processVoice
            // stops too. If records 2, 3 and 4 are marked, the loop goes on at 5.
            while (b < records && voiceMarks[b] != nullptr) {
                ++b;
            }
            continue;
        }
        flatGraph[b].call(context);
        ++b;
    }
}

void RootGenericModuleNode::processVoice(uint32_t item)
{
    // The item is a position in activeVoices, not a voice number: with {7, 5}, item 1 is voice 5.
    // That voice then passes through all records of the section in order.
    const uint8_t voice = voiceStates.activeVoices[item];
    for (std::size_t b = runStart; b < flatGraph.size() && voiceMarks[b] != nullptr; ++b) {
        const std::vector<engine::Processor*>& processors = voiceMarks[b]->getVoiceProcessors();
        // An atom may have fewer processors than there are voices; a voice beyond them is left out
        // for this atom.
        if (voice < processors.size()) {
            processors[voice]->processFunc.call(blockContext);
        }
    }
}

bool RootGenericModuleNode::keepAwakeRequested() const
{
    // Also asks components that have nothing to run, which rebuildFlatGraph passes over, and sees
    // requests made since the last rebuild.
    for (const ComponentEntry& entry : entries) {
        if (entry.component->keepsParentAwake) {
            return true;
        }
    }
    return false;
}

void RootGenericModuleNode::detectSleep(const engine::Context* context)
{
    // Silence is judged only with no note output, no active input and no active voice. In all
    // other cases the state and the countdown stay as they are.
    if (!supportsSleep() || notesOutputProxy != nullptr || audioInputActive || notesInputActive ||
        !voiceStates.activeVoices.empty()) {
        return;
    }
    // With the threshold off, only a module with two or more voices is judged by its output.
    if (sleepThreshold > SLEEP_THRESHOLD_OFF || voiceStates.voiceCount() >= 2) {
        const auto* output = static_cast<const engine::AudioBuffer*>(audioOutProxy.resolveBuffer());
        const uint32_t frames = context != nullptr ? context->chunkLength : 0;
        // An output without a buffer counts as silent.
        const bool silent = output == nullptr || output->isSilent(frames, sleepThreshold);
        if (silent && awakeState == FALLING_ASLEEP) {
            // The first silent block only starts the countdown. With a timeout of 1000 and blocks
            // of 256 samples, the next four give 744, 488, 232 and -24, so the module falls asleep
            // in the fifth.
            sleepCountdown -= int32_t(frames);
            if (sleepCountdown <= 0) {
                // Asked at the last moment: a component that wants the module awake sends it back
                // to AWAKE, and a further silent block starts a full countdown again.
                if (keepAwakeRequested()) {
                    sleepCountdown = 0;
                    setAwakeState(AWAKE);
                } else {
                    setAwakeState(ASLEEP);
                }
            }
        } else if (silent && awakeState == AWAKE) {
            sleepCountdown = sleepTimeout;
            setAwakeState(FALLING_ASLEEP);
        } else if (!silent && awakeState == FALLING_ASLEEP) {
            // Any sound during the countdown cancels it, and later silence begins from the full
            // timeout.
            sleepCountdown = 0;
            setAwakeState(AWAKE);
        }
    } else if (awakeState == FALLING_ASLEEP) {
        sleepCountdown = 0;
        setAwakeState(AWAKE);
    }
}

DeviceContentsNode::DeviceContentsNode(RootGenericModule* contents, bool trueMono)
    : RootGenericModuleNode(contents), trueMono(trueMono)
{
}

void DeviceContentsNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    const bool hasArgument = arguments != nullptr && arguments->count > 0;
    // The two messages of device contents are taken here even without an argument, because the
    // base class would end the program on an id it does not know.
    if (messageId == DeviceContents::TRUE_MONO_MESSAGE) {
        if (hasArgument) {
            trueMono = arguments->getBool(0);
        }
        return;
    }
    if (messageId == DeviceContents::VOICE_COUNT_MESSAGE) {
        if (hasArgument) {
            // Negative counts become 0 before the cast; -1 would otherwise turn into 4294967295
            // and be cut to MAX_VOICES.
            setChannelCount(uint32_t(std::max(arguments->getInt(0), 0)));
        }
        return;
    }
    RootGenericModuleNode::processMessage(messageId, arguments);
}

} // namespace tmo::core
