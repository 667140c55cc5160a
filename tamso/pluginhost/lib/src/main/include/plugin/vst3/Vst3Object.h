#pragma once

// The reference counting and interface answer shared by the host's own VST 3
// objects: one interface besides FUnknown, a count that starts at 1 and is
// changed atomically, and deletion at 0 through the virtual destructor (the
// last slot, after the interface's).

#include <atomic>

#include "plugin/vst3/Vst3Events.h"

namespace plugin::vst3 {

template <class Interface>
class Vst3Object : public Interface {
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknown::iid.matches(iid) || Interface::iid.matches(iid)) {
            addRef();
            *obj = static_cast<Interface*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return static_cast<uint32>(refCount.fetch_add(1) + 1); }
    uint32 release() override
    {
        const std::int32_t count = refCount.fetch_sub(1) - 1;
        if (count == 0) {
            delete this;
        }
        return static_cast<uint32>(count);
    }

protected:
    Vst3Object() = default;
    virtual ~Vst3Object() = default;

private:
    std::atomic<std::int32_t> refCount{1};
};

} // namespace plugin::vst3
