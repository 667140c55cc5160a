#include "plugin/PluginInstance.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "DpiGuard.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginText.h"

using namespace base::core;

namespace plugin {

namespace {

constexpr std::int64_t NO_OP_RESTART_WINDOW_MS = 4999;
constexpr std::int32_t NO_OP_RESTART_LIMIT = 10;
constexpr auto SIMULATED_HANG = std::chrono::milliseconds(60000);

std::uint32_t callingThreadId()
{
    return static_cast<std::uint32_t>(::gettid());
}

bool vendorIs(const String& vendor, const char* name)
{
    return vendor.compareToIgnoreCase(name) == 0;
}

} // namespace

// The snapshot a creation reply, a restart reply and the all-parameters
// notification carry. Value changes and gestures stay quiet while it is taken.
SmartPtr<PluginInstanceState> takeInstanceState(PluginInstance& instance)
{
    const bool wasSuppressed = instance.areNotificationsSuppressed();
    instance.setNotificationsSuppressed(true);
    SmartPtr<PluginInstanceState> state(new PluginInstanceState());
    try {
        for (const auto& info : instance.getParameters()) {
            PluginParameterState parameter;
            instance.getParameterText(parameter.text, *info);
            parameter.value = instance.getParameterNormalizedValue(info->getIndex(), info->getId());
            parameter.info = info;
            state->getParameters().push_back(std::move(parameter));
        }
        std::vector<NotAutomatableParameterValue> values;
        if (instance.getNotAutomatableParameterValues(values)) {
            state->setNotAutomatableValues(std::move(values));
        }
        const std::int32_t programs = instance.getProgramCount();
        for (std::int32_t i = 0; i < programs; ++i) {
            String name;
            instance.getProgramName(name, i);
            state->getProgramNames().push_back(name);
        }
        for (int channel = 0; channel < PluginInstanceState::CHANNEL_COUNT; ++channel) {
            for (int key = 0; key < PluginInstanceState::KEY_COUNT; ++key) {
                String name;
                instance.getNoteName(name, channel, key);
                if (!name.isEmpty()) {
                    state->setKeyName(channel, key, name);
                }
            }
        }
        state->setSupport(instance.supportsMpe(), instance.supportsNoteExpressions());
    } catch (...) {
        instance.setNotificationsSuppressed(wasSuppressed);
        throw;
    }
    instance.setNotificationsSuppressed(wasSuppressed);
    return state;
}

PluginInstance::PluginInstance(PluginHost& host, std::int32_t instanceId, Plugin* module)
    : host(host), instanceId(instanceId), module(module)
{
}

PluginInstance::~PluginInstance() = default;

bool PluginInstance::isMainThread() const
{
    return host.isMainThread();
}

void PluginInstance::postToMainThread(std::function<void()> fn)
{
    SmartPtr<PluginInstance> self(this);
    host.asyncExecFunction([self, fn = std::move(fn)] {
        if (!self->isDestroyed()) {
            fn();
        }
    });
}

void PluginInstance::completeCreation()
{
    getName(productName);
    getVendorName(vendorName);
    latencyQuirk = vendorIs(vendorName, "u-he") || vendorIs(vendorName, "D16 Group Audio Software");
    gestureQuirk = vendorIs(vendorName, "Acqua");
}

bool PluginInstance::hasPendingChanges() const
{
    return latencyChanged.load() || ioBusesChanged.load() || busNamesChanged.load() || parameterListChanged.load() ||
           parameterValuesChanged.load();
}

void PluginInstance::clearAudioContext()
{
    setAudioContext(nullptr);
}

void PluginInstance::setAudioContext(PluginAudioContext* context)
{
    if (audioContext) {
        retiredAudioContexts.push_back(audioContext);
    }
    audioContext = context;
    currentAudioContext.store(context);
    releaseRetiredAudioContexts();
}

void PluginInstance::releaseRetiredAudioContexts()
{
    // A worker counts itself in before it reads the context, so with no call
    // in flight now none can still hold a replaced one.
    if (!retiredAudioContexts.empty() && audioCallsInFlight.load() == 0) {
        retiredAudioContexts.clear();
    }
}

PluginParameterInfo* PluginInstance::getParameterByIndex(std::int32_t index) const
{
    if (index < 0 || index >= static_cast<std::int32_t>(indexTable.size())) {
        return nullptr;
    }
    return indexTable[static_cast<std::size_t>(index)];
}

PluginParameterInfo* PluginInstance::getParameterById(std::uint32_t id) const
{
    auto found = idTable.find(id);
    return found == idTable.end() ? nullptr : found->second;
}

// ---- notifications ----

void PluginInstance::sendNotification(PluginHostNotification* notification)
{
    SmartPtr<PluginHostNotification> keep(notification);
    if (!handler || !notificationsEnabled.load()) {
        return;
    }
    if (!stateChange) {
        processStateChanges();
    }
    pendingNotifications.push_back(keep);
    if (pendingNotifications.size() == 1) {
        SmartPtr<PluginInstance> self(this);
        host.runAtEndOfEvent([self] {
            if (!self->isDestroyed()) {
                self->flushNotifications();
            }
        });
    }
}

void PluginInstance::flushNotifications()
{
    if (!handler || isDestroyed() || pendingNotifications.empty()) {
        return;
    }
    PluginHostNotificationList list;
    list.swap(pendingNotifications);
    SmartPtr<PluginNotifications> batch(new PluginNotifications(instanceId, std::move(list)));
    handler->sendNotifications(*batch);
}

void PluginInstance::enableNotifications()
{
    notificationsEnabled.store(true);
    onReady();
    std::vector<String> early;
    early.swap(earlyMisbehaviour);
    for (const String& message : early) {
        sendNotification(new PluginMisbehavingNotification(message));
    }
    flushCrossThreadMisbehaviour();
}

void PluginInstance::removePendingParameterUpdates()
{
    pendingNotifications.erase(
        std::remove_if(pendingNotifications.begin(), pendingNotifications.end(),
                       [](const SmartPtr<PluginHostNotification>& n) {
                           return n->getTypeId() == PluginHostNotification::UPDATE_PARAMETER;
                       }),
        pendingNotifications.end());
}

void PluginInstance::processStateChanges()
{
    if (stateChange || restartRequested || !hasPendingChanges()) {
        return;
    }
    stateChange = true;
    try {
        if (host.isTracing()) {
            StringBuilder line("PluginHost: Processing plugin state changes:");
            if (parameterValuesChanged.load()) {
                line << " param-values";
            }
            if (parameterListChanged.load()) {
                line << " param-list";
            }
            if (ioBusesChanged.load()) {
                line << " io-buses";
            }
            if (busNamesChanged.load()) {
                line << " io-bus-names";
            }
            if (latencyChanged.load()) {
                line << " latency";
            }
            System::out()->println(line.toString());
        }
        bool restart = false;
        if (parameterListChanged.load()) {
            removePendingParameterUpdates();
            restart = true;
        } else if (ioBusesChanged.load() || latencyChanged.load()) {
            restart = true;
        } else {
            if (busNamesChanged.exchange(false)) {
                sendBusNameChanges();
            }
            if (parameterValuesChanged.exchange(false)) {
                sendAllParameterValues();
            }
        }
        if (restart) {
            System::out()->println("PluginHost: Requesting restart of audio processing");
            restartRequested = true;
            sendNotification(new RequestRestartProcessingNotification());
        }
    } catch (...) {
        stateChange = false;
        throw;
    }
    stateChange = false;
}

void PluginInstance::sendBusNameChanges()
{
    if (!ioState) {
        return;
    }
    PluginAudioBusList inputs;
    PluginAudioBusList outputs;
    getInputBuses(inputs);
    getOutputBuses(outputs);
    PluginIOState fresh(inputs, outputs, hasNoteInput(), hasNoteOutput(), getLatency());
    if (!ioState->hasSameLayout(fresh) || ioState->getLatency() != fresh.getLatency()) {
        return;
    }
    auto renamed = [](const PluginAudioBusList& current, const PluginAudioBusList& now) {
        std::vector<RenamedBus> list;
        for (std::size_t i = 0; i < current.size() && i < now.size(); ++i) {
            if (!(current[i]->getName() == now[i]->getName())) {
                RenamedBus bus;
                bus.busIndex = static_cast<std::int32_t>(i);
                bus.name = now[i]->getName();
                list.push_back(bus);
            }
        }
        return list;
    };
    std::vector<RenamedBus> renamedInputs = renamed(ioState->getInputBuses(), fresh.getInputBuses());
    std::vector<RenamedBus> renamedOutputs = renamed(ioState->getOutputBuses(), fresh.getOutputBuses());
    if (!renamedInputs.empty() || !renamedOutputs.empty()) {
        sendNotification(new BusNamesChangedNotification(std::move(renamedInputs), std::move(renamedOutputs)));
    }
}

void PluginInstance::sendAllParameterValues()
{
    removePendingParameterUpdates();
    for (const auto& info : parameters) {
        updateParameterInfo(*info);
    }
    sendNotification(new UpdateAllParametersNotification(takeInstanceState(*this).get()));
}

// ---- handler, restart ----

void PluginInstance::rebuildIOState()
{
    PluginAudioBusList inputs;
    PluginAudioBusList outputs;
    getInputBuses(inputs);
    getOutputBuses(outputs);
    SmartPtr<PluginIOState> state(
        new PluginIOState(std::move(inputs), std::move(outputs), hasNoteInput(), hasNoteOutput(), getLatency()));
    if (handler) {
        state->setAudioContext(handler->createPluginAudioContext(*this, *state).get());
    }
    createNativeAudioContext(*state);
    ioState = state;
    setAudioContext(state->getAudioContext());
}

void PluginInstance::attachHandler(PluginHostProxyHandler* newHandler)
{
    if (parameterListChanged.load() || ioBusesChanged.load() || latencyChanged.load()) {
        System::out()->println("PluginHost: Plugin needs to restart processing during initialization");
        reactivate();
    }
    rescanParameters();
    handler = newHandler;
    rebuildIOState();
    latencyChanged = false;
    ioBusesChanged = false;
    busNamesChanged = false;
    parameterListChanged = false;
    parameterValuesChanged = false;
}

bool PluginInstance::readyToRestartProcessing()
{
    const bool setHere = !stateChange;
    stateChange = true;
    System::out()->println("PluginHost: Ready to restart audio processing");
    const bool listWas = parameterListChanged.load();
    const bool valuesWere = parameterValuesChanged.load();
    const bool busesWere = ioBusesChanged.load();
    const bool latencyWas = latencyChanged.load();
    bool parametersChanged = false;
    try {
        reactivate();
        restartRequested = false;
        setAudioContext(nullptr);
        SmartPtr<PluginIOState> old = ioState;
        parametersChanged = listWas || valuesWere;
        if (parametersChanged) {
            rescanParameters();
        }
        rebuildIOState();
        if (!ioLoopMark && !parametersChanged && old) {
            if (old->getLatency() != ioState->getLatency()) {
                noOpRestartCount = 0;
            } else if (old->hasSameLayout(*ioState)) {
                const std::int32_t before = noOpRestartCount++;
                if (before == 0) {
                    firstNoOpRestartTime = host.currentTimeMillis();
                } else if (before == NO_OP_RESTART_LIMIT - 1) {
                    if (host.currentTimeMillis() - firstNoOpRestartTime > NO_OP_RESTART_WINDOW_MS) {
                        noOpRestartCount = 0;
                    } else {
                        reportMisbehaviour(ioLoopMark,
                                           "Plug-in reported that IO bus or latency changed 10 times in 5 seconds "
                                           "but in all cases nothing actually changed. This notification will be "
                                           "ignored in the future to prevent audio drop outs.");
                    }
                }
            } else {
                noOpRestartCount = 0;
            }
        }
    } catch (...) {
        if (setHere) {
            stateChange = false;
        }
        throw;
    }
    if (busesWere) {
        ioBusesChanged = false;
        busNamesChanged = false;
    }
    if (latencyWas) {
        latencyChanged = false;
    }
    if (listWas) {
        parameterListChanged = false;
    }
    if (valuesWere) {
        parameterValuesChanged = false;
    }
    if (setHere) {
        stateChange = false;
    }
    return parametersChanged;
}

void PluginInstance::restartProcessing()
{
    if (getProcessingState() != PROCESSING) {
        deactivate();
        activate();
        return;
    }
    callStopProcessing();
    deactivate();
    activate();
    callStartProcessing();
}

// ---- parameters ----

void PluginInstance::addParameter(PluginParameterInfo* info)
{
    SmartPtr<PluginParameterInfo> keep(info);
    info->setPosition(static_cast<std::int32_t>(parameters.size()));
    parameters.push_back(keep);
    const std::int32_t index = info->getIndex();
    if (index >= 0) {
        if (static_cast<std::size_t>(index) >= indexTable.size()) {
            indexTable.resize(static_cast<std::size_t>(index) + 1, nullptr);
        }
        indexTable[static_cast<std::size_t>(index)] = info;
    }
    if (!usesParameterIndexAsId()) {
        idTable[info->getId()] = info;
    }
}

void PluginInstance::rescanParameters()
{
    rescanning = true;
    reportedParameterCount = 0;
    idTable.clear();
    indexTable.clear();
    parameters.clear();
    try {
        scanParameters();
    } catch (...) {
        rescanning = false;
        throw;
    }
    bool debugChange = false;
    if (reverseParameters) {
        std::reverse(parameters.begin(), parameters.end());
        debugChange = true;
    }
    if (droppedLeadingParameters > 0) {
        const auto drop = std::min<std::size_t>(static_cast<std::size_t>(droppedLeadingParameters), parameters.size());
        parameters.erase(parameters.begin(), parameters.begin() + static_cast<std::ptrdiff_t>(drop));
        debugChange = true;
    }
    if (debugChange) {
        indexTable.clear();
        idTable.clear();
        const bool byIndex = usesParameterIndexAsId();
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            PluginParameterInfo* info = parameters[i].get();
            info->setPosition(static_cast<std::int32_t>(i));
            if (!byIndex) {
                idTable[info->getId()] = info;
            }
            const std::int32_t index = info->getIndex();
            if (index >= 0) {
                if (static_cast<std::size_t>(index) >= indexTable.size()) {
                    indexTable.resize(static_cast<std::size_t>(index) + 1, nullptr);
                }
                indexTable[static_cast<std::size_t>(index)] = info;
            }
        }
    }
    rescanning = false;
}

