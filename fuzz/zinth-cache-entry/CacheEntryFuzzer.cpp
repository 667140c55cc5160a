// A compiler-cache entry file as the engine reads it: one object of whatever
// registered class the file names, in compact binary form, against the
// engine's model. An entry that reads must write, read and write again to the
// same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RegisterSchemaModules.h"
#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/UnknownClassException.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/SerializationException.h"
#include "zinth_cache/ZinthCompilerCacheEntry.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Built once: reading never changes the model.
modrix::core::Model* model = nullptr;

Bytes write(modrix::core::ModelObject* root)
{
    Bytes bytes;
    base::core::SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    base::core::SmartPtr<modrix::core::CompactBinaryObjectOutput> output(
        new modrix::core::CompactBinaryObjectOutput(stream.get()));
    root->write(*output, modrix::core::WriteOptions::nonTransientProperties);
    return bytes;
}

base::core::SmartPtr<modrix::core::ModelObject> read(const Bytes& bytes)
{
    return model->getCoreModule()->getObjectClass()->readObjectFromData(
        bytes, modrix::core::ReadOptions::nonTransientProperties);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    model = new modrix::core::Model();
    model->incrementRefCount();
    quonta::schema::registerSchemaModules(*model);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (model == nullptr) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    try {
        base::core::SmartPtr<modrix::core::ModelObject> object = read(Bytes(data, data + size));
        if (dynamic_cast<zinth_cache::ZinthCompilerCacheEntry*>(object.get()) != nullptr) {
            Bytes first = write(object.get());
            if (write(read(first).get()) != first) {
                std::abort();
            }
        }
    } catch (const base::core::IOException&) {
        // Cut short: "End of stream".
    } catch (const modrix::io::SerializationException&) {
        // Unknown class or enum value, wrong element class, bad reference, a count beyond the input.
    } catch (const modrix::core::UnknownClassNameException&) {
        // A class named by a name the model does not know.
    }
    return 0;
}
