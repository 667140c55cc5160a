/*
 * Decodes objects from a compact stream that carries values but no property names: which property
 * comes next is worked out from the model's class definition and the read options' filter. A
 * caller begins an object, takes properties until none is left, asks for each value's type and
 * then reads the value. One stack of contexts records what encloses the current position, and one
 * of cursors records the next property of each open object. Markers for to-one values and list
 * items are read ahead into mPeekedMarker, so the calls must follow the order of the bytes.
 */
#include "modrix/core/CompactBinaryObjectInput.h"

#include "CompactForm.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <new>
#include <typeinfo>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/UUID.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/Model.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/io/SerializationException.h"
#include "modrix/io/TypeIdentifier.h"

namespace modrix::core {

using modrix::io::SerializationException;
namespace types = modrix::io::types;

namespace {

// Room made ahead of an announced array count, in elements: what arrives
// beyond it grows the vector as it comes.
constexpr std::size_t ARRAY_RESERVE_LIMIT = 4096;

[[noreturn]] void refuse(const char* text)
{
    throw SerializationException(base::core::String(text));
}

using detail::loadBigEndian;

// An ASCII-form body of code points 1 to 127 goes straight into the String's
// storage; a NUL or a byte the form does not allow takes the general
// decoding, which cuts or refuses it as it always has.
base::core::String asciiString(const uint8_t* bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        // Subtracting one in 8 bits turns two tests into one: 0 wraps to 255 and 128 becomes 127,
        // both sent to the general decoding, while 1 to 127 become 0 to 126 and pass.
        if (static_cast<uint8_t>(bytes[i] - 1) >= 0x7F) {
            return base::core::String(bytes, count, base::core::TextEncoding::ASCII);
        }
    }
    base::core::StringBuffer* buffer = base::core::StringBuffer::withRoom(count + 1);
    char32_t* codePoints = buffer->room();
    for (int i = 0; i < count; ++i) {
        codePoints[i] = bytes[i];
    }
    codePoints[count] = 0;
    return base::core::String::adopt(buffer);
}

} // namespace

CompactBinaryObjectInput::CompactBinaryObjectInput(base::core::InputStream* stream, Model* model,
                                                   ReadOptions* options)
    : mStream(stream), mModel(model), mOptions(options)
{
    // The null test comes first because typeid of a dereferenced null pointer throws. Only the
    // exact class qualifies, so a subclass with its own reads is still called through the stream.
    // The byte order is sampled once and must be set before this object is built.
    if (stream != nullptr && typeid(*stream) == typeid(base::core::VectorInputStream)) {
        mInPlace = static_cast<base::core::VectorInputStream*>(stream);
        mBigEndianStream = stream->getEndianMode() == base::core::BigEndian;
    }
    mContexts.reserve(32);
    mCursors.reserve(16);
    // This bottom entry is never popped, so topContext can read the back of the stack without
    // testing for empty.
    mContexts.push_back(TOP_LEVEL);
}

CompactBinaryObjectInput::~CompactBinaryObjectInput() = default;

void CompactBinaryObjectInput::close()
{
    mStream->close();
}

uint8_t CompactBinaryObjectInput::nextByte()
{
    if (mInPlace != nullptr) {
        if (const uint8_t* bytes = mInPlace->takeInPlace(1)) {
            return *bytes;
        }
    }
    return mStream->readByte();
}

uint32_t CompactBinaryObjectInput::readUInt32()
{
    if (mInPlace != nullptr) {
        if (const uint8_t* bytes = mInPlace->takeInPlace(4)) {
            return loadBigEndian<uint32_t>(bytes);
        }
    }
    // Each byte is read in its own statement because C++ leaves the order of calls within one |
    // expression open. The bytes 12 34 56 78 (hex) become 0x12345678 whatever the stream's byte
    // order is.
    uint32_t value = nextByte();
    value = (value << 8) | nextByte();
    value = (value << 8) | nextByte();
    value = (value << 8) | nextByte();
    return value;
}

