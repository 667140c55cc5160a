#pragma once

#include "modrix/io/SerializationException.h"

namespace modrix::io {

class TypeIdentifier;

// A stored value whose type cannot be delivered in the asked-for type:
// "Cannot convert a value from type <from> to type <to>.".
class CannotConvertTypeException : public SerializationException {
public:
    CannotConvertTypeException(const TypeIdentifier* fromType, const TypeIdentifier* toType);
    BASE_CORE_EXCEPTION_CLONE(CannotConvertTypeException)

    const TypeIdentifier* getFromType() const noexcept { return mFromType; }
    const TypeIdentifier* getToType() const noexcept { return mToType; }

private:
    const TypeIdentifier* mFromType;
    const TypeIdentifier* mToType;
};

} // namespace modrix::io
