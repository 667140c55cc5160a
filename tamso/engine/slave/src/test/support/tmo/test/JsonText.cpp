/*
 * Writes model objects to a string and reads them back through the input and output the JSON
 * format creates over in-memory streams. The variant that drops a member does not touch the
 * object: it writes the full text and then cuts a piece out of the string.
 */
#include "tmo/test/JsonText.h"

#include "base/core/MemoryInputStream.h"
#include "base/core/StdStringOutputStream.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/ObjectInput.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/json_io/JSONSerializationFormat.h"

namespace tmo::test {

using base::core::SmartPtr;

std::string writeJsonText(modrix::core::ModelObject* root)
{
    return writeJsonText(root, modrix::core::WriteOptions::allProperties);
}

std::string writeJsonText(modrix::core::ModelObject* root, modrix::core::WriteOptions* options)
{
    // Declared before the stream, which keeps writing to its address until the flush below.
    std::string text;
    SmartPtr<base::core::StdStringOutputStream> stream(new base::core::StdStringOutputStream(&text));
    SmartPtr<modrix::io::ObjectOutput> output =
        modrix::json_io::JSONSerializationFormat::getInstance()->createObjectOutput(stream.get());
    root->write(*output, options);
    output->flush();
    return text;
}

std::string writeJsonTextWithout(modrix::core::ModelObject* root, const std::string& name)
{
    std::string text = writeJsonText(root);
    // The quote and the parenthesis bound the name on both sides: looking for `gain` matches
    // `"gain(` but not `"gainOffset(` or `"pregain(`.
    const std::size_t line = text.find("\"" + name + "(");
    if (line == std::string::npos) {
        return std::string();
    }
    // The cut starts at the nearest comma before the name and stops short of the next newline,
    // which stays. It relies on the member's value standing on the same line as its name.
    const std::size_t start = text.rfind(',', line);
    text.erase(start, text.find('\n', line) - start);
    return text;
}

SmartPtr<modrix::core::ModelObject> readJsonText(modrix::core::ClassDefinition* c, const std::string& text)
{
    SmartPtr<base::core::MemoryInputStream> stream(new base::core::MemoryInputStream(text.data(), text.size()));
    SmartPtr<modrix::io::ObjectInput> input =
        modrix::json_io::JSONSerializationFormat::getInstance()->createObjectInput(stream.get());
    return c->readObject(*input, modrix::core::ReadOptions::allProperties);
}

} // namespace tmo::test