uint64_t CompactBinaryObjectInput::readUInt64()
{
    if (mInPlace != nullptr) {
        if (const uint8_t* bytes = mInPlace->takeInPlace(8)) {
            return loadBigEndian<uint64_t>(bytes);
        }
    }
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | nextByte();
    }
    return value;
}

base::core::String CompactBinaryObjectInput::readStreamString()
{
    if (mInPlace != nullptr) {
        // The stream's own form: a header in the stream's byte order, then
        // ASCII bytes or UTF-16 units. Taken in place only when the whole
        // string is there; the decoding (and its errors) are the stream's.
        if (const uint8_t* header = mInPlace->peekInPlace(4)) {
            // Peeking leaves the position at the header, so the fallback to readString below still
            // sees the whole string.
            uint32_t bits = loadBigEndian<uint32_t>(header);
            if (!mBigEndianStream) {
                bits = __builtin_bswap32(bits);
            }
            // The top bit marks UTF-16 and the other 31 give the unit count: 0x80000003 means
            // three units, so 6 body bytes and 10 in all. The size is computed in 64 bits, where
            // doubling the largest count cannot wrap.
            const uint32_t units = bits & 0x7FFFFFFFu;
            const bool utf16 = (bits & 0x80000000u) != 0;
            const uint64_t bodySize = utf16 ? uint64_t{units} * 2 : uint64_t{units};
            const uint8_t* whole = bodySize <= static_cast<uint64_t>(INT_MAX)
                                       ? mInPlace->takeInPlace(static_cast<std::size_t>(4 + bodySize))
                                       : nullptr;
            if (whole != nullptr) {
                if (units == 0) {
                    return base::core::String();
                }
                if (!utf16) {
                    return asciiString(whole + 4, static_cast<int>(bodySize));
                }
                return base::core::String(whole + 4, static_cast<int>(bodySize), base::core::TextEncoding::UTF16_BE);
            }
        }
    }
    return mStream->readString();
}

void CompactBinaryObjectInput::pushContext(Context context)
{
    // The TOP_LEVEL entry counts towards the limit, so at most one level fewer than
    // MAX_CONTEXT_DEPTH can be open. Testing before the push leaves the stack unchanged on
    // refusal.
    if (mContexts.size() >= MAX_CONTEXT_DEPTH) {
        refuse("Objects, lists and maps are nested too deeply");
    }
    mContexts.push_back(context);
}

void CompactBinaryObjectInput::popContext()
{
    if (mContexts.size() <= 1) {
        refuse("No object, list or map is open");
    }
    mContexts.pop_back();
}

CompactBinaryObjectInput::Context CompactBinaryObjectInput::topContext() const
{
    return static_cast<Context>(mContexts.back());
}

int8_t CompactBinaryObjectInput::readByte()
{
    return static_cast<int8_t>(nextByte());
}

bool CompactBinaryObjectInput::readBool()
{
    return nextByte() != 0;
}

int16_t CompactBinaryObjectInput::readInt16()
{
    if (mInPlace != nullptr) {
        if (const uint8_t* bytes = mInPlace->takeInPlace(2)) {
            return static_cast<int16_t>(loadBigEndian<uint16_t>(bytes));
        }
    }
    uint16_t value = nextByte();
    value = static_cast<uint16_t>((value << 8) | nextByte());
    return static_cast<int16_t>(value);
}

int32_t CompactBinaryObjectInput::readInt32()
{
    return static_cast<int32_t>(readUInt32());
}

int64_t CompactBinaryObjectInput::readInt64()
{
    return static_cast<int64_t>(readUInt64());
}

float CompactBinaryObjectInput::readFloat()
{
    return std::bit_cast<float>(readUInt32());
}

double CompactBinaryObjectInput::readDouble()
{
    return std::bit_cast<double>(readInt64());
}

base::core::String CompactBinaryObjectInput::readString()
{
    return readStreamString();
}

