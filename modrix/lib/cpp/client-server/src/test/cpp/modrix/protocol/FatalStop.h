#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace modrix::protocol::test {

// Death tests of fatal stops: the stop writes its crash files into the
// current directory, so the dying child first moves into a scratch directory
// that the parent removes afterwards.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "modrix-protocol-XXXXXX").string();
        mPath = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        if (!mPath.empty()) {
            std::filesystem::remove_all(mPath, ignored);
        }
    }
    // In the dying child only.
    void enter() const
    {
        if (mPath.empty() || chdir(mPath.c_str()) != 0) {
            _exit(99);
        }
    }

private:
    std::string mPath;
};

} // namespace modrix::protocol::test
