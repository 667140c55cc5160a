#pragma once

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "modrix/protocol/ListProtocolValueBase.h"

namespace modrix::protocol {

// An ordered list of protocol values ("values"), each held by the list.
class ListProtocolValue : public ListProtocolValueBase {
public:
    // Any thread. A new value holding one reference.
    static base::core::SmartPtr<ListProtocolValue> create();

    // Resolving thread. A new Vector of general objects, one entry per element resolved with
    // the same context, nulls kept.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;

    // Reader's thread. Converting a list recurses through the lists it holds,
    // also those it holds by reference: their nesting is bounded like the
    // reader's. A list held twice is converted twice, so a few levels of
    // lists that name the one below twice expand exponentially: the values
    // one conversion makes are bounded too. Throws SerializationException
    // beyond MAX_NESTING or MAX_VALUES.
    void objectRead(core::ReadOptions& options) override;
    // Lists read inside this one, plus one; 0 for a list not read.
    uint32_t getNesting() const noexcept { return mNesting; }
    // The values converting this list makes, every nested list counted as
    // often as it is met, itself included; 0 for a list not read.
    uint64_t getValueCount() const noexcept { return mValueCount; }

    static constexpr uint32_t MAX_NESTING = 512;
    static constexpr uint64_t MAX_VALUES = uint64_t(1) << 22;

private:
    uint32_t mNesting = 0;
    uint64_t mValueCount = 0;
};

} // namespace modrix::protocol
