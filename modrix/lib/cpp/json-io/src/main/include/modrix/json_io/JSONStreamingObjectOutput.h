#pragma once

// JSONStreamingObjectOutput: the writer of the JSON text form of object trees.
//
// Aims: every ObjectOutput call turns straight into text on an
// IndentableOutput; nothing is buffered or checked here, so the text is the
// calls in their order. The form is JSON-like: the header keys of objects,
// arrays, maps and references ("class", "object_id", "data", "type",
// "object_ref", "ext_object_ref") stand without quotes.
//
// Layout of one object with the shared settings (each level one tab):
//
//     {
//         class : "core.track(12)",
//         object_id : 1,
//         data :
//         {
//             "name(17)" : "Drums",
//             "gain(18)" : 0.5
//         }
//     }
//
// Invariants: the context stack holds 0 at the bottom and one entry per open
// object (1), object list (2) or map (3); lists and maps have an item flag that
// stays set until their first item, objects a property flag until their first
// property. Objects are numbered from 1 in the order they are begun, which is
// the write index "object_ref" refers to.
// Numbers: floats and doubles are written in the shortest text that reads back
// to the same value (a float through the reader's double), with ".0" added when
// the text holds neither '.' nor 'e'. Infinities are written as 1e999 and
// -1e999, which every reader of real numbers takes as infinity; NaN as the bare
// word NaN, which the JSON object input takes as a real.
// Life cycle: construct over an IndentableOutput -> one or more trees ->
// flush or close (closing closes the stream).
//
// One thread uses a writer at a time.

#include <cstdint>
#include <vector>

#include "base/core/IndentableOutput.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/io/ObjectOutput.h"

namespace modrix::json_io {

class JSONStreamingObjectOutput : public modrix::io::ObjectOutput {
public:
    // Holds a reference to `output`. With `escape`, code points from 256 on are
    // written as \u escapes in string literals.
    JSONStreamingObjectOutput(base::core::IndentableOutput* output, bool escape);
    ~JSONStreamingObjectOutput() override;

    // Close or flush the IndentableOutput's stream; its exceptions pass on.
    void close() override;
    void flush() override;
    // False.
    bool isBinary() const override;

    // The value operations write their text at once; stream exceptions pass on.
    void writeByte(int8_t value) override;
    void writeInt16(int16_t value) override;
    void writeInt32(int32_t value) override;
    void writeInt64(int64_t value) override;
    void writeBool(bool value) override;
    void writeFloat(float value) override;
    void writeDouble(double value) override;
    void writeString(const base::core::String& value) override;
    void writeObjectReference(uint32_t writeIndex) override;
    void writeExternalObjectReference(const base::core::String& reference) override;
    void writeUUID(const base::core::UUID& value) override;
    void writeObjectBegin(uint32_t classId, const base::core::String& qualifiedClassName) override;
    void writeObjectEnd() override;
    void writeNull() override;
    void writePropertyBegin(const base::core::String& name, int32_t memberId) override;
    void writePropertyEnd() override;
    void writeByteArray(const std::vector<uint8_t>& values) override;
    void writeInt16Array(const std::vector<int16_t>& values) override;
    void writeInt32Array(const std::vector<int32_t>& values) override;
    void writeInt64Array(const std::vector<int64_t>& values) override;
    void writeFloatArray(const std::vector<float>& values) override;
    void writeDoubleArray(const std::vector<double>& values) override;
    void writeStringArray(const std::vector<base::core::String>& values) override;
    void writeBoolArray(const std::vector<bool>& values) override;
    void writeObjectListBegin() override;
    void writeObjectListEnd() override;
    void writeMapBegin() override;
    void writeMapKey(const base::core::String& key) override;
    void writeMapEnd() override;

    // Any thread. The text of a float as this writer puts it (shortest form
    // that reads back through a double to the same float, ".0" rule applied).
    static base::core::String formatFloat(float value);
    // Any thread. The text of a double as this writer puts it.
    static base::core::String formatDouble(double value);

private:
    enum Context : int32_t { TOP_LEVEL = 0, OBJECT = 1, OBJECT_LIST = 2, MAP = 3 };

    void writeAscii(const char* text);
    void writeText(const base::core::String& text);
    void writeIdentifiedName(const base::core::String& name, int32_t id);
    void itemSeparator();
    void lineStart();
    template <class T, class WriteElement>
    void writeArray(const char* typeName, const std::vector<T>& values, WriteElement writeElement);

    base::core::SmartPtr<base::core::IndentableOutput> mOutput;
    bool mEscape;
    std::vector<int32_t> mContexts;
    std::vector<bool> mItemFlags;
    std::vector<bool> mPropertyFlags;
    int32_t mNextObjectNumber = 1;
};

} // namespace modrix::json_io
