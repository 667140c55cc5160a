/*
 * Receives the callbacks a VST3 plug-in makes into its host and turns them into calls on the
 * owning Vst3PluginInstance. One reference-counted object answers for the component handler, host
 * application and plug frame interfaces. The callbacks that need the instance take the recursive
 * lock first and test the pointer, because detach() can clear it while the plug-in still holds
 * references. Parameter edits are applied on the main thread; from other threads they are queued
 * and run again there. Restart requests only set marks on the instance.
 */
#include "plugin/vst3/Vst3Host.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugin/PluginHost.h"
#include "plugin/PluginText.h"
#include "plugin/vst3/Vst3OutputEvents.h"
#include "plugin/vst3/Vst3PluginInstance.h"

using namespace base::core;

namespace plugin::vst3 {

namespace {

// Zero-pads to 16 hex digits, so 0x1f prints as 0x000000000000001f; with prefix and terminator
// that takes 19 of the 32 chars.
String pointerText(const void* pointer)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
    return String(text);
}

} // namespace

Vst3Host::Vst3Host(Vst3PluginInstance* instance) : instance(instance), attributes(new Vst3AttributeList()) {}

Vst3Host::~Vst3Host()
{
    attributes->release();
}

// On failure *obj is set to null; on success the caller owns one new reference. The attribute list
// is a separate object with its own count, so that branch adds the reference there and returns
// early instead of reaching the host's addRef().
tresult Vst3Host::queryInterface(const TUID iid, void** obj)
{
    void* face = nullptr;
    if (IAttributeList::iid.matches(iid)) {
        attributes->addRef();
        *obj = static_cast<IAttributeList*>(attributes);
        return kResultOk;
    }
    if (IComponentHandler::iid.matches(iid)) {
        face = static_cast<IComponentHandler*>(this);
    } else if (IComponentHandler2::iid.matches(iid)) {
        face = static_cast<IComponentHandler2*>(this);
    } else if (IComponentHandler3::iid.matches(iid)) {
        // FUnknown is a base of several inherited interfaces, so a direct cast would be ambiguous.
        // Going through IHostApplication also gives the same FUnknown address on each query, which
        // COM-style identity comparison relies on.
        face = static_cast<IComponentHandler3*>(this);
    } else if (IHostApplication::iid.matches(iid) || FUnknown::iid.matches(iid)) {
        face = static_cast<IHostApplication*>(this);
    } else if (IPlugFrame::iid.matches(iid)) {
        face = static_cast<IPlugFrame*>(this);
    }
    *obj = face;
    if (face == nullptr) {
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

uint32 Vst3Host::addRef()
{
    return static_cast<uint32>(refCount.fetch_add(1) + 1);
}

uint32 Vst3Host::release()
{
    // The new count is kept in a local because refCount no longer exists once the object has
    // deleted itself.
    const std::int32_t count = refCount.fetch_sub(1) - 1;
    if (count == 0) {
        delete this;
    }
    return static_cast<uint32>(count);
}

// Waits for a callback running on another thread to leave the lock, then cuts the link. Callbacks
// arriving later, and edits still queued, find a null instance and return early, so the host
// object may outlive the instance.
void Vst3Host::detach()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    instance = nullptr;
}

// Reads instance without a check: call it with the lock held and after the null test. An audio
// thread id of 0 counts as "none" and matches no caller.
bool Vst3Host::onAudioThread() const
{
    const std::uint32_t audio = instance->getAudioThreadId();
    return audio != 0 && audio == static_cast<std::uint32_t>(::gettid());
}

tresult Vst3Host::getName(String128 name)
{
    static const char16_t product[] = u"Quonta Studio";
    // The array size in bytes halved gives UTF-16 units, and the terminator is taken off: 28 bytes
    // / 2 - 1 = 13 units.
    copyToString128(product, sizeof product / 2 - 1, name);
    return kResultOk;
}

// Creates only messages and attribute lists, and only when class id and interface id name the same
// type. The new object goes to the caller without an extra addRef(); for other pairs *obj becomes
// null.
tresult Vst3Host::createInstance(TUID cid, TUID iid, void** obj)
{
    if (IMessage::iid.matches(cid) && IMessage::iid.matches(iid)) {
        *obj = static_cast<IMessage*>(new Vst3Message());
        return kResultOk;
    }
    if (IAttributeList::iid.matches(cid) && IAttributeList::iid.matches(iid)) {
        *obj = static_cast<IAttributeList*>(new Vst3AttributeList());
        return kResultOk;
    }
    *obj = nullptr;
    return kResultFalse;
}

// Shared body of beginEdit() and endEdit(). A call from the audio thread is reported but not
// refused; it goes on to the thread check below like any other. An unknown parameter id can be
// returned as kInvalidArgument only on the main thread, since a queued call has already answered
// kResultOk by the time the id is looked up.
tresult Vst3Host::edit(Edit kind, ParamID id)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (instance == nullptr) {
        return kResultOk;
    }
    const bool begin = kind == Edit::begin;
    if (onAudioThread()) {
        instance->reportMisbehaviour(begin ? beginOnAudioMark : endOnAudioMark,
                                     begin ? String("IComponentHandler::beginEdit() was called on the AudioThread while "
                                                    "it should be called on the MainThread! This is really bad and can "
                                                    "cause audio drop outs.")
                                           : String("IComponentHandler::endEdit() was called on the AudioThread while "
                                                    "it should be called on the MainThread! This is really bad and can "
                                                    "cause audio drop outs."),
                                     true);
    }
    PluginHost& host = instance->getHost();
    if (host.isMainThread()) {
        const std::int32_t index = instance->indexOfParameterId(id);
        if (index < 0) {
            instance->reportMisbehaviour(invalidIdMark,
                                         joinText(begin ? "IComponentHandler::beginEdit() was called with an invalid "
                                                          "parameter ID: "
                                                        : "IComponentHandler::endEdit() was called with an invalid "
                                                          "parameter ID: ",
                                                  static_cast<std::int32_t>(id)),
                                         true);
            return kInvalidArgument;
        }
        if (begin) {
            instance->pluginBeginEditParameter(index, id);
        } else {
            instance->pluginEndEditParameter(index, id);
        }
        return kResultOk;
    }
    // The extra reference keeps this object alive until the queued function has run, even if the
    // plug-in drops its last one meanwhile. On the main thread edit() then takes the direct
    // branch. release() must come after edit() has returned, because it may delete the object
    // whose mutex edit() holds.
    addRef();
    host.asyncExecFunction([this, kind, id] {
        edit(kind, id);
        release();
    });
    return kResultOk;
}

