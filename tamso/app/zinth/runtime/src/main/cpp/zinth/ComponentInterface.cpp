/*
 * Creates component instances from a descriptor and owns their zeroed, 32-byte aligned state. Each
 * instance has its own state, while a counted mono context can be shared: createInstance makes a
 * new one if the descriptor asks for mono state, and createVoiceInstance reuses the current one.
 */
#include "zinth/ComponentInterface.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zinth {

void* ComponentInterface::allocateState(uint64_t bytes)
{
    // Rounds up to a multiple of 32: 40 gives 71 / 32 * 32 = 64. A size near the 64-bit limit
    // wraps to a smaller value, which the next check catches.
    uint64_t rounded = (bytes + 31) / 32 * 32;
    if (rounded < bytes) {
        throw std::bad_alloc();
    }
    // aligned_alloc wants a size that is a non-zero multiple of the alignment.
    void* block = std::aligned_alloc(32, rounded == 0 ? 32 : rounded);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    std::memset(block, 0, bytes);
    return block;
}

void ComponentInterface::freeState(void* state) noexcept
{
    std::free(state);
}

ComponentInterface::MonoCtx::MonoCtx(Descriptor* descriptor)
    : monoState_(allocateState(descriptor->monoSize)), descriptor_(descriptor)
{
}

ComponentInterface::MonoCtx::~MonoCtx()
{
    if (descriptor_->monoDestructor != nullptr) {
        descriptor_->monoDestructor(monoState_);
    }
    freeState(monoState_);
}

ComponentInterface::~ComponentInterface()
{
    // This runs before the members are released, so the component's destructor can still reach the
    // mono state it was constructed with.
    if (descriptor_ && descriptor_->destructor != nullptr && instanceState_ != nullptr) {
        descriptor_->destructor(instanceState_);
    }
    freeState(instanceState_);
}

base::core::SmartPtr<ComponentInterface> ComponentInterface::createVoiceInstance() const
{
    // The descriptor joins last: an instance released before its constructor
    // ran only frees its state.
    base::core::SmartPtr<ComponentInterface> instance(new ComponentInterface());
    instance->instanceState_ = allocateState(descriptor_->instanceSize);
    instance->monoContext_ = monoContext_;
    instance->descriptor_ = descriptor_;
    descriptor_->constructor(instance->instanceState_, monoContext_ ? monoContext_->monoState() : nullptr);
    return instance;
}

base::core::SmartPtr<ComponentInterface> ComponentInterface::createInstance() const
{
    // Without mono state there is nothing separate to create.
    if (descriptor_->monoSize == 0) {
        return createVoiceInstance();
    }
    base::core::SmartPtr<ComponentInterface> instance(new ComponentInterface());
    instance->instanceState_ = allocateState(descriptor_->instanceSize);
    base::core::SmartPtr<MonoCtx> mono(new MonoCtx(descriptor_.get()));
    // The mono context's destructor may run from here on: its state exists.
    instance->monoContext_ = mono;
    instance->descriptor_ = descriptor_;
    // The mono constructor comes first because the instance constructor receives the mono state.
    if (descriptor_->monoConstructor != nullptr) {
        descriptor_->monoConstructor(instance->monoContext_->monoState());
    }
    descriptor_->constructor(instance->instanceState_, instance->monoContext_->monoState());
    return instance;
}

} // namespace zinth
