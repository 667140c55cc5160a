#pragma once

// JSONStreamingObjectInput: the reader of the JSON text form of object trees.
//
// Aims: no syntax tree is built. Every ObjectInput operation looks at the
// scanner's current token, checks its class, consumes what the operation
// stands for and leaves the scanner on the next token; lookahead (is this value
// an object, a reference or a typed value?) marks the scanner and goes back.
// Tolerated: white space anywhere, members of an object's data in any order, a
// missing or extra comma between data members, array elements and map entries,
// narrower integers where wider ones are asked for. Not tolerated: object
// header keys out of order, integers where a float or double scalar is asked
// for, class or member texts that give no id.
// Invariants: the context stack holds 0 at the bottom and one entry per open
// object (1), object list (2) or map (3), never more than maxNestingDepth open
// at once; each open list has a start flag, set until its first item is
// announced; the map-end flag tells whether the current token closes the
// innermost map.
// Errors: every failure is a SerializationException of this library (see
// JSONObjectInputExceptions.h), except NumberFormatException for a class or
// member id that is not a number or a bad \u escape, base::core's
// InvalidUUIDException from readUUID, and the stream's own exceptions. After
// any exception the reader is dropped.
// Life cycle: createFromStream -> the calls of one tree (or whatever sequence
// the caller asks for) -> close or release.
//
// One thread uses a reader at a time.

#include <cstdint>
#include <deque>
#include <vector>

#include "base/core/InputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/json_scanner/JSONScanner.h"
#include "modrix/io/ObjectInput.h"

namespace modrix::json_io {

class JSONStreamingObjectInput : public modrix::io::ObjectInput {
public:
    using JSONScanner = base::json_scanner::JSONScanner;

    // Objects, lists and maps open at once. Model trees nest a few dozen
    // levels; each level costs at most two braces of the scanner's own bound.
    static constexpr int32_t DEFAULT_MAX_NESTING_DEPTH = 200;

    // Holds a reference to `scanner`, which already stands on the first token.
    explicit JSONStreamingObjectInput(JSONScanner* scanner, int32_t maxNestingDepth = DEFAULT_MAX_NESTING_DEPTH);
    ~JSONStreamingObjectInput() override;

    // A reader over `stream` (whose text encoding decodes it); the first token
    // is read at once. Throws ScannerException when it cannot be scanned, and
    // the stream's exceptions.
    static base::core::SmartPtr<JSONStreamingObjectInput> createFromStream(base::core::InputStream* stream);

    // Closes the scanner's stream.
    void close() override;
    // False.
    bool isBinary() const override;
    // The type of the value at hand: an object, reference or typed value by its
    // first key (a typed value's head is consumed up to its data), else by the
    // token's class; null is consumed.
    const modrix::io::TypeIdentifier* readValueTypeIdentifier() override;

    // Each takes its token (narrower integer tokens too) or throws
    // UnexpectedTokenException. readFloat and readDouble take reals only (and
    // the word NaN).
    int8_t readByte() override;
    int16_t readInt16() override;
    int32_t readInt32() override;
    int64_t readInt64() override;
    bool readBool() override;
    float readFloat() override;
    double readDouble() override;
    base::core::String readString() override;
    uint32_t readObjectReference() override;
    base::core::String readExternalObjectReference() override;
    // Throws base::core::InvalidUUIDException for a string that is no UUID.
    base::core::UUID readUUID() override;
    // The class text gives the id ("12", "core.track(12)") and name; throws
    // NumberFormatException without an id, MissingIdentifierException when it
    // names neither, NestingTooDeepException beyond the nesting bound.
    modrix::io::ClassIdentifier readObjectBegin() override;
    void readObjectEnd() override;
    void readMapBegin() override;
    void readMapEnd() override;
    base::core::String readMapKey() override;
    bool isAtMapEnd() override;
    bool isAtObjectEnd() override;
    // Member texts as class texts.
    modrix::io::PropertyIdentifier readPropertyBegin() override;
    void readPropertyEnd() override;
    void readObjectListBegin() override;
    bool isAtObjectListEnd() override;
    const modrix::io::TypeIdentifier* readObjectListItemTypeIdentifier() override;
    void readObjectListEnd() override;
    // Elements read before a failure stay appended.
    void readByteArray(std::vector<uint8_t>& values) override;
    void readInt16Array(std::vector<int16_t>& values) override;
    void readInt32Array(std::vector<int32_t>& values) override;
    void readInt64Array(std::vector<int64_t>& values) override;
    void readFloatArray(std::vector<float>& values) override;
    void readDoubleArray(std::vector<double>& values) override;
    void readStringArray(std::vector<base::core::String>& values) override;
    void readBoolArray(std::vector<bool>& values) override;

private:
    enum Context : int32_t { TOP_LEVEL = 0, OBJECT = 1, OBJECT_LIST = 2, MAP = 3 };

    JSONScanner::Token* current() const;
    void advance();
    template <class T>
    base::core::SmartPtr<T> expectToken();
    void expectKey(const char* key);
    bool isKey(const char* key) const;
    void skipOptionalComma();
    void pushContext(Context context);
    double takeReal(bool anyNumber);
    template <class T, class Take>
    void readArray(std::vector<T>& values, Take take);

    base::core::SmartPtr<JSONScanner> mScanner;
    std::deque<int32_t> mContexts;
    std::deque<uint8_t> mListStartFlags;
    bool mMapEnd = false;
    int32_t mMaxNestingDepth;
};

} // namespace modrix::json_io
