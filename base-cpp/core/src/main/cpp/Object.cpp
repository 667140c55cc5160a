#include "base/core/Object.h"

#include "base/core/Assertions.h"
#include "base/core/StringBuilder.h"

#include <cxxabi.h>
#include <typeinfo>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace base::core {

namespace {

constexpr const char* DELETED_CHECK_CONDITION = "(mRefCount & OBJECT_WAS_DELETED_MASK) == 0";
constexpr const char* DELETED_CHECK_MESSAGE =
    "Trying to call decrementRefCount() on an object which is already deleted (or junk)";
constexpr const char* DELETED_CHECK_FUNCTION = "int base::core::Object::decrementRefCount() const";

} // namespace

Object::~Object()
{
    // The last act of destruction: a release through a stale pointer meets the mark.
    mRefCount.store(OBJECT_WAS_DELETED_MASK, std::memory_order_release);
}

String Object::toString() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    char address[32];
    std::snprintf(address, sizeof address, "%" PRIxPTR, reinterpret_cast<uintptr_t>(this));
    StringBuilder text;
    text << (status == 0 && demangled ? demangled.get() : mangled) << "@" << address;
    return text.toString();
}

Object* Object::getObject()
{
    return this;
}

const Object* Object::getObject() const
{
    return this;
}

bool Object::onLastReference()
{
    return true;
}

void Object::destroy()
{
    delete this;
}

int32_t Object::releaseDeleted(int32_t observed) const
{
    static bool ignoreDeletedCheck = false;
    if (assertionsEnabled.load(std::memory_order_relaxed) && !ignoreDeletedCheck) {
        assertionFailed(String(DELETED_CHECK_CONDITION), String(DELETED_CHECK_MESSAGE), DELETED_CHECK_FUNCTION,
                        __FILE__, __LINE__, &ignoreDeletedCheck);
        if (ignoreDeletedCheck) {
            reportIgnoredAssertion(String(DELETED_CHECK_CONDITION), String(DELETED_CHECK_MESSAGE),
                                   DELETED_CHECK_FUNCTION, __FILE__, __LINE__);
        }
    }
    // Past the check (a handler chose to go on): leave the junk word alone
    // rather than count down memory that is not a live object.
    return observed;
}

void Object::lastReferenceGone() const
{
    Object* self = const_cast<Object*>(this);
    if (self->onLastReference()) {
        self->destroy();
    }
}

} // namespace base::core
