/*
 * Checks MappedFile against real files in a temporary directory. One test maps the same file twice
 * and follows a write from one view to the other and to the disk; the other goes through files
 * that must be refused and ends with a read-only file that may still be read.
 */
#include "host/platform/MappedFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace {

using host::platform::MappedFile;

// The stream is a temporary, so it is flushed and closed when the statement ends and the content
// is complete before the file is mapped.
void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MappedFile, MapsTheWholeFileAndWritesReachIt)
{
    base::core::test::TempDir dir;
    const std::string path = dir.file("data.bin");
    writeFile(path, "0123456789");

    MappedFile* readOnly = MappedFile::map(path, false);
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(readOnly->length, 10);
    EXPECT_EQ(std::memcmp(readOnly->address, "0123456789", 10), 0);

    // Mapped while the first view still exists, so that the write below can be observed through
    // it.
    MappedFile* writable = MappedFile::map(path, true);
    ASSERT_NE(writable, nullptr);
    std::memcpy(writable->address, "abc", 3);
    // Both views share the file's pages.
    EXPECT_EQ(std::memcmp(readOnly->address, "abc3456789", 10), 0);
    MappedFile::unmap(writable);
    MappedFile::unmap(readOnly);
    // Read back through ordinary file access, which shows that the three bytes changed the file
    // itself and the other seven stayed.
    EXPECT_EQ(readFile(path), "abc3456789");
}

TEST(MappedFile, RefusesWhatCannotBeMapped)
{
    base::core::test::TempDir dir;
    const std::string empty = dir.file("empty");
    writeFile(empty, "");
    const std::string readOnly = dir.file("read-only");
    writeFile(readOnly, "x");
    ::chmod(readOnly.c_str(), 0400);
    struct Row {
        std::string path;
        bool writable;
    };
    // Each row is refused for a different reason: no content, no such file, a directory, and a
    // device that opens but is not a regular file.
    const Row rows[] = {
        {empty, false},
        {dir.file("missing"), false},
        {dir.path(), false},
        {"/dev/null", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MappedFile::map(row.path, row.writable), nullptr) << row.path;
    }
    if (::geteuid() != 0) { // the superuser may write any file
        EXPECT_EQ(MappedFile::map(readOnly, true), nullptr);
    }
    // The same file that refuses a writable mapping has to accept a read-only one, so the refusal
    // depends on the access asked for.
    MappedFile* reading = MappedFile::map(readOnly, false);
    EXPECT_NE(reading, nullptr);
    MappedFile::unmap(reading);
    MappedFile::unmap(nullptr);
}

} // namespace
