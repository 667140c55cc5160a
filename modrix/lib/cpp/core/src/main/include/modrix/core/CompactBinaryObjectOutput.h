#pragma once

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "modrix/io/ObjectOutput.h"

namespace modrix::core {

// The writer of the compact binary form: positional, big-endian, no property
// names or ids. Every number goes out most significant byte first whatever
// the stream's byte order, assembled here and handed to the stream's `write`
// once per value (arrays in chunks): the bytes one `writeByte` per byte would
// give, without a call per byte. On a plain VectorOutputStream the writer
// appends to its vector itself, Strings included (the same bytes the stream
// would append). Strings otherwise use the
// stream's `writeString`. An object is its class id (or marker 4 and the
// qualified name), then its property values; markers 0 null, 1 reference,
// 2 external reference, 3 list end. Keeps no state: each call writes at once.
class CompactBinaryObjectOutput : public modrix::io::ObjectOutput {
public:
    // Holds `stream`.
    explicit CompactBinaryObjectOutput(base::core::OutputStream* stream);
    ~CompactBinaryObjectOutput() override;

    static constexpr int32_t MARKER_NULL = 0;
    static constexpr int32_t MARKER_REFERENCE = 1;
    static constexpr int32_t MARKER_EXTERNAL_REFERENCE = 2;
    static constexpr int32_t MARKER_LIST_END = 3;
    static constexpr int32_t MARKER_CLASS_BY_NAME = 4;

    void close() override;
    void flush() override;
    bool isBinary() const override { return true; }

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
    void writeObjectEnd() override {}
    void writeNull() override;
    void writePropertyBegin(const base::core::String&, int32_t) override {}
    void writePropertyEnd() override {}
    void writeByteArray(const std::vector<uint8_t>& values) override;
    void writeInt16Array(const std::vector<int16_t>& values) override;
    void writeInt32Array(const std::vector<int32_t>& values) override;
    void writeInt64Array(const std::vector<int64_t>& values) override;
    void writeFloatArray(const std::vector<float>& values) override;
    void writeDoubleArray(const std::vector<double>& values) override;
    void writeStringArray(const std::vector<base::core::String>& values) override;
    void writeBoolArray(const std::vector<bool>& values) override;
    void writeObjectListBegin() override {}
    void writeObjectListEnd() override;
    void writeMapBegin() override {}
    void writeMapKey(const base::core::String& key) override;
    void writeMapEnd() override;

    base::core::OutputStream* getStream() const noexcept { return mStream.get(); }

    // For the object-tree writer: a run of values stored straight into the
    // vector of a plain VectorOutputStream, a few instructions per value.
    // While the run is open the vector holds spare bytes past those written;
    // closing it (the destructor, also on an exception) cuts them off, so the
    // vector then holds exactly the bytes the same values written one
    // operation at a time would have given. No operation of the output may
    // run while a run is open (`outside` closes it around one).
    class DirectRun {
    public:
        // `output.canRunDirect()` must be true.
        explicit DirectRun(CompactBinaryObjectOutput& output);
        ~DirectRun() { close(); }
        DirectRun(const DirectRun&) = delete;
        DirectRun& operator=(const DirectRun&) = delete;

        // Room for `count` bytes at the cursor; `advance` moves past the bytes stored.
        uint8_t* room(std::size_t count)
        {
            if (static_cast<std::size_t>(mLimit - mCursor) < count) {
                grow(count);
            }
            return mCursor;
        }
        void advance(std::size_t count) noexcept { mCursor += count; }
        // Whether `count` bytes fit at the cursor without growing; where
        // they do, `at` is where they go.
        bool fits(std::size_t count) const noexcept { return static_cast<std::size_t>(mLimit - mCursor) >= count; }
        uint8_t* at() noexcept { return mCursor; }