void PluginInstance::setParameterInfo(PluginParameterInfo& info, const String& name, const String& shortName,
                                      const String& group, const String& units, bool readOnly, bool automatable,
                                      bool toggle, bool stepped, std::int32_t minimum, std::int32_t maximum,
                                      double defaultValue)
{
    info.setInfo(name, shortName, group, units, readOnly, automatable, toggle, stepped, minimum, maximum,
                 defaultValue);
}

// ---- calls from the plug-in ----

void PluginInstance::pluginChangedNormalizedValue(std::int32_t index, std::uint32_t id, double value)
{
    if (isMainThread()) {
        onPluginChangedNormalizedValue(index, id, value);
    } else {
        postToMainThread([this, index, id, value] { onPluginChangedNormalizedValue(index, id, value); });
    }
}

void PluginInstance::onPluginChangedNormalizedValue(std::int32_t index, std::uint32_t, double value)
{
    if (presetLoading || notificationsSuppressed) {
        return;
    }
    PluginParameterInfo* info = getParameterByIndex(index);
    if (info == nullptr) {
        return;
    }
    if (!info->hasFlag(PluginParameterInfo::IN_GESTURE) &&
        (gestureQuirk || parameterListChanged.load() || parameterValuesChanged.load())) {
        return;
    }
    sendNotification(new UpdateParameterNotification(info->getPosition(), value));
}