base::core::String CompactBinaryObjectInput::readMapKey()
{
    // The flag byte that announces a key was already consumed by readMapBegin or by the
    // readObjectEnd of the previous entry.
    return readStreamString();
}

base::core::UUID CompactBinaryObjectInput::readUUID()
{
    std::array<uint8_t, 16> bytes;
    const uint8_t* inPlace = mInPlace != nullptr ? mInPlace->takeInPlace(bytes.size()) : nullptr;
    if (inPlace != nullptr) {
        std::copy(inPlace, inPlace + bytes.size(), bytes.begin());
    } else {
        for (uint8_t& byte : bytes) {
            byte = nextByte();
        }
    }
    return base::core::UUID(bytes);
}

uint32_t CompactBinaryObjectInput::readObjectReference()
{
    const uint32_t writeIndex = readUInt32();
    // The reference's own marker was consumed before this call. In a list the next item's marker
    // follows directly and is loaded to keep isAtObjectListEnd current; in an object the next
    // bytes belong to another property and must stay unread.
    if (topContext() == IN_LIST) {
        mPeekedMarker = readInt32();
    }
    return writeIndex;
}

base::core::String CompactBinaryObjectInput::readExternalObjectReference()
{
    base::core::String text = readStreamString();
    if (topContext() == IN_LIST) {
        mPeekedMarker = readInt32();
    }
    return text;
}

void CompactBinaryObjectInput::advance(Cursor& cursor)
{
    const auto& properties = *cursor.properties;
    // Skipping a property consumes no bytes, so the filter must reject exactly the properties that
    // the writer left out. Afterwards the index points at an accepted property or equals the
    // list's size.
    while (cursor.index < properties.size() && !cursor.filter(properties[cursor.index])) {
        ++cursor.index;
    }
}

modrix::io::ClassIdentifier CompactBinaryObjectInput::readObjectBegin()
{
    const Context context = topContext();
    // In an object or a list the marker was already read, by readValueTypeIdentifier or by the
    // list calls; reading again would take the object's first bytes as a marker. At the top level
    // and in a map it is still in the stream.
    const int32_t marker = (context == IN_OBJECT || context == IN_LIST) ? mPeekedMarker : readInt32();
    if (marker == CompactBinaryObjectOutput::MARKER_CLASS_BY_NAME) {
        mClassIdentifier = modrix::io::ClassIdentifier{0, readStreamString()};
    } else if (marker >= CompactBinaryObjectOutput::MARKER_NULL && marker <= CompactBinaryObjectOutput::MARKER_LIST_END) {
        // A null, a reference or a list end where an object must stand: the
        // bytes do not fit the schema.
        throw SerializationException((base::core::StringBuilder() << "Expected an object but found marker "
                                                                  << base::core::String(marker))
                                         .toString());
    } else {
        mClassIdentifier = modrix::io::ClassIdentifier{marker, base::core::String()};
    }
    ClassDefinition* classDefinition = mModel->getClass(mClassIdentifier);
    pushContext(IN_OBJECT);
    // The cursor points at the definition's own property list, which must not change until the
    // object ends. The first advance puts it on an accepted property, or at the end if there is
    // none, which isAtObjectEnd relies on.
    Cursor cursor{0, &classDefinition->getProperties(), mOptions->getFilter()};
    advance(cursor);
    mCursors.push_back(cursor);
    return mClassIdentifier;
}

void CompactBinaryObjectInput::readObjectEnd()
{
    // Both tests are needed: an outer object may still have a cursor while a list or map inside it
    // is the innermost context.
    if (mCursors.empty() || topContext() != IN_OBJECT) {
        refuse("No object is open");
    }
    mCursors.pop_back();
    popContext();
    // The enclosing context is visible only after the pop. A list goes on with a marker and a map
    // with a flag byte, so the caller must have read every property, or leftover bytes would be
    // taken for these. At the top level nothing is read, and the bytes after the object are left
    // alone.
    switch (topContext()) {
    case IN_LIST:
        mPeekedMarker = readInt32();
        break;
    case IN_MAP:
        mMapEnd = nextByte() == 0;
        break;
    default:
        break;
    }
}

