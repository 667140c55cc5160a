#pragma once

// Vst3Host: the host context of one VST 3 instance. The plug-in gets it as
// the context of initialize, as the controller's component handler and as
// the editor view's frame; every call becomes an operation of the owning
// instance, moved to the host's main thread where the format asks for it,
// and calls made on the wrong thread are reported.
//
// Life cycle: created by the instance (one reference, the instance's) ->
// detach (the instance link cleared under the lock) before the instance is
// torn down -> freed with its last reference, which a plug-in or a queued
// main-thread call may hold longer. Calls after the detach do nothing.
// Threads: any; every method holds the recursive lock while it looks at the
// instance.

#include <atomic>
#include <mutex>

#include "plugin/vst3/Vst3Interfaces.h"
#include "plugin/vst3/Vst3Message.h"

namespace plugin::vst3 {

class Vst3PluginInstance;

class Vst3Host final : public IHostApplication,
                       public IComponentHandler,
                       public IComponentHandler2,
                       public IComponentHandler3,
                       public IPlugFrame,
                       public ITransportControl {
public:
    explicit Vst3Host(Vst3PluginInstance* instance);
    Vst3Host(const Vst3Host&) = delete;
    Vst3Host& operator=(const Vst3Host&) = delete;

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;

    tresult getName(String128 name) override;
    tresult createInstance(TUID cid, TUID iid, void** obj) override;

    tresult beginEdit(ParamID id) override;
    tresult performEdit(ParamID id, ParamValue valueNormalized) override;
    tresult endEdit(ParamID id) override;
    tresult restartComponent(int32 flags) override;

    tresult setDirty(TBool state) override;
    tresult requestOpenEditor(FIDString) override { return kResultFalse; }
    tresult startGroupEdit() override { return kResultOk; }
    tresult finishGroupEdit() override { return kResultOk; }

    IContextMenu* createContextMenu(IPlugView* view, const ParamID* paramID) override;

    tresult resizeView(IPlugView* view, ViewRect* newSize) override;

    void requestTransportPlay() override;

    // Main thread, by the instance before its teardown.
    void detach();
    IHostApplication* asHostApplication() { return this; }
    IComponentHandler* asComponentHandler() { return this; }
    IPlugFrame* asPlugFrame() { return this; }

private:
    ~Vst3Host();
    enum class Edit { begin, end };
    tresult edit(Edit kind, ParamID id);
    bool onAudioThread() const;

    std::atomic<std::int32_t> refCount{1};
    std::recursive_mutex lock;
    Vst3PluginInstance* instance;
    Vst3AttributeList* attributes;
    bool beginOnAudioMark = false;
    bool endOnAudioMark = false;
    bool performOnAudioMark = false;
    bool invalidValueMark = false;
    bool restartOnAudioMark = false;
    bool invalidIdMark = false;
    bool foreignViewMark = false;
    bool invalidSizeMark = false;
};

} // namespace plugin::vst3
