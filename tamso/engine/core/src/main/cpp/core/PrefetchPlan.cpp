#include "engine/core/PrefetchPlan.h"

#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/Processor.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

namespace engine {

namespace {

// How far back a new line is looked for: the lines of one part and its ports stand close together.
constexpr std::size_t kRecentLines = 16;

const void* lineOf(const void* address) noexcept {
    const std::uintptr_t mask = ~std::uintptr_t(PrefetchPlan::kLineBytes - 1);
    return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(address) & mask);
}

} // namespace

void PrefetchPlan::add(const void* address) noexcept {
    if (address == nullptr || count == kCapacity) {
        return;
    }
    const void* line = lineOf(address);
    for (std::size_t i = count; i > 0 && count - i < kRecentLines; --i) {
        if (lines[i - 1] == line) {
            return;
        }
    }
    lines[count++] = line;
}

bool PrefetchPlan::holds(const void* address) const noexcept {
    const void* line = lineOf(address);
    for (std::size_t i = 0; i < count; ++i) {
        if (lines[i] == line) {
            return true;
        }
    }
    return false;
}

void PrefetchPlan::addLines(const void* address, std::size_t number) noexcept {
    const auto* bytes = static_cast<const char*>(address);
    for (std::size_t i = 0; i < number; ++i) {
        add(bytes + i * kLineBytes);
    }
}

void PrefetchPlan::addOutport(const Outport* outport) noexcept {
    if (outport == nullptr) {
        return;
    }
    add(outport);
    add(outport->buffer);
    if (outport->buffer != nullptr) {
        if (const auto* events = dynamic_cast<const EventOutport*>(outport)) {
            add(events->getBuffer()->data);
        }
    }
}

void PrefetchPlan::addProcessable(Processable* processable) noexcept {
    if (processable == nullptr) {
        return;
    }
    // One line: most parts keep what a block reads up front, and at many tracks every line listed and never
    // read takes a miss slot from a line that is. A part that reads further in is given its lines by its owner.
    add(processable);
    auto* processor = dynamic_cast<Processor*>(processable);
    if (processor == nullptr) {
        return;
    }
    // Ports listed in vectors are reached through the vectors' storage, a block of its own: without it, each
    // port waits for that line first.
    if (auto* dynamic = dynamic_cast<DynamicPortsProcessor*>(processor)) {
        add(&dynamic->inports);
        add(&dynamic->outports);
        add(dynamic->inports.data());
        add(dynamic->outports.data());
    }
    for (uint i = 0, n = processor->getNumOutports(); i < n; ++i) {
        addOutport(processor->getOutport(i));
    }
    for (uint i = 0, n = processor->getNumInports(); i < n; ++i) {
        if (const Inport* inport = processor->getInport(i)) {
            add(inport);
            add(inport->buffer);
            if (inport->buffer != nullptr &&
                (dynamic_cast<const EventInport*>(inport) != nullptr ||
                 dynamic_cast<const DiscreteParameterInport*>(inport) != nullptr)) {
                add(static_cast<const EventBufferBase*>(inport->buffer)->data);
            }
        }
    }
}

} // namespace engine
