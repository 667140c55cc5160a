#include "base/core/DynamicLibrary.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"

#include <dlfcn.h>

namespace base::core {

void DynamicLibrary::load(const String& path)
{
    if (handle) {
        return;
    }
    void* loaded = dlopen(path.toStdString().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!loaded) {
        StringBuilder message;
        message << "Could not load dynamic library \"" << path << "\"";
        throw DynamicLibraryNotFoundException(message.toString());
    }
    attachLoadedModule(loaded);
}

void DynamicLibrary::attachLoadedModule(void* module)
{
    if (handle) {
        return;
    }
    handle = module;
    try {
        resolveSymbols();
    } catch (const Exception&) {
        handle = nullptr;
        throw;
    }
}

void* DynamicLibrary::getSymbol(const char* name) const
{
    const char* reason = "no library loaded";
    if (handle) {
        dlerror();
        void* address = dlsym(handle, name);
        const char* error = dlerror();
        if (!error) {
            return address;
        }
        reason = error;
    }
    StringBuilder message;
    message << "Could not find symbol with name " << name << ": " << reason;
    throw IOException(message.toString());
}

} // namespace base::core
