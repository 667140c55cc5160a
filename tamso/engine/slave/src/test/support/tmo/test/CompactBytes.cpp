/*
 * Round-trips a model object through bytes held in memory. The writer puts an output on a stream
 * that appends to a local vector; the reader hands such bytes to the class definition. Both sides
 * pass their all-properties options.
 */
#include "tmo/test/CompactBytes.h"

#include "base/core/VectorOutputStream.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/WriteOptions.h"

namespace tmo::test {

using base::core::SmartPtr;

std::vector<uint8_t> writeCompactBytes(modrix::core::ModelObject* root)
{
    std::vector<uint8_t> bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<modrix::core::CompactBinaryObjectOutput> output(new modrix::core::CompactBinaryObjectOutput(stream.get()));
    root->write(*output, modrix::core::WriteOptions::allProperties);
    // Flushed before `bytes` is returned, so that nothing the output still holds is left out.
    output->flush();
    return bytes;
}

SmartPtr<modrix::core::ModelObject> readCompactBytes(modrix::core::ClassDefinition* c,
                                                     const std::vector<uint8_t>& bytes)
{
    return c->readObjectFromData(bytes, modrix::core::ReadOptions::allProperties);
}

} // namespace tmo::test
