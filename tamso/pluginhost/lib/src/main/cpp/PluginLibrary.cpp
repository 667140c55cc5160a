/*
 * Checks a plug-in binary's machine type and wraps dlopen, dlsym and dlclose, with null standing
 * for a library or symbol that could not be had.
 */
#include "plugin/PluginLibrary.h"

#include <dlfcn.h>

#include "base/core/ExecutableFile.h"
#include "plugin/PluginApi.h"
#include "plugin/PluginText.h"

using namespace base::core;

namespace plugin {

void checkPluginArchitecture(const String& path, const char* kind)
{
    std::uint16_t machine = 0;
    try {
        machine = getImageFileMachineForBinary(path);
    } catch (...) {
        throw PluginException(joinText("getImageFileMachineForBinary for ", kind, " ", path, " failed."));
    }
    if (machine != 0x8664) {
        throw WrongPluginArchitectureException(String("Wrong architecture"));
    }
}

void* openPluginLibrary(const String& path)
{
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the library's symbols from serving libraries loaded later.
    return ::dlopen(path.toStdString().c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* findPluginSymbol(void* library, const char* name)
{
    return library == nullptr ? nullptr : ::dlsym(library, name);
}

void closePluginLibrary(void* library)
{
    if (library != nullptr) {
        ::dlclose(library);
    }
}

} // namespace plugin
