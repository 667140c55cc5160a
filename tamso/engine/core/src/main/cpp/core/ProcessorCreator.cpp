/*
 * Turns a mangled type name into readable text, or returns it unchanged on failure; the
 * demangler's malloc'd result is freed automatically.
 */
#include "engine/core/ProcessorCreator.h"

namespace engine {

std::string demangleTypeName(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                    std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

} // namespace engine
