// The in-memory stream a VST 3 plug-in writes its state into (a preset, a
// project, the state handed to a separate controller) and reads a preset's
// chunks from, driven through its own read, write, seek and tell calls as a
// plug-in makes them, with any counts, positions, modes and null pointers.
//
// The first byte chooses the stream: a growing one, or a read-only view of
// the input itself, of nothing at null, or of nothing at a real address. Then
// each call is an opcode and its operands (see the switch below).
//
// Each answer, out value, position and size is checked against a plain model
// of the stream's promises: positions stay within 0 to 2^31 - 1, a refused
// seek or write changes nothing (a failed write reports 0 bytes), an empty
// write grows nothing, a view refuses every write and never changes. Reads
// get a buffer exactly as long as the bytes the model says are left, so a
// stream that copies more is caught; writes come from a buffer of kMost bytes.
// A write the model accepts that would grow the stream past kMost is skipped:
// it behaves as a small one and would only cost memory.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "plugin/vst3/Vst3Streams.h"

using namespace plugin::vst3;

namespace {

constexpr int64 kLast = 0x7FFFFFFF;
constexpr std::size_t kMost = 1 << 20;

void check(bool promise)
{
    if (!promise) {
        std::abort();
    }
}

const std::uint8_t* source()
{
    static std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(kMost);
        for (std::size_t i = 0; i < b.size(); ++i) {
            b[i] = static_cast<std::uint8_t>(i * 131 + 7);
        }
        return b;
    }();
    return bytes.data();
}

struct Model {
    bool readOnly = false;
    const std::uint8_t* view = nullptr;
    std::size_t viewSize = 0;
    std::vector<std::uint8_t> bytes;
    int64 position = 0;

    std::size_t size() const { return readOnly ? viewSize : bytes.size(); }
    const std::uint8_t* data() const { return readOnly ? view : bytes.data(); }
};

int32 count(std::uint8_t flags, quonta::fuzz::ByteReader& in)
{
    switch (flags & 3) {
    case 0: return in.take<std::uint8_t>();
    case 1: return in.take<std::uint16_t>();
    case 2: return static_cast<int32>(kLast - in.take<std::uint8_t>());
    default: return in.take<int32>();
    }
}

int64 target(std::uint8_t flags, quonta::fuzz::ByteReader& in)
{
    switch (flags & 3) {
    case 0: return in.take<std::uint16_t>();
    case 1: return kLast - 8 + in.take<std::uint8_t>() % 16;
    case 2: return -static_cast<int64>(in.take<std::uint16_t>());
    default: return in.take<int64>();
    }
}

void sameContents(const MemoryStream& stream, const Model& model)
{
    check(stream.size() == model.size());
    if (model.size() > 0) {
        check(std::memcmp(stream.data(), model.data(), model.size()) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    quonta::fuzz::ByteReader in{data, size};
    Model model;
    MemoryStream* stream = nullptr;
    static const std::uint8_t somewhere = 0;
    switch (in.take<std::uint8_t>() % 4) {
    case 0: stream = new MemoryStream(); break;
    case 1:
        model.readOnly = true;
        model.view = data;
        model.viewSize = size;
        break;
    case 2: model.readOnly = true; break;
    default:
        model.readOnly = true;
        model.view = &somewhere;
        break;
    }
    if (stream == nullptr) {
        stream = new MemoryStream(model.view, model.viewSize);
    }
    IBStream* plugInSide = stream;

    while (!in.done()) {
        const std::uint8_t op = in.take<std::uint8_t>();
        const std::uint8_t flags = in.take<std::uint8_t>();
        switch (op % 6) {
        case 0: { // write
            const int32 n = count(flags, in);
            const bool nullBuffer = (flags & 0x80) != 0;
            const bool nullCount = (flags & 0x40) != 0;
            const bool refused = model.readOnly || n < 0 || (nullBuffer && n > 0) ||
                                 static_cast<int64>(n) > kLast - model.position;
            if (!refused && n > 0 && static_cast<std::size_t>(model.position) + static_cast<std::size_t>(n) > kMost) {
                break; // accepted, and only large
            }
            int32 written = -7;
            const tresult result = plugInSide->write(nullBuffer ? nullptr : const_cast<std::uint8_t*>(source()), n,
                                                     nullCount ? nullptr : &written);
            if (refused) {
                check(result == kResultFalse);
                check(nullCount || written == 0);
                break;
            }
            check(result == kResultOk);
            check(nullCount || written == n);
            if (n > 0) {
                const std::size_t end = static_cast<std::size_t>(model.position) + static_cast<std::size_t>(n);
                if (model.bytes.size() < end) {
                    model.bytes.resize(end);
                }
                std::memcpy(model.bytes.data() + model.position, source(), static_cast<std::size_t>(n));
                model.position += n;
            }
            break;
        }
        case 1: { // read
            const int32 n = count(flags, in);
            const bool nullBuffer = (flags & 0x80) != 0;
            const bool nullCount = (flags & 0x40) != 0;
            const std::size_t left =
                static_cast<std::size_t>(model.position) < model.size() ? model.size() - model.position : 0;
            const std::size_t expected = n < 0 ? 0 : std::min(left, static_cast<std::size_t>(n));
            std::uint8_t* buffer = nullBuffer ? nullptr : new std::uint8_t[std::max<std::size_t>(expected, 1)];
            int32 got = -7;
            const tresult result = plugInSide->read(buffer, n, nullCount ? nullptr : &got);
            if (n < 0 || nullBuffer) {
                check(result == kInvalidArgument);
            } else {
                check(result == kResultOk);
                check(nullCount || got == static_cast<int32>(expected));
                if (expected > 0) {
                    check(std::memcmp(buffer, model.data() + model.position, expected) == 0);
                }
                model.position += static_cast<int64>(expected);
            }
            delete[] buffer;
            break;
        }
        case 2: { // seek
            const int64 pos = target(flags, in);
            const int32 mode = (flags & 0x20) != 0 ? in.take<int32>() : (flags >> 2) & 3;
            const bool nullResult = (flags & 0x80) != 0;
            int64 base = -1;
            if (mode == kIBSeekSet) {
                base = 0;
            } else if (mode == kIBSeekCur) {
                base = model.position;
            } else if (mode == kIBSeekEnd) {
                base = static_cast<int64>(model.size());
            }
            // Compared without forming base + pos, which may overflow.
            const bool refused = base < 0 || pos < -base || pos > kLast - base;
            int64 at = -7;
            const tresult result = plugInSide->seek(pos, mode, nullResult ? nullptr : &at);
            if (refused) {
                check(result == kInvalidArgument);
                check(at == -7);
                break;
            }
            check(result == kResultOk);
            model.position = base + pos;
            check(nullResult || at == model.position);
            break;
        }
        case 3: { // tell
            int64 at = -7;
            const bool nullResult = (flags & 1) != 0;
            const tresult result = plugInSide->tell(nullResult ? nullptr : &at);
            check(result == (nullResult ? kInvalidArgument : kResultOk));
            check(nullResult || at == model.position);
            break;
        }
        case 4: // the host rewinds before handing the state on
            stream->rewind();
            model.position = 0;
            break;
        default:
            sameContents(*stream, model);
            break;
        }
        int64 now = -1;
        check(plugInSide->tell(&now) == kResultOk && now == model.position);
        check(now >= 0 && now <= kLast);
        check(stream->size() == model.size());
    }
    sameContents(*stream, model);
    check(plugInSide->release() == 0);
    return 0;
}