void PluginInstance::pluginBeginEditParameter(std::int32_t index, std::uint32_t)
{
    if (ignoreGestures.load()) {
        return;
    }
    if (isMainThread()) {
        onPluginBeginEditParameter(index);
    } else if (!gestureQuirk) {
        postToMainThread([this, index] { onPluginBeginEditParameter(index); });
    }
}

void PluginInstance::onPluginBeginEditParameter(std::int32_t index)
{
    if (presetLoading) {
        reportMisbehaviour(editDuringPresetLoadMark, "Plug-in called begin edit of parameter while loading a preset");
        return;
    }
    PluginParameterInfo* info = getParameterByIndex(index);
    if (info == nullptr) {
        return;
    }
    if (!info->hasFlag(PluginParameterInfo::IN_GESTURE)) {
        info->setFlag(PluginParameterInfo::IN_GESTURE, true);
        if (!notificationsSuppressed) {
            sendNotification(new BeginOrEndEditParameterNotification(info->getPosition(), true));
        }
    } else {
        reportMisbehaviour(nestedBeginMark, "Sent nested begin parameter edits");
    }
}

void PluginInstance::pluginEndEditParameter(std::int32_t index, std::uint32_t)
{
    if (presetLoading) {
        reportMisbehaviour(editDuringPresetLoadMark, "Plug-in called end edit of parameter while loading a preset");
        return;
    }
    if (ignoreGestures.load()) {
        return;
    }
    if (isMainThread()) {
        onPluginEndEditParameter(index);
    } else if (!gestureQuirk) {
        postToMainThread([this, index] { onPluginEndEditParameter(index); });
    }
}

