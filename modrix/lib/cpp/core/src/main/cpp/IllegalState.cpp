/*
 * Turns the encoded type name from the C++ runtime into a readable one, and falls back to the
 * encoded name if that fails.
 */
#include "IllegalState.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace modrix::core::detail {

std::string dynamicClassName(const std::type_info& type)
{
    int status = 0;
    // __cxa_demangle returns memory from malloc, so it is released with std::free and not with
    // delete.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

} // namespace modrix::core::detail
