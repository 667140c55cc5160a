#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/io/SerializationFormat.h"

namespace modrix::json_io {

// The JSON form of object trees as a serialization format: one shared
// instance, UTF-8 text. Readers are JSONStreamingObjectInput; writers are
// JSONStreamingObjectOutput with string escaping on, over an IndentableOutput
// with the shared JSON indentation settings.
class JSONSerializationFormat : public modrix::io::SerializationFormat {
public:
    // Any thread. The shared instance, made on first use and kept to process
    // exit; never fails.
    static JSONSerializationFormat* getInstance();

    // Any thread. A new reader over `stream`; throws ScannerException when the
    // first token cannot be scanned, and the stream's exceptions.
    base::core::SmartPtr<modrix::io::ObjectInput> createObjectInput(base::core::InputStream* stream) override;
    // Any thread. A new writer over `stream`, starting at line 1, column 1.
    base::core::SmartPtr<modrix::io::ObjectOutput> createObjectOutput(base::core::OutputStream* stream) override;
    // Any thread. UTF-8.
    const base::core::TextEncoding* getTextEncoding() const override;

private:
    JSONSerializationFormat();

    const base::core::TextEncoding* mTextEncoding;
};

} // namespace modrix::json_io
