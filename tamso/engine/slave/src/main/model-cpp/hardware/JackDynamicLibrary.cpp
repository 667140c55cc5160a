/*
 * Keeps the process's JACK client library and binds its entry points to members of the same names.
 * Callers reach it through global(), which yields the library added last, and hand port lists back
 * through freePorts.
 */
#include "tmo/hardware/JackDynamicLibrary.h"

#include <cstdlib>
#include "base/core/Exception.h"
#include <vector>

#include "base/core/SmartPtr.h"

namespace tmo::preferences {

namespace {

std::vector<base::core::SmartPtr<JackDynamicLibrary>>& libraries()
{
    static std::vector<base::core::SmartPtr<JackDynamicLibrary>> made{
        base::core::SmartPtr<JackDynamicLibrary>(new JackDynamicLibrary(base::core::String(
            JackDynamicLibrary::defaultFileName)))};
    return made;
}

} // namespace

JackDynamicLibrary& JackDynamicLibrary::global()
{
    return *libraries().back();
}

void JackDynamicLibrary::replaceGlobalForTest(const base::core::String& file)
{
    // Earlier libraries stay in the vector, so references already obtained from global() remain
    // valid.
    libraries().emplace_back(new JackDynamicLibrary(file));
}

void JackDynamicLibrary::resolveSymbols()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define QUONTA_JACK_RESOLVE(name) name = getFunction<decltype(&::name)>(#name);
    QUONTA_JACK_ENTRY_POINTS(QUONTA_JACK_RESOLVE)
#undef QUONTA_JACK_RESOLVE
#pragma GCC diagnostic pop
    try {
        jack_free = getFunction<decltype(&::jack_free)>("jack_free");
    } catch (const base::core::Exception&) {
        // Unlike the entry points above, jack_free is optional: null makes freePorts fall back to
        // the C library's free.
        jack_free = nullptr;
    }
}

void JackDynamicLibrary::freePorts(const char** ports) const
{
    if (!ports) {
        return;
    }
    if (jack_free) {
        jack_free(static_cast<void*>(ports));
    } else {
        std::free(static_cast<void*>(ports));
    }
}

} // namespace tmo::preferences
