// What leaves the reduction buffer at a take, and in which order: appended
// requests in call order, then merged values grouped by kind in order of
// first change, then merged operation calls, then the extra request; null
// when nothing is pending.

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FixtureSchema.h"
#include "RequestFixture.h"
#include "base/core/PrimitiveValue.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/protocol/ProtocolReductionBuffer.h"
#include "modrix/protocol/SetPointerValueToObjectChangeRequest.h"
#include "modrix/protocol/ValueChangeRequests.h"

namespace modrix::protocol::fixture {
namespace {

using base::core::SmartPtr;
using base::core::String;

// "%g" drops trailing zeros, so 3.0 becomes "3", and it gives a NaN as text, which lets the cases
// compare NaN values as strings.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Object 1 and member 302 give "1.302".
std::string target(const ObjectChangeRequest& request, int32_t member)
{
    return std::to_string(request.getTargetObjectId()) + "." + std::to_string(member);
}

// Turns a message into one line, so that a whole batch can be compared as a list of strings and a
// mismatch can be read in the test output. A type without a branch of its own falls through to its
// class name; that is how the extra request shows up as "composite_request".
std::string describe(core::ModelObject* message)
{
    if (auto* r = dynamic_cast<BoolValueChangeRequest*>(message)) {
        return "bool " + target(*r, r->getPropertyId()) + "=" + (r->getValue() ? "true" : "false");
    }
    if (auto* r = dynamic_cast<Int32ValueChangeRequest*>(message)) {
        return "int32 " + target(*r, r->getPropertyId()) + "=" + std::to_string(r->getValue());
    }
    if (auto* r = dynamic_cast<Int64ValueChangeRequest*>(message)) {
        return "int64 " + target(*r, r->getPropertyId()) + "=" + std::to_string(r->getValue());
    }
    if (auto* r = dynamic_cast<FloatValueChangeRequest*>(message)) {
        return "float " + target(*r, r->getPropertyId()) + "=" + number(r->getValue());
    }
    if (auto* r = dynamic_cast<DoubleValueChangeRequest*>(message)) {
        return "double " + target(*r, r->getPropertyId()) + "=" + number(r->getValue());
    }
    if (auto* r = dynamic_cast<StringValueChangeRequest*>(message)) {
        return "string " + target(*r, r->getPropertyId()) + "=\"" + r->getValue().toStdString() + "\"";
    }
    // The request is described by the id of the enum value, not its name: SLOW appears as "#5".
    if (auto* r = dynamic_cast<EnumValueChangeRequest*>(message)) {
        return "enum " + target(*r, r->getPropertyId()) + "=#" + std::to_string(r->getEnumValueId());
    }
    if (auto* r = dynamic_cast<FloatArrayValueChangeRequest*>(message)) {
        std::string text = "float[] " + target(*r, r->getPropertyId()) + "=";
        // Each element is followed by a comma, the last one too, so {1} reads "1,".
        for (float v : r->getValue()) {
            text += number(v) + ",";
        }
        return text;
    }
    if (auto* r = dynamic_cast<SetPointerValueToObjectChangeRequest*>(message)) {
        return "pointer " + target(*r, r->getPropertyId()) + "->" + std::to_string(r->getToObjectId());
    }
    // The operation's name is looked up in the part class, so only calls on parts can be
    // described. The arguments are cast to Int32 without a check, which rules out "adopt" with its
    // part argument.
    if (auto* r = dynamic_cast<InvokeOperationRequest*>(message)) {
        std::string text = "call " + std::to_string(r->getTargetObjectId()) + "." +
                           parts().getMemberById(r->getOperationId())->getName().toStdString() + "(";
        for (uint64_t i = 0; i < r->getArgumentsCount(); ++i) {
            SmartPtr<base::core::Object> value = r->getArgumentsAt(i)->getValueAsObject(nullptr);
            text += (i ? "," : "") + std::to_string(static_cast<base::core::Int32*>(value.get())->getValue());
        }
        return text + ")";
    }
    return message->getClassDefinition()->getName().toStdString();
}

// Boxes the numbers as the objects an operation call takes; the list holds a reference to each.
// These are the Int32 objects that describe() expects to get back.
core::ObjectList amounts(std::initializer_list<int32_t> values)
{
    core::ObjectList list;
    for (int32_t value : values) {
        list.push_back(SmartPtr<base::core::Object>(new base::core::Int32(value)));
    }
    return list;
}

// The four forms a take can return: null, the very request passed as extra, a lone request without
// a wrapper, or a composite around several.
enum class Shape { none, extraItself, single, composite };

// One row of the table. The changes run on a fresh buffer with parts of ids 1 and 2. The sent
// lines describe the children of a composite, or else the one request returned.
struct OrderCase {
    const char* name;
    std::function<void(ProtocolReductionBuffer&, Part& a, Part& b)> changes;
    bool withExtra;
    Shape shape;
    std::vector<std::string> sent;
};

// The rows share nothing but the class object, which the lambdas capture by reference and which
// outlives them. Values are compared with what the part stores, so a fresh part's defaults (0,
// false, FAST) are the starting point unless a row sets a field itself.
TEST(ProtocolReductionBufferTest, TakesPendingChangesInTheProtocolsOrder)
{
    ProtocolModel::getInstance();
    fixtureModel();
    PartClass& c = parts();
    const std::vector<OrderCase> cases = {
        {"nothing pending", [](auto&, auto&, auto&) {}, false, Shape::none, {}},
        {"nothing pending but the extra request", [](auto&, auto&, auto&) {}, true, Shape::extraItself,
         {"composite_request"}},
        {"one change is its own request",
         [&](ProtocolReductionBuffer& buffer, Part& a, Part&) { buffer.addInt32ValueChange(&a, c.level.get(), 5); },
         false, Shape::single, {"int32 1.302=5"}},
        {"an unmerged change goes before merged ones",
         [&](ProtocolReductionBuffer& buffer, Part& a, Part&) {
             // The level is reducible and waits for the take, so it leaves last although it was
             // added first. The count is not reducible: both requests are sent, even with equal
             // values.
             buffer.addInt32ValueChange(&a, c.level.get(), 5);
             buffer.addInt32ValueChange(&a, c.count.get(), 1);
             buffer.addInt32ValueChange(&a, c.count.get(), 1);
         },
         false, Shape::composite, {"int32 1.303=1", "int32 1.303=1", "int32 1.302=5"}},
        {"merged values are grouped by kind, then calls, then the extra request",
         [&](ProtocolReductionBuffer& buffer, Part& a, Part& b) {
             // The calls are made far from the expected order, so call order alone cannot pass the
             // row. Within int32, b's level precedes a's because it changed first. The enum is
             // added last but leaves first, as enum changes are not merged.
             buffer.addStringValueChange(&a, c.label.get(), String("x"));
             buffer.addDoubleValueChange(&a, c.time.get(), 2);
             buffer.addInvokeOperationRequest(&a, c.nudge.get(), amounts({7}));
             buffer.addFloatValueChange(&a, c.gain.get(), 3);
             buffer.addInt64ValueChange(&a, c.offset.get(), 4);
             buffer.addInt32ValueChange(&b, c.level.get(), 5);
             buffer.addInt32ValueChange(&a, c.level.get(), 6);
             buffer.addBoolValueChange(&a, c.on.get(), true);
             buffer.addEnumValueChange(&a, c.mode.get(), &ModeDefinition::SLOW);
         },
         true, Shape::composite,
         {"enum 1.308=#5", "bool 1.301=true", "int32 2.302=5", "int32 1.302=6", "int64 1.304=4", "float 1.305=3",
          "double 1.306=2", "string 1.307=\"x\"", "call 1.nudge(7)", "composite_request"}},
        {"a return to the stored value is sent at the place of the first change",
         [&](ProtocolReductionBuffer& buffer, Part& a, Part& b) {
             // The 0 equals the stored level, yet it is sent because a 5 is already pending for a.
             // It replaces the 5 and keeps its place ahead of b's change.
             buffer.addInt32ValueChange(&a, c.level.get(), 5);
             buffer.addInt32ValueChange(&b, c.level.get(), 1);
             buffer.addInt32ValueChange(&a, c.level.get(), 0);
         },
         false, Shape::composite, {"int32 1.302=0", "int32 2.302=1"}},
        {"the stored value with nothing pending is no change",
         [&](ProtocolReductionBuffer& buffer, Part& a, Part&) {
             buffer.addInt32ValueChange(&a, c.level.get(), 0);
             buffer.addBoolValueChange(&a, c.on.get(), false);
             buffer.addStringValueChange(&a, c.label.get(), String(""));
             // Negative zero compares equal to the stored 0.0, so it is no change either.
             buffer.addDoubleValueChange(&a, c.time.get(), -0.0);
         },
         false, Shape::none, {}},
        {"a NaN equals only a NaN",
         [&](ProtocolReductionBuffer& buffer, Part& a, Part& b) {
             // Under plain == a NaN differs from itself, and a's gain would be sent although
             // nothing changed. Going from NaN to 2, or from 1 to NaN, is a real change and must
             // be sent.
             a.gain = std::nanf("");
             buffer.addFloatValueChange(&a, c.gain.get(), std::nanf(""));
             b.gain = std::nanf("");
             buffer.addFloatValueChange(&b, c.gain.get(), 2);
             a.time = 1;
             buffer.addDoubleValueChange(&a, c.time.get(), std::nan(""));
         },
         false, Shape::composite, {"float 2.305=2", "double 1.306=nan"}},
        {"a reducible call travels once with the latest arguments at the first call's place",
         [&](ProtocolReductionBuffer& buffer, Part& a, Part& b) {
             // Merging is per object: a's 3 replaces its 1 and stays ahead of b's 2, while b's
             // call is left alone. The resize is not reducible and so goes before both.
             buffer.addInvokeOperationRequest(&a, c.nudge.get(), amounts({1}));
             buffer.addInvokeOperationRequest(&b, c.nudge.get(), amounts({2}));
             buffer.addInvokeOperationRequest(&a, c.resize.get(), amounts({9}));
             buffer.addInvokeOperationRequest(&a, c.nudge.get(), amounts({3}));
         },
         false, Shape::composite, {"call 1.resize(9)", "call 1.nudge(3)", "call 2.nudge(2)"}},
        {"a superseding call sends the pending superseded call of its object just before it",
         [&](ProtocolReductionBuffer& buffer, Part& a, Part& b) {
             // The stop for a pulls only a's nudge out of the pending calls and places it right
             // before itself. b's nudge, though added first, waits until b's own stop. The count
             // is not reducible and was added before the stops, so it leads.
             buffer.addInvokeOperationRequest(&b, c.nudge.get(), amounts({2}));
             buffer.addInvokeOperationRequest(&a, c.nudge.get(), amounts({1}));
             buffer.addInt32ValueChange(&a, c.count.get(), 4);
             buffer.addInvokeOperationRequest(&a, c.stop.get(), {});
             buffer.addInvokeOperationRequest(&b, c.stop.get(), {});
         },
         false, Shape::composite,
         {"int32 1.303=4", "call 1.nudge(1)", "call 1.stop()", "call 2.nudge(2)", "call 2.stop()"}},
        {"enum and array changes are all sent",
         [&](ProtocolReductionBuffer& buffer, Part& a, Part&) {
             // Going back to the stored FAST and repeating an equal array are both sent: neither
             // kind is compared with an earlier value or merged.
             buffer.addEnumValueChange(&a, c.mode.get(), &ModeDefinition::SLOW);
             buffer.addEnumValueChange(&a, c.mode.get(), &ModeDefinition::FAST);
             buffer.addFloatArrayValueChange(&a, c.curve.get(), {1});
             buffer.addFloatArrayValueChange(&a, c.curve.get(), {1});
         },
         false, Shape::composite, {"enum 1.308=#5", "enum 1.308=#2", "float[] 1.310=1,", "float[] 1.310=1,"}},
        {"appended requests keep their place among unmerged changes",
         [&](ProtocolReductionBuffer& buffer, Part& a, Part&) {
             buffer.addInt32ValueChange(&a, c.level.get(), 5);
             // Appended requests and unmerged changes share one sequence, so the pointer request
             // stays ahead of the later count. Object 4 is never made here; the request only
             // carries its id.
             buffer.appendRequest(SetPointerValueToObjectChangeRequest::create(1, 312, 4).get());
             buffer.addInt32ValueChange(&a, c.count.get(), 2);
         },
         false, Shape::composite, {"pointer 1.312->4", "int32 1.303=2", "int32 1.302=5"}},
    };
    for (const OrderCase& row : cases) {
        SCOPED_TRACE(row.name);
        SmartPtr<ProtocolReductionBuffer> buffer(new ProtocolReductionBuffer());
        // The ids 1 and 2 are the ones the expected lines start with.
        SmartPtr<Part> a = makePart(1);
        SmartPtr<Part> b = makePart(2);
        row.changes(*buffer, *a, *b);
        // An empty composite serves as the extra request, so describe() gives its class name.
        SmartPtr<Request> extra = row.withExtra ? SmartPtr<Request>(CompositeRequest::create()) : nullptr;
        SmartPtr<Request> taken = buffer->takeCompositeRequest(extra.get());

        std::vector<std::string> sent;
        auto* composite = dynamic_cast<CompositeRequest*>(taken.get());
        // The shape decides whether to unpack, not the cast: the extra request is a composite too,
        // and when it comes back by itself it must be described as a whole.
        if (row.shape == Shape::composite) {
            ASSERT_NE(composite, nullptr);
            // With changes pending, the buffer must wrap them and the extra in a composite of its
            // own and not hand back the extra.
            ASSERT_NE(taken, extra);
            for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
                sent.push_back(describe(composite->getRequestsAt(i)));
            }
        } else if (taken) {
            sent.push_back(describe(taken.get()));
        }
        EXPECT_EQ(taken == nullptr, row.shape == Shape::none);
        // Without the check on extra, a row with nothing pending and no extra would compare null
        // with null and wrongly count as the extra being returned.
        EXPECT_EQ(extra && taken == extra, row.shape == Shape::extraItself);
        EXPECT_EQ(sent, row.sent);
        EXPECT_TRUE(buffer->isEmpty());
        // A take empties the buffer, so a second one finds nothing and no change can be sent
        // twice.
        EXPECT_EQ(buffer->takeCompositeRequest(nullptr), nullptr);
    }
}

TEST(ProtocolReductionBufferTest, MergedStringsAreSharedAndTheNullStringIsEmpty)
{
    ProtocolModel::getInstance();
    fixtureModel();
    SmartPtr<ProtocolReductionBuffer> buffer(new ProtocolReductionBuffer());
    SmartPtr<Part> a = makePart(1);
    // Differs from both strings set below, so each of them counts as a change and produces a
    // request.
    a->label = String("old");
    const String text("new");
    buffer->addStringValueChange(a.get(), parts().label.get(), text);
    SmartPtr<Request> taken = buffer->takeCompositeRequest(nullptr);
    // A single pending change comes back without a composite, so it can be cast directly.
    auto* request = dynamic_cast<StringValueChangeRequest*>(taken.get());
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->getValue().equals(text));

    // Uses the same buffer again after a take. The null string must be sent as a change and not
    // dropped as if there were no value.
    buffer->addStringValueChange(a.get(), parts().label.get(), String());
    taken = buffer->takeCompositeRequest(nullptr);
    // Cast again, because assigning to taken let go of the first request and the old pointer must
    // not be used any more.
    request = dynamic_cast<StringValueChangeRequest*>(taken.get());
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->getValue().isEmpty());
}

} // namespace
} // namespace modrix::protocol::fixture
