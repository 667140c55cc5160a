/*
 * Builds the inputs of the JIT tests: component() assembles IR text, and EntryMaker wraps such
 * text in a cache entry that names the functions to look up. The two are tied by those names, so a
 * function renamed in the IR must be renamed in entry() as well. The base text has no constructor
 * or destructor; a body such as kQuietLifecycle has to add them.
 */
#pragma once

// Hand-written IR components and compiler-cache entries for the JIT's tests.

#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/Model.h"
#include "zinth_cache/PortInfo.h"
#include "zinth_cache/PortKind.h"
#include "zinth_cache/ZinthCacheModule.h"
#include "zinth_cache/ZinthCompilerCacheEntry.h"

namespace zinth::test {

// The entry points every component defines, with `body` added; process is
// left to the body unless withProcess.
inline std::string component(const std::string& body, bool withProcess = true)
{
    std::string ir = R"(
declare void @zinth_dbg_print_int(i32)
declare void @zinth_dbg_print_endl()
define void @start(i8* %s, i32 %e) { ret void }
define void @stop(i8* %s) { ret void }
define i64 @size() { ret i64 40 }
define void @init(i8* %s, i8* %ev) { ret void }
)";
    // A body that defines its own process must pass false here, because LLVM rejects a second
    // definition of the same function.
    if (withProcess) {
        ir += R"(
define i32 @process(i8* %s, float** %in, i64 %inmask, float** %out, i64* %outmask, i8* %evin, i8* %evout) {
  ret i32 0
}
)";
    }
    return ir + body;
}

// Constructor and destructor that do nothing.
inline const char* kQuietLifecycle = R"(
define void @ctor(i8* %s, i8* %m) { ret void }
define void @dtor(i8* %s) { ret void }
)";

// Creates model objects outside any stored document. Its constructor registers the cache module
// first, since make() is given class definitions taken from that module's instance.
class EntryMaker {
public:
    EntryMaker()
    {
        model = new modrix::core::Model();
        zinth_cache::ZinthCacheModule::ensureRegistered(*model);
    }

    template <class T>
    base::core::SmartPtr<T> make(modrix::core::ClassDefinition* c)
    {
        // A bare instance is not ready for use: its relationships are set up first, then each
        // property gets its default, so callers set only what they care about.
        base::core::SmartPtr<modrix::core::ModelObject> object(c->newInstance());
        object->initRelationships();
        for (modrix::core::PropertyDefinition* property : c->getProperties()) {
            property->resetToDefault(object.get());
        }
        // The cast is unchecked, so T must be the type that the class definition creates. The
        // local pointer holds the object until the returned one has been built.
        return base::core::SmartPtr<T>(static_cast<T*>(object.get()));
    }

    base::core::SmartPtr<zinth_cache::ZinthCompilerCacheEntry> entry(const std::string& ir)
    {
        auto e = make<zinth_cache::ZinthCompilerCacheEntry>(
            zinth_cache::ZinthCacheModule::instance->zinthCompilerCacheEntryClass.get());
        e->setLlvmIr(base::core::String(ir.c_str()));
        // These names match the functions in component() and kQuietLifecycle.
        e->setConstructorSymbol(base::core::String("ctor"));
        e->setDestructorSymbol(base::core::String("dtor"));
        e->setStartSymbol(base::core::String("start"));
        e->setStopSymbol(base::core::String("stop"));
        e->setSizeofSymbol(base::core::String("size"));
        e->setProcessSymbol(base::core::String("process"));
        e->setInitValueOutportsSymbol(base::core::String("init"));
        e->setName(base::core::String("test component"));
        return e;
    }

    base::core::SmartPtr<zinth_cache::PortInfo> port(zinth_cache::PortKind* kind, int32_t index, int32_t channels = 1,
                                                     int32_t eventSize = 8)
    {
        auto p = make<zinth_cache::PortInfo>(zinth_cache::ZinthCacheModule::instance->portInfoClass.get());
        p->setKind(kind);
        p->setIndex(index);
        p->setChannelCount(channels);
        p->setEventSize(eventSize);
        return p;
    }

    base::core::SmartPtr<modrix::core::Model> model;
};

} // namespace zinth::test
