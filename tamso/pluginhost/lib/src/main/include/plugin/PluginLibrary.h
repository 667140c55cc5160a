#pragma once

// What the three format loaders share about a library file: the architecture
// check before anything of the file is mapped, and the loader's calls.

#include "base/core/String.h"

namespace plugin {

// Throws PluginException "getImageFileMachineForBinary for <kind> " + path +
// " failed." when the file's machine cannot be read, and
// WrongPluginArchitectureException when it is not x86-64.
void checkPluginArchitecture(const base::core::String& path, const char* kind);

// dlopen with immediate binding, symbols kept local; null on failure
// (dlerror() tells why).
void* openPluginLibrary(const base::core::String& path);
void* findPluginSymbol(void* library, const char* name);
void closePluginLibrary(void* library);

} // namespace plugin
