#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "support/TempDir.h"

namespace base::core::test {

// A fresh temp directory for what a test writes for a developer to look at
// (screenshots, drawn pictures): removed when the test passed, kept when it
// failed, its path printed then. Lives inside a test or its fixture, where
// gtest still knows whether the running test failed.
class KeptOnFailureDir {
public:
    KeptOnFailureDir() = default;
    ~KeptOnFailureDir()
    {
        if (::testing::Test::HasFailure() && !mDir.path().empty()) {
            mDir.keep();
            std::cerr << "The test's pictures are kept in " << mDir.path() << "\n";
        }
    }
    KeptOnFailureDir(const KeptOnFailureDir&) = delete;
    KeptOnFailureDir& operator=(const KeptOnFailureDir&) = delete;

    const std::string& path() const { return mDir.path(); }
    std::string file(const std::string& name) const { return mDir.path() + "/" + name; }

private:
    TempDir mDir;
};

} // namespace base::core::test
