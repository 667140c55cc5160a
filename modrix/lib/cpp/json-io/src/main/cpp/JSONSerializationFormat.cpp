/*
 * Connects the JSON reader and writer to the general format interface through one shared instance.
 */
#include "modrix/json_io/JSONSerializationFormat.h"

#include "base/core/IndentableOutput.h"
#include "base/core/TextEncoding.h"
#include "modrix/json_io/JSONStreamingObjectInput.h"
#include "modrix/json_io/JSONStreamingObjectOutput.h"

namespace modrix::json_io {

JSONSerializationFormat::JSONSerializationFormat() : mTextEncoding(&base::core::TextEncoding::UTF8) {}

// A function-local static is initialised once, on the first call, even when several threads arrive
// together.
JSONSerializationFormat* JSONSerializationFormat::getInstance()
{
    // Its own reference keeps it alive to process exit.
    static JSONSerializationFormat* const instance = [] {
        auto* format = new JSONSerializationFormat();
        format->incrementRefCount();
        return format;
    }();
    return instance;
}

base::core::SmartPtr<modrix::io::ObjectInput> JSONSerializationFormat::createObjectInput(
    base::core::InputStream* stream)
{
    return JSONStreamingObjectInput::createFromStream(stream);
}

base::core::SmartPtr<modrix::io::ObjectOutput> JSONSerializationFormat::createObjectOutput(
    base::core::OutputStream* stream)
{
    // The writer lays out its text through newline and indent calls, so the raw stream is first
    // wrapped in an output with JSON indentation.
    base::core::SmartPtr<base::core::IndentableOutput> output(
        new base::core::IndentableOutput(stream, &base::core::IndentationSettings::json()));
    // The second argument turns on the escape flag, which the writer passes along whenever it
    // forms a string literal.
    return new JSONStreamingObjectOutput(output.get(), true);
}

const base::core::TextEncoding* JSONSerializationFormat::getTextEncoding() const
{
    return mTextEncoding;
}

} // namespace modrix::json_io
