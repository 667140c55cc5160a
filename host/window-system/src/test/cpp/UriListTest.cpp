/*
 * Checks both directions of the URI list conversion: parsing a list into local paths, where a bad
 * line is dropped without losing its neighbours, and writing paths that parse back unchanged.
 */
#include "host/windowsystem/UriList.h"

#include <gtest/gtest.h>

namespace host::windowsystem {
namespace {

using Files = std::vector<std::string>;

TEST(UriListTest, TakesLocalFilesAndSkipsEverythingElse)
{
    const struct {
        std::string list;
        Files files;
    } cases[] = {
        {"file:///tmp/a%20b\r\nfile://localhost/x\r\n", {"/tmp/a b", "/x"}},
        {"file:/short/form\nfile:///lf/only", {"/short/form", "/lf/only"}},
        {"# comment\r\n\r\nhttp://host/p\r\nfile://otherhost/p\r\nfile:relative\r\nfile://\r\n", {}},
        {"file:///bad%2\r\nfile:///bad%zz\r\nfile:///nul%00x\r\nfile:///ok%C3%A9\r\n", {"/ok\xC3\xA9"}},
        {"file:///" + std::string(MAX_PATH_BYTES, 'a') + "\r\nfile:///b\r\n", {"/b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filesOfUriList(c.list), c.files) << c.list.substr(0, 80);
    }
    // Five entries over the cap: the surplus is cut off and the first MAX_FILES are still
    // returned, even though the paths are all equal.
    std::string many;
    for (std::size_t i = 0; i < MAX_FILES + 5; ++i) {
        many += "file:///f\r\n";
    }
    EXPECT_EQ(filesOfUriList(many).size(), MAX_FILES);
}

TEST(UriListTest, OfferedListsReadBack)
{
    const Files paths = {"/tmp/a b#%.wav", "/x/\xC3\xA9"};
    EXPECT_EQ(uriListOfFiles(paths), "file:///tmp/a%20b%23%25.wav\r\nfile:///x/%C3%A9\r\n");
    EXPECT_EQ(filesOfUriList(uriListOfFiles(paths)), paths);

    // The cap is on the path: escaped, a long non-ASCII path makes a line
    // three times its length.
    const Files longPaths = {"/" + std::string(1400, '\xE9'), "/" + std::string(MAX_PATH_BYTES - 1, '\xC3')};
    // The second path is exactly MAX_PATH_BYTES long with its slash and must survive; the skipped
    // one in the test above is one byte longer.
    EXPECT_EQ(filesOfUriList(uriListOfFiles(longPaths)), longPaths);
}

} // namespace
} // namespace host::windowsystem
