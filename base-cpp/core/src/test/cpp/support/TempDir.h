#pragma once

#include <string>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace base::core::test {

// A fresh directory under the system's temp folder, removed with its content
// (links inside are removed, never followed).
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quonta-base-XXXXXX").string();
        // An empty path when the directory cannot be made: tests then fail on
        // their first file instead of here.
        const char* made = ::mkdtemp(pattern.data());
        mPath = made != nullptr ? made : "";
    }
    ~TempDir()
    {
        if (!mPath.empty() && !mKept) {
            std::error_code ignored;
            std::filesystem::remove_all(mPath, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    // Leaves the directory and its content in place for a look afterwards.
    void keep() { mKept = true; }
    std::string file(const char* name) const { return mPath + "/" + name; }
    // For death-test children: fatal stops leave their dump files here.
    void enter() const
    {
        if (::chdir(mPath.c_str()) != 0) {
            std::abort();
        }
    }

private:
    std::string mPath;
    bool mKept = false;
};

} // namespace base::core::test
