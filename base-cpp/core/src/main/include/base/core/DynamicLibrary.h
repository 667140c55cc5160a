#pragma once

#include "base/core/Object.h"
#include "base/core/String.h"

namespace base::core {

// A library loaded at run time whose entry points a subclass looks up once,
// in resolveSymbols, right after loading. The module is never unloaded:
// destroying the object leaves it in the process. Loaded and queried by the
// thread that owns it.
class DynamicLibrary : public Object {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() override = default;

    // Owner thread. Nothing when already loaded. Otherwise loads the library
    // (all symbols bound now, kept local to it), then calls resolveSymbols; if
    // that throws an Exception the handle is forgotten and the exception passes
    // on, so a later load tries again. Throws DynamicLibraryNotFoundException
    // "Could not load dynamic library \"<path>\"" when it cannot be loaded.
    void load(const String& path);

    // Owner thread. The address of an exported name. Throws IOException
    // "Could not find symbol with name <name>: <reason>" when nothing is loaded
    // or the name is not exported.
    void* getSymbol(const char* name) const;

    // Casts getSymbol's address to a function-pointer type.
    template <class F>
    F getFunction(const char* name) const
    {
        return reinterpret_cast<F>(getSymbol(name));
    }

    bool isLoaded() const noexcept { return handle != nullptr; }

protected:
    // Owner thread. Takes a module some other owner has already loaded (and
    // will free) as this library's, then calls resolveSymbols; when that
    // throws an Exception the module is forgotten again and it passes on.
    // Nothing when a module is already held.
    void attachLoadedModule(void* module);

    // Called once after each successful load; empty here. Subclasses look up
    // and store their entry points with getSymbol.
    virtual void resolveSymbols() {}

private:
    void* handle = nullptr;
};

} // namespace base::core
