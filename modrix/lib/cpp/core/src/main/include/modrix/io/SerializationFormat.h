#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

namespace base::core {
class InputStream;
class OutputStream;
class TextEncoding;
} // namespace base::core

namespace modrix::io {

class ObjectInput;
class ObjectOutput;

// Makes a matching reader and writer of one form over byte streams.
class SerializationFormat : public base::core::Object {
public:
    // Any thread. A new reader holding `stream`.
    virtual base::core::SmartPtr<ObjectInput> createObjectInput(base::core::InputStream* stream) = 0;
    // Any thread. A new writer holding `stream`.
    virtual base::core::SmartPtr<ObjectOutput> createObjectOutput(base::core::OutputStream* stream) = 0;
    // Any thread. The text encoding of the form, or null for binary forms.
    virtual const base::core::TextEncoding* getTextEncoding() const = 0;
};

} // namespace modrix::io