void PluginInstance::onPluginEndEditParameter(std::int32_t index)
{
    PluginParameterInfo* info = getParameterByIndex(index);
    if (info == nullptr) {
        return;
    }
    if (info->hasFlag(PluginParameterInfo::IN_GESTURE)) {
        info->setFlag(PluginParameterInfo::IN_GESTURE, false);
        if (!notificationsSuppressed) {
            sendNotification(new BeginOrEndEditParameterNotification(info->getPosition(), false));
        }
    } else {
        reportMisbehaviour(endWithoutBeginMark, "Sent end parameter edit without a begin");
    }
}

void PluginInstance::clearParameterReferences(std::int32_t index, bool modulations, bool automations)
{
    auto send = [this, index, modulations, automations] {
        if (PluginParameterInfo* info = getParameterByIndex(index)) {
            sendNotification(new ClearParameterReferencesNotification(info->getPosition(), modulations, automations));
        }
    };
    if (isMainThread()) {
        send();
    } else {
        postToMainThread(send);
    }
}

void PluginInstance::requestTransportPlay()
{
    auto send = [this] { sendNotification(new TransportPlayRequest()); };
    if (isMainThread()) {
        send();
    } else {
        postToMainThread(send);
    }
}

void PluginInstance::modified()
{
    if (notificationsSuppressed) {
        return;
    }
    if (isMainThread()) {
        sendNotification(new PluginModifiedNotification());
    } else {
        postToMainThread([this] { modified(); });
    }
}