bool CompactBinaryObjectInput::isAtObjectEnd()
{
    if (mCursors.empty()) {
        refuse("No object is open");
    }
    const Cursor& cursor = mCursors.back();
    return cursor.index >= cursor.properties->size();
}

modrix::io::PropertyIdentifier CompactBinaryObjectInput::readPropertyBegin()
{
    if (isAtObjectEnd()) {
        refuse("No property is left in the object");
    }
    Cursor& cursor = mCursors.back();
    // The index moves on before the value is read, so nested objects can push their own cursors in
    // between. With properties a, b and c and a filter that rejects b, returning a moves the index
    // from 0 to 2.
    mCurrentProperty = (*cursor.properties)[cursor.index];
    ++cursor.index;
    advance(cursor);
    return modrix::io::PropertyIdentifier{mCurrentProperty->getSerializedName(),
                                          mCurrentProperty->getSerializedMemberId()};
}

const modrix::io::TypeIdentifier* CompactBinaryObjectInput::readValueTypeIdentifier()
{
    PropertyDefinition* property = mCurrentProperty;
    mCurrentProperty = nullptr;
    if (property == nullptr) {
        refuse("No property has begun");
    }
    if (!property->isOneToOne()) {
        return property->getTypeIdentifier();
    }
    // Only a to-one value has a marker in the stream; the type of other properties comes from the
    // definition and consumes nothing. A null is complete with its marker, so no further read
    // follows it.
    mPeekedMarker = readInt32();
    return detail::typeOfToOneMarker(mPeekedMarker);
}

void CompactBinaryObjectInput::readObjectListBegin()
{
    pushContext(IN_LIST);
    mPeekedMarker = readInt32();
}

bool CompactBinaryObjectInput::isAtObjectListEnd()
{
    return mPeekedMarker == CompactBinaryObjectOutput::MARKER_LIST_END;
}

const modrix::io::TypeIdentifier* CompactBinaryObjectInput::readObjectListItemTypeIdentifier()
{
    switch (mPeekedMarker) {
    case CompactBinaryObjectOutput::MARKER_REFERENCE:
        return types::objectReferenceType;
    case CompactBinaryObjectOutput::MARKER_EXTERNAL_REFERENCE:
        return types::externalObjectReferenceType;
    case CompactBinaryObjectOutput::MARKER_NULL:
        // A null item is only its marker, so it is consumed here and the next one loaded; calling
        // this twice for one null would skip ahead. For the other types the marker stays until the
        // item is read.
        mPeekedMarker = readInt32();
        return types::nullObjectType;
    case CompactBinaryObjectOutput::MARKER_LIST_END:
        refuse("No item is left in the list");
    default:
        return types::objectType;
    }
}

void CompactBinaryObjectInput::readObjectListEnd()
{
    if (topContext() != IN_LIST) {
        refuse("No list is open");
    }
    // The end marker was consumed when it was read ahead, so closing the list reads nothing.
    popContext();
}

void CompactBinaryObjectInput::readMapBegin()
{
    mMapEnd = nextByte() == 0;
    pushContext(IN_MAP);
}

void CompactBinaryObjectInput::readMapEnd()
{
    if (topContext() != IN_MAP) {
        refuse("No map is open");
    }
    // Popping is enough, as the closing zero byte was already consumed as the flag that set
    // mMapEnd.
    popContext();
}