        void putByte(uint8_t value) { *room(1) = value, advance(1); }
        void putInt32(uint32_t value)
        {
            value = __builtin_bswap32(value);
            std::memcpy(room(4), &value, 4);
            advance(4);
        }
        void putInt64(uint64_t value)
        {
            value = __builtin_bswap64(value);
            std::memcpy(room(8), &value, 8);
            advance(8);
        }
        void putBytes(const void* bytes, std::size_t count)
        {
            if (count != 0) {
                std::memcpy(room(count), bytes, count);
                advance(count);
            }
        }
        // A String as the stream's `writeString` writes it.
        void putString(const base::core::String& value)
        {
            if (putAsciiStringInRoom(value)) {
                return;
            }
            room(stringRoom(value));
            if (putAsciiStringInRoom(value)) {
                return;
            }
            putWideString(value);
        }
        // Writes `value` as putString does when it is ASCII and fits without
        // growing; otherwise stores nothing for good and answers false.
        bool putAsciiStringInRoom(const base::core::String& value) noexcept
        {
            if (!fits(stringRoom(value))) {
                return false;
            }
            const auto length = static_cast<std::size_t>(value.length());
            uint32_t header = static_cast<uint32_t>(length);
            if (mOutput.mVectorEndianMode != base::core::LittleEndian) {
                header = __builtin_bswap32(header);
            }
            std::memcpy(mCursor, &header, 4);
            if (!asciiBytesOf(value.getCodePoints(), length, mCursor + 4)) {
                return false;
            }
            advance(4 + length);
            return true;
        }
        // Runs `operation` on the output with the run closed.
        template <class Operation>
        void outside(Operation operation)
        {
            close();
            operation();
            open();
        }

    private:
        // Code points go out in blocks that may store up to 7 bytes past the
        // text: room for them, later overwritten or cut off.
        static std::size_t stringRoom(const base::core::String& value) noexcept
        {
            return 4 + static_cast<std::size_t>(value.length()) + 8;
        }
        // Stores the code points' low bytes at `out`, and up to 7 bytes past
        // them; whether every code point is ASCII.
        static bool asciiBytesOf(const char32_t* codePoints, std::size_t length, uint8_t* out) noexcept
        {
            std::size_t i = 0;
#if defined(__SSE2__)
            // Eight at a time, then four: names are short.
            __m128i seen = _mm_setzero_si128();
            for (; i + 8 <= length; i += 8) {
                const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codePoints + i));
                const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codePoints + i + 4));
                seen = _mm_or_si128(seen, _mm_or_si128(low, high));
                // Exact for ASCII; any other text is written again in the stream's form.
                const __m128i halves = _mm_packs_epi32(low, high);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(halves, halves));
            }
            if (i + 4 <= length) {
                const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codePoints + i));
                seen = _mm_or_si128(seen, four);
                const __m128i halves = _mm_packs_epi32(four, four);
                const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(halves, halves));
                std::memcpy(out + i, &bytes, 4);
                i += 4;
            }
            const __m128i beyond = _mm_and_si128(seen, _mm_set1_epi32(~0x7F));
            uint32_t rest = _mm_movemask_epi8(_mm_cmpeq_epi32(beyond, _mm_setzero_si128())) == 0xFFFF ? 0 : 0x80;
#else
            uint32_t rest = 0;
#endif
            for (; i < length; ++i) {
                const auto codePoint = static_cast<uint32_t>(codePoints[i]);
                rest |= codePoint;
                out[i] = static_cast<uint8_t>(codePoint);
            }
            return rest < 0x80;
        }

        void open();
        void close() noexcept;
        void grow(std::size_t count);
        // Not ASCII: the stream's own form, nothing stored at the cursor kept.
        void putWideString(const base::core::String& value);

        CompactBinaryObjectOutput& mOutput;
        std::vector<uint8_t>& mVector;
        uint8_t* mCursor = nullptr;
        uint8_t* mLimit = nullptr;
    };

    // Whether a DirectRun can be opened: the stream is a plain VectorOutputStream.
    bool canRunDirect() const noexcept { return mVector != nullptr; }

private:
    void writeCount(std::size_t count);
    template <std::size_t size, class Bits>
    void writeBigEndian(Bits bits);
    void writeBytes(const void* bytes, std::size_t count);
    void putString(const base::core::String& value);

    base::core::SmartPtr<base::core::OutputStream> mStream;
    // The vector of a plain VectorOutputStream (not a subclass), else null.
    std::vector<uint8_t>* mVector = nullptr;
    base::core::EndianMode mVectorEndianMode = base::core::BigEndian;
};

} // namespace modrix::core