void PluginInstance::reportLatencyChanged()
{
    if (ioLoopMark) {
        return;
    }
    if (latencyQuirk && ioState && getLatency() == ioState->getLatency()) {
        return;
    }
    latencyChanged = true;
}

// ---- misbehaviour ----

void PluginInstance::reportMisbehaviour(bool& onceMark, const String& message, bool force)
{
    if (onceMark && !force) {
        return;
    }
    System::err()->println(joinText(vendorName, " ", productName, " is misbehaving: ", message));
    if (onceMark) {
        return;
    }
    onceMark = true;
    // The engine processes as soon as the creation reply reaches it, before
    // the main thread has enabled notifications: a report from the audio
    // thread then waits for them too, since its mark is already set and it
    // would never be made again.
    if (!isMainThread()) {
        std::lock_guard<std::mutex> guard(mutex);
        crossThreadMisbehaviour.push_back(message);
        return;
    }
    if (!notificationsEnabled.load()) {
        earlyMisbehaviour.push_back(message);
        return;
    }
    sendNotification(new PluginMisbehavingNotification(message));
}

void PluginInstance::flushCrossThreadMisbehaviour()
{
    if (!notificationsEnabled.load()) {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex);
    for (const String& message : crossThreadMisbehaviour) {
        sendNotification(new PluginMisbehavingNotification(message));
    }
    crossThreadMisbehaviour.clear();
}

