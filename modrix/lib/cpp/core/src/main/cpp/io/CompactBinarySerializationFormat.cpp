/*
 * Hands out the compact binary reader and writer for a stream; reading needs a model and read
 * options to find classes and filter properties, while writing needs neither.
 */
#include "modrix/core/CompactBinarySerializationFormat.h"

#include "../IllegalState.h"
#include "modrix/core/CompactBinaryObjectInput.h"
#include "modrix/core/CompactBinaryObjectOutput.h"

namespace modrix::core {

CompactBinarySerializationFormat::CompactBinarySerializationFormat(Model* model, ReadOptions* options)
    : mModel(model), mOptions(options)
{
}

CompactBinarySerializationFormat::~CompactBinarySerializationFormat() = default;

base::core::SmartPtr<modrix::io::ObjectInput>
CompactBinarySerializationFormat::createObjectInput(base::core::InputStream* stream)
{
    // Tested before the reader is built, because it uses both whenever an object begins. A format
    // without them can still create outputs.
    if (!mModel || !mOptions) {
        MODRIX_ILLEGAL_STATE("A compact binary format without a model or read options cannot read");
    }
    return base::core::SmartPtr<modrix::io::ObjectInput>(
        new CompactBinaryObjectInput(stream, mModel.get(), mOptions.get()));
}

base::core::SmartPtr<modrix::io::ObjectOutput>
CompactBinarySerializationFormat::createObjectOutput(base::core::OutputStream* stream)
{
    return base::core::SmartPtr<modrix::io::ObjectOutput>(new CompactBinaryObjectOutput(stream));
}

} // namespace modrix::core
