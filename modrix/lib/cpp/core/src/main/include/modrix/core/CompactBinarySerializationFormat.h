#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/core/Model.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/io/SerializationFormat.h"

namespace modrix::core {

// Makes compact binary readers and writers. A format without a Model or
// ReadOptions makes only writers.
class CompactBinarySerializationFormat : public modrix::io::SerializationFormat {
public:
    // Holds both; either may be null in a format used only for writing.
    CompactBinarySerializationFormat(Model* model, ReadOptions* options);
    ~CompactBinarySerializationFormat() override;

    // Any thread. Stops the process when the format has no Model or options.
    base::core::SmartPtr<modrix::io::ObjectInput> createObjectInput(base::core::InputStream* stream) override;
    base::core::SmartPtr<modrix::io::ObjectOutput> createObjectOutput(base::core::OutputStream* stream) override;
    // Null: the form is binary.
    const base::core::TextEncoding* getTextEncoding() const override { return nullptr; }

private:
    base::core::SmartPtr<Model> mModel;
    base::core::SmartPtr<ReadOptions> mOptions;
};

} // namespace modrix::core
