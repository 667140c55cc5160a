#include "support/JackServer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <string>

namespace {

// Entries of /dev/shm whose name contains `text`.
int shmEntriesNaming(const std::string& text)
{
    int count = 0;
    if (DIR* dir = ::opendir("/dev/shm")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::string(entry->d_name).find(text) != std::string::npos) {
                ++count;
            }
        }
        ::closedir(dir);
    }
    return count;
}

} // namespace

TEST(JackServerTest, AnswersUnderItsOwnNameAndLeavesNothingBehind)
{
    std::string name;
    {
        base::core::test::JackServer server;
        ASSERT_TRUE(server.running());
        name = server.name();
        EXPECT_GT(shmEntriesNaming(name), 0);
        // Connecting twice is refused by the server as "already connected".
        EXPECT_EQ(0, server.runTool({"jack_connect", "system:capture_1", "system:playback_1"}));
        EXPECT_NE(0, server.runTool({"jack_connect", "system:capture_1", "system:playback_1"}));
        server.stop();
        EXPECT_NE(0, server.runTool({"jack_lsp"}));
    }
    EXPECT_EQ(0, shmEntriesNaming(name));
}
