/*
 * Checks what happens when a value being read breaks an attribute's limits: an exception with a
 * fixed message is thrown and the object keeps its earlier value. Limit, length and enum tests
 * push values through the storeRead methods of a definition and then look at the object's field.
 * Relationship errors, and a few variants of the limit errors, are built directly to check just
 * their text. The fixture registers the test module on a new model and supplies a gadget and a
 * node.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "GadgetSchema.h"
#include "TestSchema.h"
#include "modrix/core/RelationshipExceptions.h"
#include "modrix/core/StringLengthException.h"
#include "modrix/core/UnknownEnumValueException.h"
#include "modrix/core/ValueOutOfRangeException.h"

namespace modrix::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using test::Gadget;
using test::GadgetModeDefinition;

class ReadCheckTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a value stored by one test can't reach the
    // next. Registration comes before the call to gadgetClass() and before the tests use
    // TestModule::instance.
    void SetUp() override
    {
        model = new Model();
        test::TestModule::ensureRegistered(*model);
        gadgets = test::gadgetClass();
        gadget = test::makeGadget(1);
        node = test::makeNode("n", 2);
    }

    // Gives the message as the result so that one EXPECT_EQ covers both the throw and its text. A
    // read that throws nothing yields "no exception", which shows up in the failed comparison. An
    // exception of another type isn't caught here and fails the test.
    template <class Exception, class Read>
    std::string messageOf(Read read)
    {
        try {
            read();
        } catch (const Exception& exception) {
            return exception.getMessage().toStdString();
        }
        return "no exception";
    }

    SmartPtr<Model> model;
    test::GadgetClass* gadgets = nullptr;
    SmartPtr<Gadget> gadget;
    SmartPtr<test::Node> node;
};

TEST_F(ReadCheckTest, NumbersOutsideTheirLimitsAreRefusedAndLeaveTheValue)
{
    Int32AttributeDefinition* size = test::TestModule::instance->nodeClass->size.get();
    // 256 lies inside 1...65536, so finding it again after the refused 0 shows that the check runs
    // before the store.
    node->size = 256;
    EXPECT_EQ(messageOf<ValueOutOfRangeException>([&] { size->storeReadValue(node.get(), 0); }),
              "Invalid value 0 for attribute size in class test.node:\nExpected a value in the range 1...65536.");
    EXPECT_EQ(node->size, 256);
    // The upper limit is inclusive: 65536 itself is stored.
    size->storeReadValue(node.get(), 65536);
    EXPECT_EQ(node->size, 65536);

    SmartPtr<base::core::Int32> value(new base::core::Int32(5));
    // Null limits stand for an open range, and the message then spells out "no minimum" and "no
    // maximum".
    ValueOutOfRangeException unbounded(size, value.get(), nullptr, nullptr);
    EXPECT_TRUE(unbounded.getMessage().endsWith(String(":\nExpected a value in the range no minimum...no maximum.")));
    EXPECT_EQ(static_cast<base::core::Int32*>(unbounded.getValue())->getValue(), 5);

    // A NaN is below any minimum and above no maximum.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A local definition makes it possible to set one limit at a time on the gadget's gain. The
    // casts in getValue and storeValue are unchecked, so it must be used with a Gadget.
    struct Gain final : FloatAttributeDefinition {
        using FloatAttributeDefinition::FloatAttributeDefinition;
        ClassDefinition* getDeclaringClass() const override { return nullptr; }
        SmartPtr<Member> createMember(ModelObject*) override { return nullptr; }
        float getValue(ModelObject* o) override { return static_cast<Gadget*>(o)->gain; }
        void storeValue(ModelObject* o, float v) override { static_cast<Gadget*>(o)->gain = v; }
    };
    SmartPtr<Gain> withMinimum(new Gain(String("gain"), 134, false, nullptr, new base::core::Float(0.0f)));
    SmartPtr<Gain> withMaximum(new Gain(String("gain"), 134, false, nullptr, nullptr, new base::core::Double(2.0)));
    EXPECT_THROW(withMinimum->storeReadValue(gadget.get(), nan), ValueOutOfRangeException);
    EXPECT_EQ(gadget->gain, 1.0f);
    // With just a maximum of 2.0, NaN passes and is stored, while 2.5 below is refused.
    withMaximum->storeReadValue(gadget.get(), nan);
    EXPECT_TRUE(std::isnan(gadget->gain));
    EXPECT_THROW(withMaximum->storeReadValue(gadget.get(), 2.5f), ValueOutOfRangeException);
}

TEST_F(ReadCheckTest, StringLengthsCountCodePoints)
{
    StringAttributeDefinition* title = gadgets->title.get(); // at most 8
    // The literal is split because a hex escape takes in every hex digit that follows, so
    // "\xB5abcdef" would be read as one escape. The first four bytes are one code point: 1 + 7 = 8
    // characters, 4 + 7 = 11 bytes. A check that counted bytes would refuse this string.
    String eight(std::string("\xF0\x9F\x8E\xB5"
                             "abcdefg")); // 8 code points, 11 bytes
    title->storeReadValue(gadget.get(), eight);
    EXPECT_TRUE(gadget->title.equals(eight));
    EXPECT_EQ(messageOf<StringTooLongException>([&] { title->storeReadValue(gadget.get(), String("abcdefghi")); }),
              "Invalid string value \"abcdefghi\" for attribute title in class test.gadget:\nExpected a string with a "
              "maximum of 8 characters");
    EXPECT_TRUE(gadget->title.equals(eight));
    title->storeReadValue(gadget.get(), String());
    EXPECT_TRUE(gadget->title.isEmpty());

    StringTooShortException tooShort(title, String(), 2);
    EXPECT_EQ(tooShort.getMessage().toStdString(),
              "Invalid string value \"\" for attribute title in class test.gadget:\nExpected a string with at least 2 "
              "characters");
}

TEST_F(ReadCheckTest, UnknownEnumNumbersAreRefusedAndLeaveTheValue)
{
    gadgets->mode->storeReadNumber(gadget.get(), 1);
    // Compares addresses: the field points to the shared SLOW value.
    EXPECT_EQ(gadget->mode, &GadgetModeDefinition::SLOW);
    try {
        gadgets->mode->storeReadNumber(gadget.get(), 7);
        // Without this, a call that returned normally would skip the checks in the handler
        // unnoticed.
        FAIL() << "no exception";
    } catch (const UnknownEnumValueException& exception) {
        EXPECT_EQ(exception.getValue(), 7);
        EXPECT_EQ(exception.getMessage().toStdString(), "Unknown enum value");
    }
    EXPECT_EQ(gadget->mode, &GadgetModeDefinition::SLOW);
}

TEST_F(ReadCheckTest, RelationshipFailuresNameTheRelationshipAndClass)
{
    auto* children = test::TestModule::instance->nodeClass->children.get();
    auto* child = test::TestModule::instance->nodeClass->child.get();
    // Reference 0 still appears as a number in the message.
    EXPECT_EQ(BadObjectReferenceException(children, 0).getMessage().toStdString(),
              "Bad object reference 0 for relationship children in class test.node.");
    InvalidNumberOfObjectsInOneToManyRelationshipException count(children, 3);
    EXPECT_EQ(count.getMessage().toStdString(),
              "Invalid number of objects (3) found in one to many relationship children in class test.node.");
    EXPECT_EQ(count.getCount(), 3u);
    EXPECT_EQ(NullValueNotAllowedException(child).getMessage().toStdString(),
              "Null value is not allowed for relationship child in class test.node.");
}

} // namespace
} // namespace modrix::core
