// Applying received change requests to a managed tree: values reach their
// members through the members' definitions, structural edits keep or drop
// object ids as the batch intends, and a request that names something the
// tree does not have, or something of another kind, changes nothing.

#include <cmath>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "RequestFixture.h"
#include "modrix/protocol/AttributeValueChangeRequest.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/SyncBoolValueChangeRequest.h"
#include "modrix/protocol/SyncInt32ValueChangeRequest.h"
#include "modrix/protocol/ValueChangeRequests.h"

namespace modrix::protocol::fixture {
namespace {

using base::core::SmartPtr;
using base::core::String;

// One request that must succeed: how to build it, the log line its member writes, and a check on
// the part afterwards.
struct ValueCase {
    const char* name;
    std::function<SmartPtr<Request>()> make;
    const char* applied;
    // A predicate and not an expected value, because NaN is unequal to itself and needs
    // std::isnan.
    std::function<bool(const Part&)> holds;
};

class ChangeRequestTest : public RequestFixture {
protected:
    // The id must name a Part in the manager's tree: the cast is unchecked and the result is
    // dereferenced.
    Part& part(uint32_t id) { return *static_cast<Part*>(manager->getObjectById(id)); }
};

// Sends one request per case to part 3 and looks at both ends of the path: the log shows that the
// member's applyValue ran, and the predicate shows that the field was stored.
TEST_F(ChangeRequestTest, ValueRequestsReachTheirMembersThroughTheirDefinitions)
{
    const std::vector<ValueCase> cases = {
        {"bool", [] { return BoolValueChangeRequest::create(3, 301, true); }, "on true",
         [](const Part& p) { return p.on; }},
        {"int32", [] { return Int32ValueChangeRequest::create(3, 302, -7); }, "level -7",
         [](const Part& p) { return p.level == -7; }},
        {"int64", [] { return Int64ValueChangeRequest::create(3, 304, INT64_MIN); }, "offset -9223372036854775808",
         [](const Part& p) { return p.offset == INT64_MIN; }},
        {"float", [] { return FloatValueChangeRequest::create(3, 305, 0.5f); }, "gain 0.500000",
         [](const Part& p) { return p.gain == 0.5f; }},
        {"double NaN", [] { return DoubleValueChangeRequest::create(3, 306, std::nan("")); }, "time nan",
         [](const Part& p) { return std::isnan(p.time); }},
        {"null string", [] { return StringValueChangeRequest::create(3, 307, String()); }, "label \"\"",
         [](const Part& p) { return p.label.isEmpty(); }},
        // Matched by number, not position: there is no value 1.
        {"enum", [] { return EnumValueChangeRequest::create(3, 308, 5); }, "mode slow",
         [](const Part& p) { return p.mode == &ModeDefinition::SLOW; }},
        {"empty float array", [] { return FloatArrayValueChangeRequest::create(3, 310, {}); }, "curve 0 values",
         [](const Part& p) { return p.curve.empty(); }},
        {"sync twin", [] {
             // Built through setters instead of create. The property id 303 is the count
             // attribute, so the synchronous class must reach the same kind of member as the plain
             // one.
             SmartPtr<SyncInt32ValueChangeRequest> twin(new SyncInt32ValueChangeRequest());
             twin->setTargetObjectId(3);
             twin->setPropertyId(303);
             twin->setValue(11);
             return SmartPtr<Request>(twin);
         },
         "count 11", [](const Part& p) { return p.count == 11; }},
        // An equal value is still handed on: the definition decides.
        {"unchanged value", [] { return Int32ValueChangeRequest::create(3, 302, 0); }, "level 0",
         [](const Part& p) { return p.level == 0; }},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is shared by the whole process, so each case starts it afresh.
        appliedLog().clear();
        SmartPtr<Request> request = c.make();
        apply(request.get());
        // Compares the whole log, so a value applied twice fails as well as one not applied.
        EXPECT_EQ(appliedLog(), std::vector<std::string>{c.applied});
        EXPECT_TRUE(c.holds(part(3)));
        EXPECT_TRUE(failedAssertions().empty());
    }
    // Being synchronous belongs to the request's class: a request with nothing filled in already
    // answers.
    EXPECT_TRUE(SmartPtr<Request>(new SyncBoolValueChangeRequest())->isSynchronous());
    EXPECT_FALSE(BoolValueChangeRequest::create(1, 1, true)->isSynchronous());
}

// One request that must be refused. The problem is a fragment to be found in the assertion
// message, not the full text.
struct RefusedCase {
    const char* name;
    std::function<SmartPtr<Request>()> make;
    const char* problem;
};

// A refused request has to raise exactly one assertion, write no log line and leave the tree's
// snapshot equal to the one taken before the first case.
TEST_F(ChangeRequestTest, ValueRequestsNamingWhatTheTreeDoesNotHaveChangeNothing)
{
    const std::vector<RefusedCase> cases = {
        {"unknown object", [] { return Int32ValueChangeRequest::create(77, 302, 1); }, "No object with id 77 exists"},
        {"negative object id", [] { return Int32ValueChangeRequest::create(-1, 302, 1); },
         "No object with id -1 exists"},
        {"unknown member", [] { return Int32ValueChangeRequest::create(3, 999, 1); },
         "No member with id 999 exists on the client for an object of type fixture.part"},
        {"operation id", [] { return Int32ValueChangeRequest::create(3, 314, 1); }, "No member with id 314"},
        {"bool onto int32", [] { return BoolValueChangeRequest::create(3, 302, true); },
         "Member level with id 302 of an object of type fixture.part is not a bool attribute"},
        {"int32 onto string", [] { return Int32ValueChangeRequest::create(3, 307, 1); }, "is not an int32 attribute"},
        {"int32 onto enum", [] { return Int32ValueChangeRequest::create(3, 308, 5); }, "is not an int32 attribute"},
        {"int32 onto relationship", [] { return Int32ValueChangeRequest::create(1, 311, 0); },
         "is not an int32 attribute"},
        {"double onto float", [] { return DoubleValueChangeRequest::create(3, 305, 1.0); },
         "is not a double attribute"},
        {"enum without the value", [] { return EnumValueChangeRequest::create(3, 308, 1); },
         "No value with id 1 in the enumeration mode of member mode"},
    };
    const std::string before = snapshot();
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the count below would include the assertions of earlier cases.
        failedAssertions().clear();
        SmartPtr<Request> request = c.make();
        apply(request.get());
        // ASSERT and not EXPECT, because the next line reads the first entry.
        ASSERT_EQ(failedAssertions().size(), 1u);
        const std::string& message = failedAssertions()[0];
        // rfind with position 0 can match only at the start of the message, so this is a prefix
        // test.
        EXPECT_EQ(message.rfind("Unsupported operation: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.problem), std::string::npos) << message;
        EXPECT_NE(message.find(". Change request: "), std::string::npos) << message;
        // The loop never clears this log, so an entry left by one case would fail the later ones
        // too.
        EXPECT_TRUE(appliedLog().empty());
        EXPECT_EQ(snapshot(), before);
    }
}

// Member 309, levels, is declared in the fixture with PeerMayChange false, so its applyValue
// passes the call on to the library's definition, whose fatal report is expected here.
TEST_F(ChangeRequestTest, ArrayKindsThePeerMayNotChangeStopTheProcess)
{
    SmartPtr<Int16ArrayValueChangeRequest> request = Int16ArrayValueChangeRequest::create(3, 309, {1, 2});
    EXPECT_FATAL_REPORT(apply(request.get()), "Illegal state: The value of the levels attribute cannot be changed");
}

// The expected text is built from the base class's own toString, called with a qualified name so
// that the request's override is bypassed. The ids follow without a separator, and negative ones
// keep their sign.
TEST_F(ChangeRequestTest, AttributeRequestTextEndsWithObjectAndMemberIds)
{
    SmartPtr<BoolValueChangeRequest> request = BoolValueChangeRequest::create(12, 7, true);
    EXPECT_EQ(request->toString().toStdString(),
              request->core::ModelObject::toString().toStdString() + "objectId = 12 attributeId = 7");
    SmartPtr<Int32ValueChangeRequest> negative = Int32ValueChangeRequest::create(-3, -4, 0);
    EXPECT_EQ(negative->toString().toStdString(),
              negative->core::ModelObject::toString().toStdString() + "objectId = -3 attributeId = -4");
}

// A request is a model object with an id of its own and names its target by
// another: each has one accessor, and the model object's answers the same
// through the request's class as through the model object.
TEST_F(ChangeRequestTest, ARequestsOwnIdAndItsTargetsIdAreReadApart)
{
    // A pointer to an inherited member has the type of the class that declares it, so the two
    // types would differ if a request class declared a getObjectId of its own.
    EXPECT_TRUE((std::is_same_v<decltype(&Int32ValueChangeRequest::getObjectId),
                              decltype(&core::ModelObject::getObjectId)>));
    SmartPtr<Int32ValueChangeRequest> request = Int32ValueChangeRequest::create(3, 302, 5);
    // The request's own id, 40, differs from its target's, 3, so a mix-up would show in the checks
    // below.
    request->setObjectId(40);
    EXPECT_EQ(request->getObjectId(), 40u);
    EXPECT_EQ(static_cast<core::ModelObject*>(request.get())->getObjectId(), 40u);
    EXPECT_EQ(request->getTargetObjectId(), 3);
    appliedLog().clear();
    apply(request.get());
    EXPECT_EQ(appliedLog(), std::vector<std::string>{"level 5"});
    EXPECT_EQ(part(3).level, 5);
}

// Requests run depth first in the order they were appended. The nested batch takes effect between
// level 1 and level 4, and the empty batch leaves no trace in the log.
TEST_F(ChangeRequestTest, CompositeAppliesItsRequestsInOrderAndNestedBatchesInPlace)
{
    SmartPtr<CompositeRequest> inner = CompositeRequest::create();
    // The temporary request dies at the end of this statement, so append has to keep a reference
    // of its own.
    inner->append(Int32ValueChangeRequest::create(2, 302, 2).get());
    inner->append(Int32ValueChangeRequest::create(2, 303, 3).get());
    SmartPtr<CompositeRequest> outer = CompositeRequest::create();
    outer->append(Int32ValueChangeRequest::create(2, 302, 1).get());
    outer->append(inner.get());
    outer->append(CompositeRequest::create().get());
    outer->append(Int32ValueChangeRequest::create(2, 302, 4).get());
    apply(outer.get());
    EXPECT_EQ(appliedLog(), (std::vector<std::string>{"level 1", "level 2", "count 3", "level 4"}));
    // Level was set to 1, 2 and 4 in turn; the last write stands.
    EXPECT_EQ(part(2).level, 4);
}

} // namespace
} // namespace modrix::protocol::fixture
