#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "base/core/Exception.h"
#include "base/core/ExecutableFile.h"
#include "base/core/String.h"
#include "support/TempDir.h"

namespace base::core {
namespace {

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A DOS header whose e_lfanew points at 0x80, then NT headers with the given machine.
std::vector<std::uint8_t> portableExecutable(std::uint16_t machine, std::uint32_t lfanew = 0x80)
{
    std::vector<std::uint8_t> bytes(lfanew + 264, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i) {
        bytes[60 + i] = static_cast<std::uint8_t>(lfanew >> (8 * i));
    }
    bytes[lfanew + 0] = 'P';
    bytes[lfanew + 1] = 'E';
    bytes[lfanew + 4] = static_cast<std::uint8_t>(machine);
    bytes[lfanew + 5] = static_cast<std::uint8_t>(machine >> 8);
    return bytes;
}

// The first 20 bytes of an ELF header: class, byte order and machine.
std::vector<std::uint8_t> elfHeader(bool wide, bool bigEndian, std::uint16_t machine)
{
    std::vector<std::uint8_t> bytes(wide ? 64 : 52, 0);
    bytes[0] = 0x7F;
    bytes[1] = 'E';
    bytes[2] = 'L';
    bytes[3] = 'F';
    bytes[4] = wide ? 2 : 1;
    bytes[5] = bigEndian ? 2 : 1;
    bytes[18] = static_cast<std::uint8_t>(bigEndian ? machine >> 8 : machine);
    bytes[19] = static_cast<std::uint8_t>(bigEndian ? machine : machine >> 8);
    return bytes;
}

std::string failure(const std::string& path)
{
    try {
        getImageFileMachineForBinary(String(path.c_str()));
    } catch (const IOException& e) {
        return e.getMessage().toStdString();
    }
    return "(no exception)";
}

TEST(ExecutableFileTest, ReadsTheMachineOfTheFileHeader)
{
    test::TempDir dir;
    for (std::uint16_t machine : {0x8664, 0x014C, 0xAA64}) {
        writeFile(dir.file("plugin.dll"), portableExecutable(machine));
        EXPECT_EQ(getImageFileMachineForBinary(String(dir.file("plugin.dll").c_str())), machine);
    }
}

TEST(ExecutableFileTest, ReadsTheMachineOfAnElfHeaderAsTheWindowsNumber)
{
    test::TempDir dir;
    struct Case {
        bool wide;
        bool bigEndian;
        std::uint16_t elfMachine;
        std::uint16_t expected;
    };
    for (const Case& c : {Case{true, false, 62, 0x8664}, Case{false, false, 3, 0x014C}, Case{true, false, 183, 0xAA64},
                          Case{true, true, 183, 0xAA64}, Case{false, true, 20, 0}}) {
        writeFile(dir.file("plugin.so"), elfHeader(c.wide, c.bigEndian, c.elfMachine));
        EXPECT_EQ(getImageFileMachineForBinary(String(dir.file("plugin.so").c_str())), c.expected) << c.elfMachine;
    }
    EXPECT_EQ(getImageFileMachineForBinary(String("/proc/self/exe")), 0x8664);
    auto cut = elfHeader(true, false, 62);
    cut.resize(19);
    writeFile(dir.file("cut.so"), cut);
    EXPECT_EQ(failure(dir.file("cut.so")), "End of stream");
}

TEST(ExecutableFileTest, RejectsShortForeignAndMissingFiles)
{
    test::TempDir dir;
    writeFile(dir.file("short"), std::vector<std::uint8_t>(10, 'M'));
    EXPECT_EQ(failure(dir.file("short")), "End of stream");

    const std::string text = "This is a plain text file and certainly not an executable of any kind.\n";
    writeFile(dir.file("text"), std::vector<std::uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(failure(dir.file("text")), "dosHeader.e_magic != IMAGE_DOS_SIGNATURE");

    auto truncated = portableExecutable(0x8664);
    truncated.resize(0x80 + 100);
    writeFile(dir.file("truncated"), truncated);
    EXPECT_EQ(failure(dir.file("truncated")), "End of stream");

    EXPECT_EQ(failure(dir.file("absent")), "Could not open file for random access: " + dir.file("absent"));
}

} // namespace
} // namespace base::core
