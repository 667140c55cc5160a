// The compact binary tree reader over trees of the generated test schema,
// read as a document or object data is read (any class, non-transient
// properties). A tree that reads must write, read back and write again to
// the same bytes. The bytes read through a stream of another class (the
// reader's general path) must end alike: the same tree or the same
// exception.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

#include "TestSchemaTrees.h"
#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/TextEncoding.h"
#include "base/core/VectorInputStream.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinaryObjectInput.h"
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

class OtherVectorInputStream final : public base::core::VectorInputStream {
public:
    using VectorInputStream::VectorInputStream;
};

// The tree's bytes, or the exception's class and text.
std::string outcome(const std::vector<std::uint8_t>& bytes, bool general)
{
    modrix::core::ClassDefinition* objects = quonta::fuzz::testSchemaModel().getCoreModule()->getObjectClass();
    try {
        SmartPtr<ModelObject> root;
        if (general) {
            SmartPtr<base::core::InputStream> stream(
                new OtherVectorInputStream(&bytes, &base::core::TextEncoding::UTF8));
            SmartPtr<modrix::core::CompactBinaryObjectInput> input(new modrix::core::CompactBinaryObjectInput(
                stream.get(), objects->getModel(), modrix::core::ReadOptions::nonTransientProperties));
            root = objects->readObject(*input, modrix::core::ReadOptions::nonTransientProperties);
        } else {
            root = read(bytes);
        }
        const std::vector<std::uint8_t> written = quonta::fuzz::toCompact(root.get());
        return std::string(written.begin(), written.end());
    } catch (const base::core::Exception& e) {
        return std::string(typeid(e).name()) + ": " + e.getMessage().toStdString();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (outcome(bytes, false) != outcome(bytes, true)) {
        std::abort();
    }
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
