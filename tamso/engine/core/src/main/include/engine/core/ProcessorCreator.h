#pragma once
// engine::ProcessorCreatorSingleton — the one factory object of each processor class.
//
// Code that builds processors never names their class: it holds a ProcessorCreatorSingletonBase* (a model
// atom answers its factory, a port layout carries it in `creator`, the outport converters use the factories
// of their stages). A factory is a function-level static made on first use under the thread-safe static
// guard; it lives until the process ends, holds no state and may be used from any thread.
//
// The processor class T is constructed as T(const PortLayout*, const ProcessorCreationArgument*); the
// argument ({voice count, voice index} when one processor is built per voice, else null) is passed through.

#include "engine/core/AlignedClass.h"
#include "engine/core/PortLayout.h"
#include "engine/core/Processor.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <string>
#include <typeinfo>

namespace engine {

class ProcessorCreatorSingletonBase {
public:
    virtual ~ProcessorCreatorSingletonBase() = default;
    // Constructs the processor in `memory` (64-byte aligned, at least the class's size); the caller owns the
    // memory and destroys the processor through its virtual destructor before releasing it.
    virtual Processor* constructAt(void* memory, const PortLayout* layout,
                                   const ProcessorCreationArgument* argument) = 0;
    // A new processor on a 64-byte boundary, deleted with `delete`. Throws BadAllocation; when the
    // constructor throws, the memory is freed and the exception passes on.
    virtual Processor* create(const PortLayout* layout, const ProcessorCreationArgument* argument) = 0;
    // The processor class's name ("engine::EventResamplerProcessor").
    virtual const char* getTypeName() const = 0;
    // Bytes constructAt needs.
    virtual std::size_t getInstanceSize() const = 0;
};

// The demangled name of a type's typeid name.
std::string demangleTypeName(const char* mangled);

template <class T>
class ProcessorCreatorSingleton final : public ProcessorCreatorSingletonBase {
public:
    static ProcessorCreatorSingleton* getInstance() {
        static ProcessorCreatorSingleton* instance = new ProcessorCreatorSingleton();
        return instance;
    }

    T* constructAt(void* memory, const PortLayout* layout, const ProcessorCreationArgument* argument) override {
        return ::new (memory) T(layout, argument);
    }

    T* create(const PortLayout* layout, const ProcessorCreationArgument* argument) override {
        void* memory = alignedAllocate(sizeof(T), 64);
        try {
            return ::new (memory) T(layout, argument);
        } catch (...) {
            alignedFree(memory);
            throw;
        }
    }

    const char* getTypeName() const override { return typeName.c_str(); }
    std::size_t getInstanceSize() const override { return sizeof(T); }

private:
    ProcessorCreatorSingleton() : typeName(demangleTypeName(typeid(T).name())) {}

    const std::string typeName;
};

} // namespace engine