uint32_t CompactBinaryObjectInput::readCount(std::size_t bytesPerElement)
{
    const uint32_t count = readUInt32();
    // A stream that knows its length lets an impossible count fail before memory is reserved: 1000
    // elements of 4 bytes need 4000 bytes and are refused when 100 remain. For other streams the
    // catch in readArray does the same job once the input runs out.
    if (mStream->hasLength() && mStream->hasPosition()) {
        const uint64_t length = mStream->getLength();
        const uint64_t position = mStream->getPosition();
        const uint64_t remaining = length > position ? length - position : 0;
        if (static_cast<uint64_t>(count) * bytesPerElement > remaining) {
            throw SerializationException((base::core::StringBuilder()
                                          << "An array of " << base::core::String(static_cast<int>(count))
                                          << " elements is longer than the remaining input")
                                             .toString());
        }
    }
    return count;
}

template <class T, class ReadElement>
void CompactBinaryObjectInput::readArray(std::vector<T>& values, std::size_t bytesPerElement,
                                         ReadElement readElement)
{
    // Elements are appended, so earlier contents stay, and so do the elements read before a
    // failure.
    const uint32_t count = readCount(bytesPerElement);
    values.reserve(values.size() + std::min<std::size_t>(count, ARRAY_RESERVE_LIMIT));
    try {
        for (uint32_t i = 0; i < count; ++i) {
            values.push_back(readElement());
        }
    } catch (const base::core::EOSException& e) {
        // The count came from the peer: an input that ends inside the array
        // announced more than it holds.
        throw SerializationException((base::core::StringBuilder()
                                      << "An array of " << base::core::String(static_cast<int>(count))
                                      << " elements is longer than the remaining input")
                                         .toString(),
                                     &e);
    }
}

void CompactBinaryObjectInput::readByteArray(std::vector<uint8_t>& values)
{
    readArray(values, 1, [this] { return nextByte(); });
}

void CompactBinaryObjectInput::readInt16Array(std::vector<int16_t>& values)
{
    readArray(values, 2, [this] { return readInt16(); });
}

void CompactBinaryObjectInput::readInt32Array(std::vector<int32_t>& values)
{
    readArray(values, 4, [this] { return readInt32(); });
}

void CompactBinaryObjectInput::readInt64Array(std::vector<int64_t>& values)
{
    readArray(values, 8, [this] { return readInt64(); });
}

void CompactBinaryObjectInput::readFloatArray(std::vector<float>& values)
{
    readArray(values, 4, [this] { return readFloat(); });
}

void CompactBinaryObjectInput::readDoubleArray(std::vector<double>& values)
{
    readArray(values, 8, [this] { return readDouble(); });
}

void CompactBinaryObjectInput::readStringArray(std::vector<base::core::String>& values)
{
    // Every String takes at least its 4-byte header.
    readArray(values, 4, [this] { return readStreamString(); });
}

void CompactBinaryObjectInput::readBoolArray(std::vector<bool>& values)
{
    const uint32_t count = readUInt32();
    // Eight values share a byte, so readCount, which works in whole bytes per element, does not
    // fit. Widening before the addition matters: 0xFFFFFFFF + 7 would wrap to 6 in 32 bits and
    // give 0 bytes.
    const uint64_t byteCount = (static_cast<uint64_t>(count) + 7) / 8;
    if (mStream->hasLength() && mStream->hasPosition()) {
        const uint64_t length = mStream->getLength();
        const uint64_t position = mStream->getPosition();
        if (byteCount > (length > position ? length - position : 0)) {
            refuse("A bool array is longer than the remaining input");
        }
    }
    values.reserve(values.size() + std::min<std::size_t>(count, ARRAY_RESERVE_LIMIT * 8));
    try {
        uint32_t done = 0;
        for (uint64_t b = 0; b < byteCount; ++b) {
            const uint8_t byte = nextByte();
            // The first value sits in the top bit. With a count of 10, the second byte yields bits
            // 7 and 6, and the test on done drops its six padding bits.
            for (int bit = 7; bit >= 0 && done < count; --bit, ++done) {
                values.push_back(((byte >> bit) & 1) != 0);
            }
        }
    } catch (const base::core::EOSException& e) {
        throw SerializationException(base::core::String("A bool array is longer than the remaining input"), &e);
    }
}

} // namespace modrix::core
