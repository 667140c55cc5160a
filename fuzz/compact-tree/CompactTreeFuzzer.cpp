// The compact binary tree reader over trees of the generated test schema,
// read as a document or object data is read (any class, non-transient
// properties). A tree that reads must write, read back and write again to
// the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "TestSchemaTrees.h"
#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/ReadOptions.h"

namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;

SmartPtr<ModelObject> read(const std::vector<std::uint8_t>& bytes)
{
    return quonta::fuzz::testSchemaModel().getCoreModule()->getObjectClass()->readObjectFromData(
        bytes, modrix::core::ReadOptions::nonTransientProperties);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SmartPtr<ModelObject> root;
    try {
        root = read(std::vector<std::uint8_t>(data, data + size));
    } catch (const base::core::Exception&) {
        return 0; // the reader's exceptions are its report of bad input
    }
    const std::vector<std::uint8_t> written = quonta::fuzz::toCompact(root.get());
    SmartPtr<ModelObject> again;
    try {
        again = read(written);
    } catch (const base::core::Exception&) {
        std::abort(); // what the writer wrote must read
    }
    if (quonta::fuzz::toCompact(again.get()) != written) {
        std::abort();
    }
    return 0;
}
