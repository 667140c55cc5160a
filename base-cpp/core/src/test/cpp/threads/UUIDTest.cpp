/*
 * Checks the text form of UUIDs, the parsing of good and malformed text, and the bits and
 * uniqueness of generated values. Byte order and version bits are checked on the stored bytes as
 * well as on the text, and the last test compares values generated on both sides of a fork.
 */
#include "base/core/Exception.h"
#include "base/core/UUID.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace base::core {
namespace {

TEST(UUIDTest, TextFormShowsBytesInStorageOrder)
{
    std::array<uint8_t, 16> bytes{};
    for (int i = 0; i < 16; ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    EXPECT_EQ(UUID(bytes).toString().toStdString(), "00010203-0405-0607-0809-0a0b0c0d0e0f");
}

TEST(UUIDTest, ParsesEitherCaseToTheSameBytes)
{
    UUID lower = UUID::parse("a0b1c2d3-e4f5-4607-8809-0a0b0c0d0e0f");
    UUID upper = UUID::parse("A0B1C2D3-E4F5-4607-8809-0A0B0C0D0E0F");
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(upper.toString().toStdString(), "a0b1c2d3-e4f5-4607-8809-0a0b0c0d0e0f");
    EXPECT_EQ(lower[0], 0xA0);
    EXPECT_EQ(lower[15], 0x0F);
}

TEST(UUIDTest, RejectsMalformedTextAndClearsTheValue)
{
    const std::string valid = "00010203-0405-0607-0809-0a0b0c0d0e0f";
    // Wrong lengths of 0, 35 and 37, a space in place of the first dash, and a text of the right
    // length 36 whose dashes are misplaced.
    std::vector<std::string> bad = {"", valid.substr(0, 35), valid + "0", valid.substr(0, 8) + " " + valid.substr(9),
                                    "000102030405-0607-0809-0a0b0c0d0e0f0"};
    // Puts a non-hex letter at each of the 32 digit positions in turn, skipping the four dashes.
    for (int i = 0; i < 36; ++i) {
        if (i != 8 && i != 13 && i != 18 && i != 23) {
            std::string withG = valid;
            withG[i] = 'g';
            bad.push_back(withG);
        }
    }
    for (const std::string& text : bad) {
        // Starts from a random value, so the check for an empty UUID afterwards proves that the
        // failed parse cleared it.
        UUID uuid = UUID::random();
        try {
            uuid.fromString(String(text));
            ADD_FAILURE() << "accepted " << text;
        } catch (const InvalidUUIDException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), "Invalid UUID: " + text);
        }
        EXPECT_EQ(uuid, UUID()) << text;
    }
}

TEST(UUIDTest, GeneratedValuesAreVersion4AndDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        UUID uuid = UUID::random();
        // Byte 7 is printed at text positions 16 and 17, byte 9 at 21 and 22, which is why the
        // text checks below look at 16 and 21.
        EXPECT_EQ(uuid[7] & 0xF0, 0x40);
        EXPECT_EQ(uuid[9] & 0xC0, 0x80);
        std::string text = uuid.toString().toStdString();
        EXPECT_EQ(text[16], '4'); // third digit of the third group
        EXPECT_NE(std::string("89ab").find(text[21]), std::string::npos);
        EXPECT_TRUE(seen.insert(text).second);
    }
}

// Two processes that start together must still name their semaphores and
// shared memory differently; a forked child shares every bit of user-space
// generator state with its parent.
TEST(UUIDTest, ForkedProcessesGenerateDifferentValues)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UUID uuid = UUID::random();
        ssize_t written = write(fds[1], uuid.getBytes().data(), 16);
        _exit(written == 16 ? 0 : 1);
    }
    UUID mine = UUID::random();
    std::array<uint8_t, 16> theirs{};
    // Blocks until the child has written. A 16-byte pipe write is atomic, so one read gets the
    // whole value.
    ASSERT_EQ(read(fds[0], theirs.data(), 16), 16);
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(mine, UUID(theirs));
}

} // namespace
} // namespace base::core
