/*
 * Runs LocalFileSystem and the file streams against real files in temporary directories. Two
 * spellings of a path are in play: the virtual one without a leading slash, which LocalFileSystem
 * takes, and the native one, which the system calls and the file streams take. Tests often set up
 * through one and check through the other, so an error common to both sides of LocalFileSystem
 * does not hide itself. Failures are compared by their whole message, which messageOf extracts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/core/BufferedOutputStream.h"
#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/FileOutputStream.h"
#include "base/core/InputStream.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "IoTestSupport.h"

using namespace base::core;
using iotest::TempDirectory;
using iotest::messageOf;

namespace {

String join(const String& a, const char* b) {
    return LocalFileSystem::appendPathComponent(a, String(b));
}

// Asks the system directly instead of the class under test. A file that cannot be examined gives
// the largest uint64_t, so a missing file does not pass for an empty one.
uint64_t nativeSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : ~uint64_t(0);
}

// Returns void because the ASSERT macros need it. A failed assertion leaves only this helper, so
// the calling test is marked as failed but runs on. The default content is one byte long, which
// the test of links relies on when it expects a size of 1.
void touch(const std::string& path, const char* content = "x") {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, content, std::strlen(content)), ssize_t(std::strlen(content)));
    ::close(fd);
}

} // namespace

TEST(LocalFileSystemPaths, ConvertNativePathsBothWays) {
    struct Row {
        const char* native;
        const char* path;
    };
    // Empty, "." and ".." components are resolved: in /a/./b/../c the ".." cancels b, which leaves
    // a/c. A ".." above the root is dropped, so /a/../../b gives b. A relative path gives the
    // empty path, the same result as for the root. The backslash is an ordinary character.
    const Row fromNative[] = {
        {"/home/u/x/", "home/u/x"},   {"/a//b", "a/b"},   {"/a/./b/../c", "a/c"}, {"/", ""},
        {"relative/x", ""},           {"", ""},           {"/a/../../b", "b"},    {"/tmp/a\\b", "tmp/a\\b"},
    };
    for (const Row& row : fromNative) {
        EXPECT_EQ(LocalFileSystem::fromNativePath(String(row.native)), String(row.path)) << row.native;
    }
    // The way back adds the leading slash but no trailing one, so /home/u/x/ does not survive a
    // round trip unchanged.
    const Row toNative[] = {{"/home/u/x", "home/u/x"}, {"/", ""}, {"/a", "a"}};
    for (const Row& row : toNative) {
        EXPECT_EQ(LocalFileSystem::toNativePath(String(row.path)), String(row.native)) << row.path;
    }
}

TEST(LocalFileSystemPaths, NormaliseAndEditComponents) {
    EXPECT_EQ(LocalFileSystem::normalizePath(String("/a//b/")), String("a/b"));
    EXPECT_EQ(LocalFileSystem::normalizePath(String("ab")), String("ab"));
    EXPECT_EQ(LocalFileSystem::normalizePath(String("//")), String(""));
    EXPECT_EQ(LocalFileSystem::removeLastPathComponent(String("a/b/c")), String("a/b"));
    EXPECT_EQ(LocalFileSystem::removeLastPathComponent(String("a")), String(""));
    // An empty side adds no separator. Otherwise a child of the root would come out as /a, which
    // is not the normalised form.
    EXPECT_EQ(LocalFileSystem::appendPathComponent(String(""), String("a")), String("a"));
    EXPECT_EQ(LocalFileSystem::appendPathComponent(String("a"), String("b")), String("a/b"));
    EXPECT_EQ(LocalFileSystem::appendPathComponent(String("a"), String("")), String("a"));
}

TEST(LocalFileSystem, RootIsTheFileSystemRoot) {
    LocalFileSystem fs;
    EXPECT_TRUE(fs.exists(String()));
    EXPECT_TRUE(fs.isDirectory(String()));
    EXPECT_FALSE(fs.isFile(String()));
    const std::vector<String> children = fs.listChildren(String());
    // Expects the machine to have /tmp. The check after it makes sure that the directory's entry
    // for itself is left out.
    EXPECT_NE(std::find(children.begin(), children.end(), String("tmp")), children.end());
    EXPECT_EQ(std::find(children.begin(), children.end(), String(".")), children.end());
    // The root is refused with a fixed message that holds neither a path nor a system error.
    EXPECT_EQ(messageOf([&] { fs.deleteFile(String()); }), String("Cannot delete root of file system"));
    EXPECT_EQ(messageOf([&] { fs.deleteDirectory(String()); }), String("Cannot delete root of file system"));
    EXPECT_EQ(messageOf([&] { fs.createInputStream(String(), nullptr); }),
              String("Cannot create input stream for file system root"));
    EXPECT_EQ(messageOf([&] { fs.createOutputStream(String(), nullptr); }),
              String("Cannot create output stream for file system root"));
}

TEST(LocalFileSystem, ListsEntriesAndMissingDirectoryQuietly) {
    TempDirectory dir;
    LocalFileSystem fs;
    touch(dir.native() + "/f");
    ::mkdir((dir.native() + "/d").c_str(), 0755);
    // The order of directory entries is not specified, so they are sorted before the comparison.
    std::vector<String> paths = fs.listChildPaths(dir.virtualPath());
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<String>{join(dir.virtualPath(), "d"), join(dir.virtualPath(), "f")}));
    // A directory that does not exist lists as empty instead of throwing, so a caller who must
    // tell the two apart has to ask exists.
    EXPECT_TRUE(fs.listChildren(join(dir.virtualPath(), "missing")).empty());
    EXPECT_TRUE(fs.isFile(join(dir.virtualPath(), "f")));
    EXPECT_FALSE(fs.isDirectory(join(dir.virtualPath(), "f")));
    EXPECT_FALSE(fs.exists(join(dir.virtualPath(), "missing")));
}

TEST(LocalFileSystem, CreateDirectoryAcceptsExistingDirectoryAndRefusesFile) {
    TempDirectory dir;
    LocalFileSystem fs;
    const String sub = join(dir.virtualPath(), "sub");
    fs.createDirectory(sub);
    // The second call meets the directory made by the first and must succeed; only an existing
    // entry of another kind, such as the file below, is an error.
    fs.createDirectory(sub);
    EXPECT_TRUE(fs.isDirectory(sub));

    touch(dir.native() + "/file");
    EXPECT_EQ(messageOf([&] { fs.createDirectory(join(dir.virtualPath(), "file")); }),
              (StringBuilder() << "Could not create directory " << String(dir.native() + "/file")
                               << ": File exists")
                  .toString());
}

TEST(LocalFileSystem, FailuresNameNativePathAndSystemText) {
    TempDirectory dir;
    LocalFileSystem fs;
    const String missing = join(dir.virtualPath(), "missing");
    const String native(dir.native() + "/missing");
    // The call gets the virtual path, but the message shows the native one, with its leading
    // slash.
    EXPECT_EQ(messageOf([&] { fs.getFileLength(missing); }),
              (StringBuilder() << "Could not determine size of file " << native << ": No such file or directory")
                  .toString());
    EXPECT_EQ(messageOf([&] { fs.deleteFile(missing); }),
              (StringBuilder() << "Could not delete file " << native << ": No such file or directory").toString());
    EXPECT_EQ(messageOf([&] { fs.getFileLength(String()); }), String("Cannot get file length for path"));
    EXPECT_EQ(fs.getNativePath(missing), native);
}

TEST(LocalFileSystem, OutputStreamCreatesParentsAndBuffersSmallWrites) {
    TempDirectory dir;
    LocalFileSystem fs;
    const String path = join(join(join(dir.virtualPath(), "new"), "dir"), "f.txt");
    const std::string native = dir.native() + "/new/dir/f.txt";
    SmartPtr<OutputStream> out = fs.createOutputStream(path, nullptr);
    // The parents exist, and the file is there with size 0, as soon as the stream is created and
    // before anything is written.
    EXPECT_TRUE(fs.isDirectory(join(join(dir.virtualPath(), "new"), "dir")));
    EXPECT_EQ(nativeSize(native), 0u);

    const std::vector<uint8_t> big(5000, 0x11);
    out->write(big.data(), big.size());
    EXPECT_EQ(nativeSize(native), 5000u) << "a write larger than the buffer goes straight to the file";
    const std::vector<uint8_t> small(100, 0x22);
    // Both writes of 100 bytes fit into the buffer, so the size on disk stays at 5000 until close
    // writes the remaining 200, which makes 5200.
    out->write(small.data(), small.size());
    out->write(small.data(), small.size());
    EXPECT_EQ(nativeSize(native), 5000u) << "small writes wait in the buffer";
    out->close();
    EXPECT_EQ(nativeSize(native), 5200u);
    EXPECT_EQ(fs.getFileLength(path), 5200u);
}

TEST(LocalFileSystem, WriteTextThenReadItBack) {
    TempDirectory dir;
    LocalFileSystem fs;
    const String path = join(dir.virtualPath(), "t.txt");
    fs.writeText(path, String("h\xC3\xA9llo"), nullptr);
    // The accented letter takes two bytes in UTF-8, so the length is 1 + 2 + 3 = 6. The exact size
    // also shows that neither a length prefix nor a terminator is written.
    EXPECT_EQ(fs.getFileLength(path), 6u);
    SmartPtr<InputStream> in = fs.createInputStream(path, nullptr);
    EXPECT_EQ(in->readText(-1), String("h\xC3\xA9llo"));
}

TEST(LocalFileSystem, DeleteRecursivelyRemovesLinksWithoutFollowingThem) {
    TempDirectory dir;
    TempDirectory elsewhere;
    LocalFileSystem fs;
    // This file lies outside the tree and can be reached only through the links, so its survival
    // shows that they were not followed.
    touch(elsewhere.native() + "/keep");
    const String tree = join(dir.virtualPath(), "tree");
    fs.createDirectories(join(tree, "a/b"));
    touch(dir.native() + "/tree/a/b/f");
    // One link lies inside the tree to be deleted, the other is itself the path given to
    // deleteRecursively; the two cases are checked separately.
    ASSERT_EQ(::symlink(elsewhere.native().c_str(), (dir.native() + "/tree/a/link").c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.native().c_str(), (dir.native() + "/top-link").c_str()), 0);

    fs.deleteRecursively(tree);
    EXPECT_FALSE(fs.exists(tree));
    fs.deleteRecursively(join(dir.virtualPath(), "top-link"));
    struct stat st {};
    // lstat looks at the link itself. stat would follow it and could not tell a removed link from
    // one whose target is gone.
    EXPECT_NE(::lstat((dir.native() + "/top-link").c_str(), &st), 0) << "the link itself is removed";
    EXPECT_EQ(nativeSize(elsewhere.native() + "/keep"), 1u) << "the linked tree is untouched";
}

namespace {

// A file system on which one named file cannot be deleted.
class StubbornFileSystem : public LocalFileSystem {
public:
    explicit StubbornFileSystem(String stubborn) : stubborn(std::move(stubborn)) {}
    // Takes part in deleteRecursively because that deletes files through this virtual method. The
    // comparison is made with the virtual path, so the name must be given in that form.
    void deleteFile(const String& path) override {
        if (path == stubborn) {
            throw IOException(String("refused"));
        }
        LocalFileSystem::deleteFile(path);
    }

private:
    String stubborn;
};

} // namespace

TEST(LocalFileSystem, DeleteRecursivelyAttemptsEverythingAndReportsEachFailure) {
    TempDirectory dir;
    const String tree = join(dir.virtualPath(), "tree");
    const String stubborn = join(tree, "stuck");
    StubbornFileSystem fs(stubborn);
    fs.createDirectories(join(tree, "sub"));
    touch(dir.native() + "/tree/stuck");
    touch(dir.native() + "/tree/other");
    touch(dir.native() + "/tree/sub/f");

    // The directory cannot go either while the file is in it, yet the message names only the file,
    // so a consequence is not reported as a second failure. Here the path is the virtual one.
    EXPECT_EQ(messageOf([&] { fs.deleteRecursively(tree); }),
              (StringBuilder() << "Could not delete file " << stubborn << ": refused").toString());
    std::vector<String> left = fs.listChildren(tree);
    EXPECT_EQ(left, std::vector<String>{String("stuck")}) << "everything else is gone, the directory stays";
}

TEST(FileInputStream, ClosedStreamAndSkipPastEnd) {
    TempDirectory dir;
    touch(dir.native() + "/f", "abc");
    // The constructor takes a native path and does not open the file; that is left to open.
    SmartPtr<FileInputStream> in(new FileInputStream(String(dir.native() + "/f")));
    uint8_t b[4];
    // Reading zero bytes succeeds even while the stream is closed, whereas skipping zero bytes is
    // refused.
    EXPECT_EQ(in->read(b, 0), 0u);
    EXPECT_EQ(messageOf([&] { in->skip(0); }), String("File is not open"));
    EXPECT_EQ(messageOf([&] { in->read(b, 1); }), String("File is not open"));
    in->open();
    EXPECT_EQ(in->getLength(), 3u);
    // Skipping 10 bytes in a file of 3 is no error; the next read reports the end by returning 0.
    in->skip(10);
    EXPECT_EQ(in->read(b, 4), 0u);
    in->seek(1);
    // From position 1 only "b" and "c" are left, so a request for 4 bytes returns 2 and the
    // position ends at 3.
    EXPECT_EQ(in->read(b, 4), 2u);
    EXPECT_EQ(in->getPosition(), 3u);
    in->close();
    // Closing again must do no harm.
    in->close();
}

TEST(FileInputStream, FailingReadIsAnErrorNotTheEndOfFile) {
    TempDirectory dir;
    SmartPtr<FileInputStream> in(new FileInputStream(String(dir.native())));
    in->open(); // a directory opens for reading but cannot be read
    uint8_t b[4];
    EXPECT_EQ(messageOf([&] { in->read(b, 4); }),
              (StringBuilder() << "Error reading from file \"" << String(dir.native()) << "\": Is a directory")
                  .toString());
}

TEST(FileStreams, OpenFailuresNameThePath) {
    TempDirectory dir;
    const String missing(dir.native() + "/none/f");
    SmartPtr<FileInputStream> in(new FileInputStream(missing));
    // This message ends with the path, while the one for writing below adds the system's error
    // text.
    EXPECT_EQ(messageOf([&] { in->open(); }),
              (StringBuilder() << "Could not open file for random access: " << missing).toString());
    EXPECT_EQ(messageOf([&] { FileOutputStream::create(missing, nullptr, 0); }),
              (StringBuilder() << "Could not open file \"" << missing << "\" for writing: No such file or directory")
                  .toString());
    // Constructed directly and not opened, unlike a stream from create, so the write must be
    // refused.
    SmartPtr<FileOutputStream> out(new FileOutputStream(String(dir.native() + "/g")));
    EXPECT_EQ(messageOf([&] { out->writeByte(1); }), String("the file isn't opened"));
}
