#pragma once
// Records failed assertions for one test instead of stopping: each report's message is kept and the site goes
// on (without ignoring itself, so later tests in the same process still see its reports). Assertions are on while it lives; the previous switch comes back after.

#include "base/core/Assertions.h"

#include <string>
#include <vector>

namespace engine::test {

class AssertionRecorder {
public:
    AssertionRecorder() : enabled(::base::core::assertionsEnabled.load()) {
        messages().clear();
        conditions().clear();
        ::base::core::pushAssertionHandler(&record);
        ::base::core::assertionsEnabled = true;
    }
    ~AssertionRecorder() {
        ::base::core::popAssertionHandler();
        ::base::core::assertionsEnabled = enabled;
    }
    AssertionRecorder(const AssertionRecorder&) = delete;
    AssertionRecorder& operator=(const AssertionRecorder&) = delete;

    static std::vector<std::string>& messages() {
        static std::vector<std::string> recorded;
        return recorded;
    }
    // The condition texts of the same reports, in order.
    static std::vector<std::string>& conditions() {
        static std::vector<std::string> recorded;
        return recorded;
    }

private:
    static int record(const ::base::core::String& condition, const ::base::core::String& message, const char*,
                      const char*, int, bool*) {
        messages().push_back(message.toStdString());
        conditions().push_back(condition.toStdString());
        return 0;
    }
    bool enabled;
};

} // namespace engine::test
