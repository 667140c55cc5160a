#pragma once

#include "modrix/io/SerializationException.h"

namespace modrix::io {

// A text read as a UUID that is no UUID text: "Invalid UUID <text>.".
class InvalidUUIDException : public SerializationException {
public:
    explicit InvalidUUIDException(const base::core::String& text);
    BASE_CORE_EXCEPTION_CLONE(InvalidUUIDException)

    const base::core::String& getText() const noexcept { return mText; }

private:
    base::core::String mText;
};

} // namespace modrix::io
