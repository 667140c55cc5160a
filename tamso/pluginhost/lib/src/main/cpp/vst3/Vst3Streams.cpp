/*
 * Supplies the streams a VST3 plug-in reads and writes its state through, one in memory and one
 * over a C FILE, and packs that state into a preset image or restores it. Saving lets the
 * component, then the controller, write into fresh MemoryStreams, places the results behind a
 * fixed header and ends with a list of chunks. Loading checks the header and class ID, finds the
 * list through the header's offset and hands the chunks it knows to the component and controller.
 */
#include "plugin/vst3/Vst3Streams.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "base/core/Exception.h"
#include "plugin/PluginText.h"

using namespace base::core;

namespace plugin::vst3 {

namespace {

// The header is 4 bytes of magic, 4 of version, 32 class ID digits and an 8-byte list offset: 4 +
// 4 + 32 + 8 = 48.
constexpr std::size_t HEADER_SIZE = 48;
constexpr std::size_t ENTRY_SIZE = 20;

// Starts at the last byte, the most significant one, so the bytes 34 12 give 0x12 and then 0x1234
// whatever the host's byte order.
std::uint64_t readLittle(const std::uint8_t* p, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

void appendLittle(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Writes exactly 32 characters and no terminator, so callers compare and copy by length.
void classIdDigits(const TUID id, char* text)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        // Plain char may be signed; without the cast a byte of 0x80 or more could index before the
        // table.
        const auto byte = static_cast<unsigned char>(id[i]);
        text[2 * i] = digits[byte >> 4];
        text[2 * i + 1] = digits[byte & 15];
    }
}

} // namespace

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytes < 0 || buffer == nullptr) {
        return kInvalidArgument;
    }
    // A seek may leave the position past the end, where a plain subtraction would wrap. Such a
    // read yields zero bytes and still succeeds.
    const std::size_t available = position < size() ? size() - position : 0;
    const std::size_t n = std::min<std::size_t>(available, static_cast<std::size_t>(numBytes));
    if (n > 0) {
        std::memcpy(buffer, data() + position, n);
    }
    position += n;
    if (numBytesRead != nullptr) {
        *numBytesRead = static_cast<int32>(n);
    }
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    auto fail = [numBytesWritten](tresult result) {
        if (numBytesWritten != nullptr) {
            *numBytesWritten = 0;
        }
        return result;
    };
    if (readOnly || numBytes < 0 || (buffer == nullptr && numBytes > 0)) {
        return fail(kResultFalse);
    }
    const std::size_t n = static_cast<std::size_t>(numBytes);
    if (n > MAX_POSITION - position) {
        return fail(kResultFalse);
    }
    if (n > 0) {
        // Writing inside the data overwrites it and keeps the tail. Writing past the end fills the
        // gap with zeros: with 10 bytes held and position 15, a write of 5 resizes to 20 and
        // leaves bytes 10 to 14 zero.
        if (bytes.size() < position + n) {
            try {
                bytes.resize(position + n);
            } catch (const std::bad_alloc&) {
                // No exception may reach the plug-in's frames.
                return fail(kOutOfMemory);
            }
        }
        std::memcpy(bytes.data() + position, buffer, n);
        position += n;
    }
    if (numBytesWritten != nullptr) {
        *numBytesWritten = numBytes;
    }
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    if (mode == kIBSeekCur) {
        base = static_cast<int64>(position);
    } else if (mode == kIBSeekEnd) {
        base = static_cast<int64>(size());
    } else if (mode != kIBSeekSet) {
        return kInvalidArgument;
    }
    // A position past the end reads nothing; one before the start or past
    // the last 32-bit position is refused.
    if (pos < -base || pos > static_cast<int64>(MAX_POSITION) - base) {
        return kInvalidArgument;
    }
    // Reached only for an accepted target, so a refused seek leaves the position as it was. With
    // 100 bytes, -30 from the end gives 70, and -101 is refused.
    position = static_cast<std::size_t>(base + pos);
    if (result != nullptr) {
        *result = static_cast<int64>(position);
    }
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos)
{
    if (pos == nullptr) {
        return kInvalidArgument;
    }
    *pos = static_cast<int64>(position);
    return kResultOk;
}

FileStreamWithCloseMethod::~FileStreamWithCloseMethod()
{
    if (file != nullptr) {
        std::fclose(file);
    }
}

tresult FileStreamWithCloseMethod::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (file == nullptr) {
        return kResultFalse;
    }
    int32 done = 0;
    while (done < numBytes) {
        const std::size_t n = std::fread(static_cast<char*>(buffer) + done, 1, static_cast<std::size_t>(numBytes - done), file);
        done += static_cast<int32>(n);
        if (numBytesRead != nullptr) {
            *numBytesRead = done;
        }
        // Zero from fread means end of file or an error. The count stored above covers the bytes
        // that did arrive, so a short read fails but can still be measured.
        if (n == 0) {
            return kResultFalse;
        }
    }
    return kResultOk;
}

tresult FileStreamWithCloseMethod::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (file == nullptr) {
        return kResultFalse;
    }
    int32 done = 0;
    while (done < numBytes) {
        const std::size_t n =
            std::fwrite(static_cast<const char*>(buffer) + done, 1, static_cast<std::size_t>(numBytes - done), file);
        done += static_cast<int32>(n);
        if (numBytesWritten != nullptr) {
            *numBytesWritten = done;
        }
        if (n == 0) {
            return kResultFalse;
        }
    }
    return kResultOk;
}

