// The JSON tree reader over trees of the generated test schema, read as
// object data in JSON form is read (any class, all properties). A tree that
// reads must write, read back and write again to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "TestSchemaTrees.h"
#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/StdStringOutputStream.h"
#include "base/core/TextEncoding.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/ObjectInput.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/json_io/JSONSerializationFormat.h"

namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;
using modrix::json_io::JSONSerializationFormat;

SmartPtr<ModelObject> read(const void* text, std::size_t size)
{
    SmartPtr<base::core::MemoryInputStream> stream(
        new base::core::MemoryInputStream(text, size, &base::core::TextEncoding::UTF8));
    SmartPtr<modrix::io::ObjectInput> input = JSONSerializationFormat::getInstance()->createObjectInput(stream.get());
    return quonta::fuzz::testSchemaModel().getCoreModule()->getObjectClass()->readObject(
        *input, modrix::core::ReadOptions::allProperties);
}

std::string write(ModelObject* root)
{
    std::string text;
    SmartPtr<base::core::StdStringOutputStream> stream(new base::core::StdStringOutputStream(&text));
    SmartPtr<modrix::io::ObjectOutput> output = JSONSerializationFormat::getInstance()->createObjectOutput(stream.get());
    root->write(*output, modrix::core::WriteOptions::allProperties);
    output->flush();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SmartPtr<ModelObject> root;
    try {
        root = read(data, size);
    } catch (const base::core::Exception&) {
        return 0; // the reader's exceptions are its report of bad input
    }
    const std::string written = write(root.get());
    SmartPtr<ModelObject> again;
    try {
        again = read(written.data(), written.size());
    } catch (const base::core::Exception&) {
        std::abort(); // what the writer wrote must read
    }
    if (write(again.get()) != written) {
        std::abort();
    }
    return 0;
}
