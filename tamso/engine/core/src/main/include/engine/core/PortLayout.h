#pragma once
// engine::PortLayout — the description of a processor's ports that its owner builds and hands to the
// processor's factory and constructor. Owned by the node that builds it; a layout replaced on the audio thread
// goes back to the model thread to be freed (message 0x10000003 of the argument records).

#include "engine/port/PortType.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace tmo::core {
class Atom;
}

namespace engine {

struct Oversampling;
class ProcessorCreatorSingletonBase;

// A small vector of port types: four entries inline, entry i >= 4 at heap position i - 4.
class PortTypeList {
public:
    static constexpr std::size_t kInline = 4;

    PortTypeList() noexcept = default;
    PortTypeList(std::initializer_list<PortType> types);
    PortTypeList(const PortTypeList& other);
    PortTypeList& operator=(const PortTypeList& other);
    ~PortTypeList();

    // Appends a type; not real-time (may allocate). Throws BadAllocation.
    void push_back(PortType type);
    std::uint64_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    PortType operator[](std::size_t i) const noexcept { return i < kInline ? inlineTypes[i] : heap[i - kInline]; }

private:
    PortType inlineTypes[kInline] = {};
    PortType* heap = nullptr;
    std::uint64_t heapCapacity = 0;
    std::uint64_t count = 0;
};

// Passed through every factory to the processor's constructor; null when the owner builds a single processor.
struct ProcessorCreationArgument {
    std::int32_t voiceCount;
    std::int32_t voiceIndex;
};

struct PortLayout {
    ProcessorCreatorSingletonBase* creator = nullptr; // the factory that builds the processor
    PortTypeList inportTypes;                          // in port order
    PortTypeList outportTypes;                         // in port order
    const Oversampling* oversampling = nullptr;        // processing rate relative to the engine rate
    tmo::core::Atom* atom = nullptr;                   // the model object the processor is built for, or null
};

} // namespace engine