tresult Vst3Host::beginEdit(ParamID id)
{
    return edit(Edit::begin, id);
}

tresult Vst3Host::endEdit(ParamID id)
{
    return edit(Edit::end, id);
}

tresult Vst3Host::performEdit(ParamID id, ParamValue value)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (instance == nullptr) {
        return kResultOk;
    }
    // Written as a negated range test so that NaN, which fails both comparisons, is caught too.
    if (!(value >= 0.0 && value <= 1.0)) {
        instance->reportMisbehaviour(invalidValueMark,
                                     joinText("IComponentHandler::performEdit() was called with an invalid value: ",
                                              vst3NumberText(value), " the value must be normalized, [0..1]"));
        // 1.2 becomes 1.0, -0.3 becomes 0.0 and NaN becomes 0.0; the edit goes on with the
        // corrected value. Since this happens before queueing, the second pass on the main thread
        // sees a valid value and does not report it again.
        value = std::isnan(value) ? 0.0 : std::fmin(std::fmax(value, 0.0), 1.0);
    }
    if (onAudioThread()) {
        instance->reportMisbehaviour(performOnAudioMark,
                                     joinText("IComponentHandler::performEdit(", static_cast<std::int32_t>(id), ", ",
                                              vst3NumberText(value),
                                              " was called on the AudioThread while it should be called on the "
                                              "MainThread! This is really bad and can cause audio drop outs."),
                                     true);
    }
    PluginHost& host = instance->getHost();
    if (host.isMainThread()) {
        const std::int32_t index = instance->indexOfParameterId(id);
        if (index < 0) {
            instance->reportMisbehaviour(
                invalidIdMark,
                joinText("IComponentHandler::performEdit() was called with an invalid parameter ID: ",
                         static_cast<std::int32_t>(id)),
                true);
            return kInvalidArgument;
        }
        instance->pluginChangedNormalizedValue(index, id, value);
        return kResultOk;
    }
    addRef();
    host.asyncExecFunction([this, id, value] {
        performEdit(id, value);
        release();
    });
    return kResultOk;
}

