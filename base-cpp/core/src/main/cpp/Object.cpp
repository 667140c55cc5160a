#include "base/core/Object.h"

#include "base/core/StringBuilder.h"

#include <cxxabi.h>
#include <typeinfo>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace base::core {

namespace {

// Stand-in for the process's assertion path until that is wired in: the default
// handler stops the process, so report and stop.
[[noreturn]] void reportDeletedRelease(const char* file, int line)
{
    std::fprintf(stderr,
                 "Assertion failed\n\nCondition: (mRefCount & OBJECT_WAS_DELETED_MASK) == 0\n"
                 "Trying to call decrementRefCount() on an object which is already deleted (or junk)\n\n"
                 "Location: %s:%d\nFunction: int base::core::Object::decrementRefCount() const\n",
                 file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace

Object::~Object()
{
    // The last act of destruction: a release through a stale pointer meets the mark.
    mRefCount.exchange(OBJECT_WAS_DELETED_MASK);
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

int32_t Object::incrementRefCount() const noexcept
{
    return mRefCount.fetch_add(1) + 1;
}

int32_t Object::decrementRefCount() const
{
    int32_t observed = mRefCount.load();
    if ((observed & OBJECT_WAS_DELETED_MASK) != 0) {
        reportDeletedRelease(__FILE__, __LINE__);
        // Continuing past the check: leave the junk word alone rather than
        // count down memory that is not a live object.
        return observed;
    }
    int32_t count = mRefCount.fetch_sub(1) - 1;
    if (count == 0) {
        Object* self = const_cast<Object*>(this);
        if (self->onLastReference()) {
            self->destroy();
        }
    }
    return count;
}

} // namespace base::core
