#pragma once

#include <cstddef>
#include <cstdint>

#include "base/core/Object.h"
#include "base/core/String.h"

namespace modrix::core {

// One value of a schema enum: a name ("rate_1_4") and the number that
// streams carry. Each generated enum has one value class answering the two
// enum queries and one static instance per value, made at start-up and
// compared by identity.
//
// A value holds a reference to itself from construction on, so releasing
// references never frees it; deleting one is a programming error that stops
// the process.
class EnumValue : public base::core::Object {
public:
    EnumValue(const base::core::String& name, int32_t number);

    // Any thread. The name.
    base::core::String toString() const override;
    // Any thread. The qualified name of the enum ("tamso_core.accent_rate").
    virtual base::core::String getEnumName() const = 0;
    // Any thread. The enum's type id.
    virtual int32_t getEnumTypeId() const = 0;

    // Any thread.
    const base::core::String& getName() const noexcept { return mName; }
    int32_t getNumber() const noexcept { return mNumber; }

    // Values may be made anywhere; deleting one stops the process.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory);
    static void operator delete(void* memory, std::size_t size);

private:
    base::core::String mName;
    int32_t mNumber;
};

} // namespace modrix::core