// Translates the flag bits into marks on the instance without doing the restart here, so it runs
// on the calling thread, whichever that is. kReloadComponent stands in for each of the other flags
// tested. After detach() it answers kResultFalse, unlike the edit callbacks.
tresult Vst3Host::restartComponent(int32 flags)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (instance == nullptr) {
        return kResultFalse;
    }
    if (onAudioThread()) {
        instance->reportMisbehaviour(restartOnAudioMark,
                                     String("IComponentHandler::restartComponent() cannot be called from the audio "
                                            "thread"));
    }
    const bool reload = (flags & kReloadComponent) != 0;
    // Bus and latency changes announced while a restart is in progress are ignored; title, value
    // and MIDI mapping changes are still marked.
    const bool restarting = instance->isRestartInProgress();
    if ((reload || (flags & kIoChanged) != 0) && !restarting) {
        instance->markIOBusesChanged();
    }
    if ((reload || (flags & kLatencyChanged) != 0) && !restarting) {
        const PluginIOState* io = instance->getIOState();
        // For an instance with the latency quirk, the announcement counts only if the latency
        // really differs from the one in the current IO state. With 256 samples on both sides
        // nothing is marked; with no IO state yet there is nothing to compare, so it is marked.
        if (!instance->hasLatencyQuirk() || io == nullptr || instance->getLatency() != io->getLatency()) {
            instance->markLatencyChanged();
        }
    }
    if (reload || (flags & kIoTitlesChanged) != 0) {
        instance->markBusNamesChanged();
    }
    if ((reload || (flags & (kParamValuesChanged | kParamTitlesChanged)) != 0) && !instance->isPresetLoading()) {
        instance->markParameterValuesChanged();
    }
    if (reload || (flags & kMidiCCAssignmentChanged) != 0) {
        instance->markParameterListChanged();
    }
    return kResultOk;
}

// Only a nonzero state is passed on; a plug-in cannot clear the modified state through this call.
tresult Vst3Host::setDirty(TBool state)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (instance != nullptr && state != 0) {
        instance->modified();
    }
    return kResultOk;
}

// The view argument is ignored. Without a parameter id, or after detach(), the plug-in gets null
// and no menu.
IContextMenu* Vst3Host::createContextMenu(IPlugView*, const ParamID* paramID)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (paramID == nullptr || instance == nullptr) {
        return nullptr;
    }
    return instance->createParameterContextMenu(*paramID);
}

// Accepts a resize only for the instance's own editor view and for 10 to 16000 pixels per side.
// The window request is made before the view is told its size through onSize(). The lock is still
// held during onSize(); being recursive, it lets the plug-in call back into this host from the
// same thread.
tresult Vst3Host::resizeView(IPlugView* view, ViewRect* newSize)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (instance == nullptr) {
        return kResultOk;
    }
    if (view != instance->getEditorView()) {
        instance->reportMisbehaviour(foreignViewMark,
                                     joinText("IPlugFrame::resizeView() was called with a view pointer different than "
                                              "expected: ",
                                              pointerText(view), " != ", pointerText(instance->getEditorView())));
        return kInvalidArgument;
    }
    if (newSize == nullptr) {
        return kInvalidArgument;
    }
    // Subtracted in 64 bits because the edges come from the plug-in: right 2147483647 and left -1
    // would overflow int32, but here give 2147483648 and fail the range test.
    const std::int64_t width = static_cast<std::int64_t>(newSize->right) - newSize->left;
    const std::int64_t height = static_cast<std::int64_t>(newSize->bottom) - newSize->top;
    if (width < 10 || width > 16000 || height < 10 || height > 16000) {
        instance->reportMisbehaviour(invalidSizeMark,
                                     joinText("IPlugFrame::resizeView() was called with invalid new size: ", std::to_string(width),
                                              "x", std::to_string(height)));
        return kInvalidArgument;
    }
    instance->requestWindowResize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    // The view gets its size at origin zero, whatever position was asked for: {100, 50, 900, 650}
    // becomes {0, 0, 800, 600}.
    ViewRect rect{0, 0, static_cast<int32>(width), static_cast<int32>(height)};
    view->onSize(&rect);
    return kResultOk;
}

void Vst3Host::requestTransportPlay()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (instance != nullptr) {
        instance->requestTransportPlay();
    }
}

} // namespace plugin::vst3
