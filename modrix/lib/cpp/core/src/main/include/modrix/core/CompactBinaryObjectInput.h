#pragma once

#include <cstdint>
#include <vector>

#include "base/core/InputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorInputStream.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/io/ObjectInput.h"

namespace modrix::core {

class Model;
class PropertyDefinition;

namespace detail {
class CompactTreeReader;
}

// The reader of the compact binary form (see CompactBinaryObjectOutput).
//
// Because the form carries no property headers, the reader walks the class's
// property list itself: `readObjectBegin` resolves the class in the Model and
// opens a cursor over its properties, skipping those the ReadOptions' filter
// rejects; `readPropertyBegin` answers the next accepted one. An item's marker
// is often read before the caller knows what comes (`readValueTypeIdentifier`
// of a to-one relationship, list items); it is kept as the peeked marker and
// `readObjectBegin` takes it from there inside an object or a list.
//
// Input from a peer is bounded: contexts nest at most MAX_CONTEXT_DEPTH deep,
// and an announced array count that the remaining input cannot hold ends in
// SerializationException rather than a huge allocation. Running out of input
// raises EOSException; an unknown class the Model's exception. After any
// exception the reader must be dropped. One thread at a time.
//
// On a plain VectorInputStream the values are decoded where they lie in the
// vector, moving the stream's position as its own reads would; a value the
// rest of the vector cannot hold is left to the stream's reads, which end it
// as on any other stream.
class CompactBinaryObjectInput : public modrix::io::ObjectInput {
public:
    static constexpr std::size_t MAX_CONTEXT_DEPTH = 1100;

    // Holds all three; `model` and `options` must not be null.
    CompactBinaryObjectInput(base::core::InputStream* stream, Model* model, ReadOptions* options);
    ~CompactBinaryObjectInput() override;

    void close() override;
    bool isBinary() const override { return true; }
    const modrix::io::TypeIdentifier* readValueTypeIdentifier() override;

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
    base::core::UUID readUUID() override;
    modrix::io::ClassIdentifier readObjectBegin() override;
    void readObjectEnd() override;
    void readMapBegin() override;
    void readMapEnd() override;
    base::core::String readMapKey() override;
    bool isAtMapEnd() override { return mMapEnd; }
    bool isAtObjectEnd() override;
    modrix::io::PropertyIdentifier readPropertyBegin() override;
    void readPropertyEnd() override {}
    void readObjectListBegin() override;
    bool isAtObjectListEnd() override;
    const modrix::io::TypeIdentifier* readObjectListItemTypeIdentifier() override;
    void readObjectListEnd() override;
    void readByteArray(std::vector<uint8_t>& values) override;
    void readInt16Array(std::vector<int16_t>& values) override;
    void readInt32Array(std::vector<int32_t>& values) override;
    void readInt64Array(std::vector<int64_t>& values) override;
    void readFloatArray(std::vector<float>& values) override;
    void readDoubleArray(std::vector<double>& values) override;
    void readStringArray(std::vector<base::core::String>& values) override;
    void readBoolArray(std::vector<bool>& values) override;

    Model* getModel() const noexcept { return mModel.get(); }
    ReadOptions* getReadOptions() const noexcept { return mOptions.get(); }
    // The class of the object last begun.
    const modrix::io::ClassIdentifier& getClassIdentifier() const noexcept { return mClassIdentifier; }

private:
    // Reads whole trees from a plain vector stream through this reader's
    // state, without the per-value calls.
    friend class detail::CompactTreeReader;

    enum Context : int32_t { TOP_LEVEL = 0, IN_OBJECT = 1, IN_LIST = 2, IN_MAP = 3 };

    struct Cursor {
        uint64_t index;
        const std::vector<PropertyDefinition*>* properties;
        ReadOptions::Filter filter;
    };

    uint8_t nextByte();
    uint32_t readUInt32();
    uint64_t readUInt64();
    // The length-prefixed string form as the stream reads it.
    base::core::String readStreamString();
    void pushContext(Context context);
    void popContext();
    Context topContext() const;
    void advance(Cursor& cursor);
    // An announced element count, refused when the input cannot hold it.
    uint32_t readCount(std::size_t bytesPerElement);
    template <class T, class ReadElement>
    void readArray(std::vector<T>& values, std::size_t bytesPerElement, ReadElement readElement);

    modrix::io::ClassIdentifier mClassIdentifier;
    base::core::SmartPtr<base::core::InputStream> mStream;
    // mStream when it is exactly a VectorInputStream, else null.
    base::core::VectorInputStream* mInPlace = nullptr;
    bool mBigEndianStream = true;
    std::vector<int32_t> mContexts;
    base::core::SmartPtr<Model> mModel;
    base::core::SmartPtr<ReadOptions> mOptions;
    std::vector<Cursor> mCursors;
    PropertyDefinition* mCurrentProperty = nullptr;
    int32_t mPeekedMarker = 0;
    bool mMapEnd = false;
};

} // namespace modrix::core