tresult FileStreamWithCloseMethod::seek(int64 pos, int32 mode, int64* result)
{
    if (file == nullptr || std::fseek(file, static_cast<std::int32_t>(pos), mode) != 0) {
        return kResultFalse;
    }
    if (result != nullptr) {
        *result = static_cast<std::int32_t>(std::ftell(file));
    }
    return kResultOk;
}

tresult FileStreamWithCloseMethod::tell(int64* pos)
{
    if (file == nullptr) {
        return kResultFalse;
    }
    if (pos == nullptr) {
        return kInvalidArgument;
    }
    *pos = static_cast<std::int32_t>(std::ftell(file));
    return kResultOk;
}

void FileStreamWithCloseMethod::close()
{
    if (file == nullptr) {
        return;
    }
    std::FILE* closing = file;
    // The member is cleared before fclose, which ends the FILE's life even when it fails;
    // otherwise the destructor would close it a second time after the throw.
    file = nullptr;
    if (std::fclose(closing) != 0) {
        throw IOException(joinText("Could not close ", path, ": errno = ", errno));
    }
}

bool loadVst3Preset(const std::uint8_t* data, std::size_t size, const TUID classId, IComponent* component,
                    IEditController* controller)
{
    if (size < HEADER_SIZE || std::memcmp(data, "VST3", 4) != 0) {
        return false;
    }
    char expected[32];
    classIdDigits(classId, expected);
    if (std::memcmp(data + 8, expected, 32) != 0) {
        return false;
    }
    const std::uint64_t listOffset = readLittle(data + 40, 8);
    if (listOffset > size || size - listOffset < 8 || std::memcmp(data + listOffset, "List", 4) != 0) {
        return false;
    }
    const std::uint64_t count = readLittle(data + listOffset + 4, 4);
    const std::uint64_t entries = listOffset + 8;
    // Dividing the room left avoids an overflow in count * ENTRY_SIZE. With 50 bytes behind the
    // list header, at most 2 entries are accepted.
    if (count > (size - entries) / ENTRY_SIZE) {
        return false;
    }
    bool componentRestored = false;
    // Entries are applied as they are met, so a bad one further on returns false after earlier
    // chunks have already reached the plug-in.
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = data + entries + i * ENTRY_SIZE;
        const std::uint64_t offset = readLittle(entry + 4, 8);
        const std::uint64_t length = readLittle(entry + 12, 8);
        if (offset > size || length > size - offset) {
            return false;
        }
        if (std::memcmp(entry, "Comp", 4) == 0 && component != nullptr) {
            auto* stream = new MemoryStream(data + offset, length);
            const tresult result = component->setState(stream);
            if (result == kResultOk && controller != nullptr) {
                // The component may have moved the read position, and the controller must see the
                // same state from its first byte.
                stream->rewind();
                controller->setComponentState(stream);
            }
            stream->release();
            if (result != kResultOk) {
                return false;
            }
            componentRestored = true;
        } else if (std::memcmp(entry, "Cont", 4) == 0 && controller != nullptr) {
            auto* stream = new MemoryStream(data + offset, length);
            controller->setState(stream);
            stream->release();
        }
    }
    return componentRestored;
}

bool saveVst3Preset(std::vector<std::uint8_t>& out, const TUID classId, IComponent* component,
                    IEditController* controller)
{
    if (component == nullptr) {
        return false;
    }
    out.assign({'V', 'S', 'T', '3'});
    appendLittle(out, 1, 4);
    char digits[32];
    classIdDigits(classId, digits);
    out.insert(out.end(), digits, digits + 32);
    appendLittle(out, 0, 8); // the list offset, filled in below
    struct Chunk {
        char id[4];
        std::uint64_t offset;
        std::uint64_t size;
    };
    std::vector<Chunk> chunks;
    auto add = [&](const char* id, auto getState) {
        auto* stream = new MemoryStream();
        const tresult result = getState(stream);
        if (result == kResultOk) {
            // The offset is taken before the data is appended, so it names the chunk's first byte
            // counted from the start of out.
            Chunk chunk{{id[0], id[1], id[2], id[3]}, out.size(), stream->size()};
            out.insert(out.end(), stream->data(), stream->data() + stream->size());
            chunks.push_back(chunk);
        }
        stream->release();
        return result == kResultOk;
    };
    // Component state is required; on failure out already holds a partial image that callers must
    // ignore. A controller that fails merely has its chunk left out.
    if (!add("Comp", [component](IBStream* s) { return component->getState(s); })) {
        return false;
    }
    if (controller != nullptr) {
        add("Cont", [controller](IBStream* s) { return controller->getState(s); });
    }
    // With 100 bytes of component state and 20 of controller state, the chunks start at 48 and 148
    // and the list at 168. That value goes, lowest byte first, into bytes 40 to 47.
    const std::uint64_t listOffset = out.size();
    for (int i = 0; i < 8; ++i) {
        out[40 + i] = static_cast<std::uint8_t>(listOffset >> (8 * i));
    }
    out.insert(out.end(), {'L', 'i', 's', 't'});
    appendLittle(out, chunks.size(), 4);
    for (const Chunk& chunk : chunks) {
        out.insert(out.end(), chunk.id, chunk.id + 4);
        appendLittle(out, chunk.offset, 8);
        appendLittle(out, chunk.size, 8);
    }
    return true;
}

} // namespace plugin::vst3
