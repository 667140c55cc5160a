#include <gtest/gtest.h>

#include "base/core/SmartPtr.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/protocol/Request.h"

namespace modrix::protocol {
namespace {

using base::core::SmartPtr;
using base::core::String;

// A request of a class named as the test says; applying it does nothing.
class NamedRequest final : public Request {
public:
    explicit NamedRequest(const char* className) : mClass(new core::ObjectClassDefinition(String(className), 1)) {}
    core::ClassDefinition* getClassDefinition() const override { return mClass.get(); }
    void applyToClient(ClientOrServer*) override {}

private:
    SmartPtr<core::ObjectClassDefinition> mClass;
};

TEST(RequestTest, OnlyTheSyncTwinsAreSynchronous)
{
    struct Row {
        const char* className;
        bool synchronous;
    };
    for (const Row& row : {Row{"sync_bool_value_change_request", true}, Row{"sync_invoke_operation_request", true},
                           Row{"bool_value_change_request", false}, Row{"sync", false}, Row{"composite_request", false},
                           Row{"async_request", false}}) {
        SCOPED_TRACE(row.className);
        SmartPtr<NamedRequest> request(new NamedRequest(row.className));
        EXPECT_EQ(request->isSynchronous(), row.synchronous);
    }
}

} // namespace
} // namespace modrix::protocol
