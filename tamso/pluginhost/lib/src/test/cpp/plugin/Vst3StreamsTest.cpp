// The in-memory stream a VST 3 plug-in writes its state into and reads it
// from, through the calls a plug-in makes: positions that stay within 32 bits,
// failed calls that change nothing, and read-only views.

#include <climits>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/vst3/Vst3Streams.h"

namespace {

using namespace plugin::vst3;

enum class Call { Seek, Write, Read, Tell };

struct Step {
    const char* what;
    Call call;
    int64 value; // seek target or byte count
    int32 mode;
    tresult result;
    int64 position; // after the call
    std::size_t size;
};

// Runs the steps in order on the stream; stops at the first that differs, so
// that a stream that grows where it must not stops the test before it
// allocates.
void run(MemoryStream& stream, const std::vector<Step>& steps)
{
    static std::uint8_t source[64] = {'a', 'b', 'c', 'd'};
    std::vector<std::uint8_t> sink(64);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        tresult result = -100;
        switch (step.call) {
        case Call::Seek: {
            int64 at = -1;
            result = stream.seek(step.value, step.mode, &at);
            if (result == kResultOk) {
                EXPECT_EQ(at, step.position);
            }
            break;
        }
        case Call::Write: {
            int32 written = -1;
            result = stream.write(source, static_cast<int32>(step.value), &written);
            EXPECT_EQ(written, result == kResultOk ? step.value : 0);
            break;
        }
        case Call::Read: {
            int32 read = -1;
            result = stream.read(sink.data(), static_cast<int32>(step.value), &read);
            break;
        }
        case Call::Tell: {
            int64 at = -1;
            result = stream.tell(&at);
            EXPECT_EQ(at, step.position);
            break;
        }
        }
        ASSERT_EQ(result, step.result);
        int64 position = -1;
        ASSERT_EQ(stream.tell(&position), kResultOk);
        ASSERT_EQ(position, step.position);
        ASSERT_EQ(stream.size(), step.size);
    }
}

constexpr int64 LAST = INT32_MAX; // the last position a stream may reach

TEST(Vst3StreamsTest, PositionsStayWithinThirtyTwoBitsAndFailedCallsChangeNothing)
{
    auto* stream = new MemoryStream();
    ASSERT_NO_FATAL_FAILURE(run(*stream, {
                     {"four bytes", Call::Write, 4, kIBSeekSet, kResultOk, 4, 4},
                     {"1 TiB", Call::Seek, int64{1} << 40, kIBSeekSet, kInvalidArgument, 4, 4},
                     {"3 GiB", Call::Seek, int64{3} << 30, kIBSeekSet, kInvalidArgument, 4, 4},
                     {"2^31", Call::Seek, LAST + 1, kIBSeekSet, kInvalidArgument, 4, 4},
                     {"2^31 from the end", Call::Seek, LAST - 3, kIBSeekEnd, kInvalidArgument, 4, 4},
                     {"far from here", Call::Seek, INT64_MAX, kIBSeekCur, kInvalidArgument, 4, 4},
                     {"before the start", Call::Seek, -5, kIBSeekEnd, kInvalidArgument, 4, 4},
                     {"unknown mode", Call::Seek, 0, 7, kInvalidArgument, 4, 4},
                     {"the last position", Call::Seek, LAST, kIBSeekSet, kResultOk, LAST, 4},
                     {"one byte past it", Call::Write, 1, kIBSeekSet, kResultFalse, LAST, 4},
                     {"a count past it", Call::Write, INT32_MAX, kIBSeekSet, kResultFalse, LAST, 4},
                     {"an empty write there", Call::Write, 0, kIBSeekSet, kResultOk, LAST, 4},
                     {"one more", Call::Seek, 1, kIBSeekCur, kInvalidArgument, LAST, 4},
                     {"reading there", Call::Read, 8, kIBSeekSet, kResultOk, LAST, 4},
                     {"back", Call::Seek, 1 - LAST, kIBSeekCur, kResultOk, 1, 4},
                     {"a count that would pass it", Call::Write, INT32_MAX, kIBSeekSet, kResultFalse, 1, 4},
                     {"a gap", Call::Seek, 100, kIBSeekSet, kResultOk, 100, 4},
                     {"an empty write after it", Call::Write, 0, kIBSeekSet, kResultOk, 100, 4},
                     {"a negative count", Call::Write, -1, kIBSeekSet, kResultFalse, 100, 4},
                     {"two bytes after it", Call::Write, 2, kIBSeekSet, kResultOk, 102, 102},
                     {"tell", Call::Tell, 0, kIBSeekSet, kResultOk, 102, 102},
                     {"the end", Call::Seek, 0, kIBSeekEnd, kResultOk, 102, 102},
                 }));
    // The gap reads as zeros, the bytes as written.
    const std::uint8_t* bytes = stream->data();
    EXPECT_EQ(std::memcmp(bytes, "abcd", 4), 0);
    EXPECT_EQ(bytes[50], 0);
    EXPECT_EQ(std::memcmp(bytes + 100, "ab", 2), 0);
    stream->release();
}

TEST(Vst3StreamsTest, ReadOnlyViewsRefuseEveryWriteEvenWhenEmpty)
{
    const std::uint8_t held[4] = {1, 2, 3, 4};
    struct View {
        const char* what;
        const std::uint8_t* data;
        std::size_t size;
    };
    for (const View& view : {View{"four bytes", held, 4}, View{"no bytes at null", nullptr, 0},
                             View{"no bytes", held, 0}}) {
        SCOPED_TRACE(view.what);
        auto* stream = new MemoryStream(view.data, view.size);
        const int64 size = static_cast<int64>(view.size);
        ASSERT_NO_FATAL_FAILURE(run(*stream, {
                         {"one byte", Call::Write, 1, kIBSeekSet, kResultFalse, 0, view.size},
                         {"no bytes", Call::Write, 0, kIBSeekSet, kResultFalse, 0, view.size},
                         {"past the end", Call::Seek, 10, kIBSeekSet, kResultOk, 10, view.size},
                         {"one byte there", Call::Write, 1, kIBSeekSet, kResultFalse, 10, view.size},
                         {"2^31", Call::Seek, LAST + 1, kIBSeekSet, kInvalidArgument, 10, view.size},
                         {"back", Call::Seek, 0, kIBSeekSet, kResultOk, 0, view.size},
                         {"all of it", Call::Read, 8, kIBSeekSet, kResultOk, size, view.size},
                     }));
        if (view.size > 0) {
            EXPECT_EQ(std::memcmp(stream->data(), held, 4), 0);
        }
        stream->release();
    }
}

} // namespace
