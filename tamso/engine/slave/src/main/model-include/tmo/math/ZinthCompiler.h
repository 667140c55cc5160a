#pragma once

// The seam between the DSP-language atom and the process's compiler: the
// engine's model side knows no LLVM. The engine program installs the JIT
// pool's factory at start-up; the compiler is made on the first compile
// request and lives until the process ends. Tests install a compiler of
// their own (a scripted one, or the real pool).
//
// Threads: everything on the object manager's thread, except a task's wait,
// which any thread may do.

#include <cstdint>
#include <string>

#include "base/core/RefCountable.h"
#include "base/core/SmartPtr.h"
#include "zinth/ComponentInterface.h"

namespace zinth_cache {
class ZinthCompilerCacheEntry;
}

namespace tmo::common_atoms {

// One compile: 0 queued, 1 compiling, 2 ready (the interface is set), 3
// failed (the message is set).
class ZinthCompileTask : public base::core::RefCountable {
public:
    enum State : int32_t { QUEUED = 0, COMPILING = 1, READY = 2, FAILED = 3 };

    virtual int32_t getState() const = 0;
    // Blocks until the state is 2 or 3 and the compiler has recorded it.
    virtual void waitUntilFinished() = 0;
    virtual zinth::ComponentInterface* getInterface() const = 0;
    virtual std::string getMessage() const = 0;
    // The compiled entry's "name".
    virtual std::string getEntryName() const = 0;
};

class ZinthCompiler {
public:
    // {prototype, none}: compiled before; {none, none}: failed before;
    // {prototype, task}: just compiled; {none, task}: queued, running or just failed.
    struct SearchResult {
        base::core::SmartPtr<zinth::ComponentInterface> interface;
        base::core::SmartPtr<ZinthCompileTask> task;
    };

    virtual ~ZinthCompiler() = default;
    virtual SearchResult search(zinth_cache::ZinthCompilerCacheEntry* entry) = 0;
};

using ZinthCompilerFactory = ZinthCompiler* (*)();

// Start-up: how the compiler is made when the first compile asks for it.
void setZinthCompilerFactory(ZinthCompilerFactory factory);
// Tests: the compiler to use from now on (not owned; null: none, or the
// factory's on the next request).
void setZinthCompiler(ZinthCompiler* compiler);
// The compiler, made on first use; null when none is installed.
ZinthCompiler* getZinthCompiler();

} // namespace tmo::common_atoms