void PluginInstance::idle()
{
    releaseRetiredAudioContexts();
    if (handler) {
        processStateChanges();
    }
    flushCrossThreadMisbehaviour();
}

// ---- processing-call protocol ----

void PluginInstance::beforeProcessingCall()
{
    if (simulatedAudioCrash.load()) {
        System::simulateCrash();
    }
    if (simulatedAudioHang.exchange(false)) {
        std::this_thread::sleep_for(SIMULATED_HANG);
    }
    audioThreadId.store(callingThreadId());
}

void PluginInstance::callStartProcessing()
{
    beforeProcessingCall();
    try {
        startProcessing();
    } catch (...) {
        audioThreadId.store(0);
        throw;
    }
    processingState.store(PROCESSING);
    audioThreadId.store(0);
}

std::int32_t PluginInstance::callProcess(std::int32_t frameCount, bool inputActive)
{
    beforeProcessingCall();
    std::int32_t result = 0;
    try {
        result = process(frameCount, inputActive);
    } catch (...) {
        audioThreadId.store(0);
        throw;
    }
    audioThreadId.store(0);
    return result;
}

void PluginInstance::callStopProcessing()
{
    beforeProcessingCall();
    try {
        stopProcessing();
    } catch (...) {
        audioThreadId.store(0);
        throw;
    }
    processingState.store(ACTIVE);
    audioThreadId.store(0);
}

// ---- debug actions ----

void PluginInstance::invokeDebugAction(const String& name)
{
    if (name.compareTo("simulate-crash") == 0) {
        System::simulateCrash();
    } else if (name.compareTo("simulate-audio-crash") == 0) {
        simulatedAudioCrash = true;
    } else if (name.compareTo("simulate-audio-hang") == 0) {
        simulatedAudioHang = true;
    } else if (name.compareTo("simulate-parameter-values-changed") == 0) {
        if (!notificationsSuppressed) {
            parameterValuesChanged = true;
        }
    } else if (name.compareTo("simulate-parameter-list-changed") == 0) {
        parameterListChanged = true;
    } else if (name.compareTo("reverse-parameters") == 0) {
        reverseParameters = !reverseParameters;
        parameterListChanged = true;
    } else if (name.compareTo("simulate-hang") == 0) {
        std::this_thread::sleep_for(SIMULATED_HANG);
    } else if (name.compareTo("show-modal-dialog") == 0) {
        // No window system here: the dialog's text goes to standard error.
        System::err()->println("Dummy Modal Dialog: This is a simulated modal dialog");
    } else if (name.compareTo("simulate-delete-first-param") == 0) {
        ++droppedLeadingParameters;
        parameterListChanged = true;
    } else if (name.compareTo("simulate-re-add-first-param") == 0) {
        if (droppedLeadingParameters > 0) {
            --droppedLeadingParameters;
            parameterListChanged = true;
        }
    } else if (name.compareTo("enable-tracing") == 0) {
        host.setTracing(true);
    } else if (name.compareTo("disable-tracing") == 0) {
        host.setTracing(false);
    } else if (name.compareTo("simulate-missing-begin-end-edit") == 0) {
        ignoreGestures = !ignoreGestures.load();
    }
}

// ---- editor ----

void PluginInstance::setWindowTitle(const String& title)
{
    if (editorWindow) {
        editorWindow->setTitle(title);
    }
}

void PluginInstance::openGUI(const OpenGUIPlacement& placement)
{
    const double scale = host.isDpiAware() ? placement.scalingFactor : 1.0;
    OpenGUIPlacement p = placement;
    if (supportsDpiAware() && !host.isDpiAware()) {
        if (p.positionKnown) {
            int x = p.x;
            int y = p.y;
            physicalToLogical(nullptr, x, y);
            p.x = x;
            p.y = y;
        }
        int left = p.displayX;
        int top = p.displayY;
        int right = p.displayX + p.displayWidth;
        int bottom = p.displayY + p.displayHeight;
        physicalToLogical(nullptr, left, top);
        physicalToLogical(nullptr, right, bottom);
        p.displayX = left;
        p.displayY = top;
        p.displayWidth = right - left;
        p.displayHeight = bottom - top;
    }
    if (editorWindow || ownEditorWindow) {
        return;
    }
    const bool setOpening = !editorOpening;
    editorOpening = true;
    try {
        openGUIWindow(p, scale);
    } catch (...) {
        if (setOpening) {
            editorOpening = false;
        }
        windowOperation = false;
        throw;
    }
    if (setOpening) {
        editorOpening = false;
    }
}

void PluginInstance::openGUIWindow(const OpenGUIPlacement& p, double scale)
{
    if (!prepareEditor()) {
        return;
    }
    const bool resizable = canResize();
    windowOperation = true;
    std::int32_t width = 400;
    std::int32_t height = 300;
    setContentScaleFactor(scale);
    bool sizeKnown = false;
    if (p.sizeKnown && resizable) {
        width = p.width;
        height = p.height;
        sizeKnown = checkSizeConstraint(width, height);
    }
    if (!sizeKnown) {
        std::int32_t w = 0;
        std::int32_t h = 0;
        if (getPluginSize(w, h)) {
            width = w;
            height = h;
            sizeKnown = true;
        } else {
            System::err()->println("Could not get initial size of plugin before opening window");
            if (p.sizeKnown) {
                width = p.width;
                height = p.height;
            }
        }
    }
    auto centre = [&](std::int32_t w, std::int32_t h, std::int32_t& x, std::int32_t& y) {
        x = p.displayX + std::max(0, (p.displayWidth - w) / 2);
        y = p.displayY + std::max(0, (p.displayHeight - h) / 2);
    };
    std::int32_t x = p.x;
    std::int32_t y = p.y;
    if (!p.positionKnown) {
        centre(width, height, x, y);
    }
    const PluginWindowFactory& factory = host.getWindowFactory();
    if (!factory) {
        windowOperation = false;
        return;
    }
    editorWindow = factory(host, *this, p.parentWindow, width, height, x, y);
    if (!editorWindow) {
        windowOperation = false;
        return;
    }
    setContentScaleFactor(editorWindow->getScaleFactor());
    if (attachEditor() && editorWindow->isReady()) {
        windowOperation = true;
        const bool asked = resizable && sizeKnown;
        const bool resized = asked && resizePlugin(width, height);
        if (!resized) {
            std::int32_t w = 0;
            std::int32_t h = 0;
            if (!getPluginSize(w, h)) {
                System::err()->println("Could not get initial size of plugin before opening window");
                closeGUI();
                editorWindow.reset();
                windowOperation = false;
                return;
            }
            editorWindow->storeSize(w, h);
            pluginResize = true;
            editorWindow->setContentSize(w, h);
            pluginResize = false;
            resizePlugin(w, h);
            if (!p.positionKnown) {
                centre(w, h, x, y);
                editorWindow->setPosition(x, y);
            }
        }
        editorWindow->setTitle(p.windowTitle);
        editorWindow->show();
        showGUI();
        windowOperation = false;
        editorHidden = false;
    } else {
        closeGUI();
        editorWindow.reset();
        windowOperation = false;
    }
}

void PluginInstance::notifyWindowMoved(std::int32_t x, std::int32_t y)
{
    if (windowOperation || editorHidden) {
        return;
    }
    if (supportsDpiAware() && !host.isDpiAware()) {
        int px = x;
        int py = y;
        logicalToPhysical(nullptr, px, py);
        x = px;
        y = py;
    }
    sendNotification(new PluginWindowMovedNotification(x, y));
}

void PluginInstance::notifyWindowSized(std::int32_t width, std::int32_t height)
{
    if (windowOperation || width < 10 || width > 16000 || height < 10 || height > 16000) {
        return;
    }
    if (!pluginResize) {
        windowResized(width, height);
    }
    if (!canResize()) {
        return;
    }
    sendNotification(new PluginWindowSizedNotification(width, height, !pluginResize));
}

} // namespace plugin
