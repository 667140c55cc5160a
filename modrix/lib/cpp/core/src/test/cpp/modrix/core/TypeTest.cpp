/*
 * Checks how model types print their names, decide assignability and sameness, expose members and
 * build conversion expressions. The larger tests run a table of rows through one loop, so a new
 * case is usually a new row. Built-in types come from shared instance() objects, class types come
 * from the fixture's model and test::TestModule::instance, and the small helpers build value, list
 * and function types on demand. Raw Type pointers passed around here own nothing; a SmartPtr holds
 * any type made with new. The last test covers conversions that end the process.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/FatalStop.h"
#include "StdText.h"
#include "TestModelFixture.h"
#include "TestSchema.h"
#include "modrix/core/ArrayType.h"
#include "modrix/core/ClassType.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Expression.h"
#include "modrix/core/FunctionType.h"
#include "modrix/core/ListType.h"
#include "modrix/core/PrimitiveType.h"
#include "modrix/core/SpecialTypes.h"
#include "modrix/core/UniqueObjectClassDefinition.h"
#include "modrix/core/ValueType.h"

namespace modrix::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using test::text;

// Builds a new object on each call, so two calls with the same argument give distinct types of
// equal structure. The sameness and assignability tests rely on that to tell a structural match
// from a pointer match.
SmartPtr<Type> valueOf(Type* type)
{
    return SmartPtr<Type>(new ValueType(type));
}

// A nested call such as listOf(valueOf(int32).get()) drops the inner holder once the row is built,
// while the name is printed later. The list type therefore has to keep its element type alive
// itself.
SmartPtr<Type> listOf(Type* type)
{
    return SmartPtr<Type>(new ListType(type));
}

// Takes raw pointers so that calls stay short; each is wrapped in a holder before the function
// type is made. An empty list is valid and gives a type without parameters, printed as "() =>
// void".
SmartPtr<Type> function(std::initializer_list<Type*> parameters, Type* result)
{
    std::vector<SmartPtr<Type>> types;
    for (Type* parameter : parameters) {
        types.emplace_back(parameter);
    }
    return SmartPtr<Type>(new FunctionType(types, result));
}

class TypeTest : public test::TestModelFixture {
protected:
    void SetUp() override
    {
        TestModelFixture::SetUp();
    }

    // Gives class types the same raw Type pointer form as the instance() calls, so that both fit
    // in one table.
    Type* classType(ClassDefinition* c) { return c->getClassType(); }

};

// Names are built from the parts of a type: int32 gives "int32", a value of it "value<int32>", and
// a list of that "list<value<int32>>". Class types print the module name before the class name, as
// in "test.node".
TEST_F(TypeTest, TypesAreNamedByTheirStructure)
{
    Type* int32 = Int32Type::instance();
    struct Row {
        SmartPtr<Type> type;
        const char* name;
    } rows[] = {
        {SmartPtr<Type>(BoolType::instance()), "bool"},
        {SmartPtr<Type>(int32), "int32"},
        {SmartPtr<Type>(Int64Type::instance()), "int64"},
        {SmartPtr<Type>(FloatType::instance()), "float"},
        {SmartPtr<Type>(DoubleType::instance()), "double"},
        {SmartPtr<Type>(StringType::instance()), "string"},
        {SmartPtr<Type>(UUIDType::instance()), "UUID"},
        {SmartPtr<Type>(VoidType::instance()), "void"},
        {SmartPtr<Type>(ModelPathType::instance()), "model_path"},
        {SmartPtr<Type>(BoolArrayType::instance()), "bool[]"},
        {SmartPtr<Type>(ByteArrayType::instance()), "byte[]"},
        {SmartPtr<Type>(Int16ArrayType::instance()), "int16[]"},
        {SmartPtr<Type>(Int32ArrayType::instance()), "int32[]"},
        {SmartPtr<Type>(Int64ArrayType::instance()), "int64[]"},
        {SmartPtr<Type>(FloatArrayType::instance()), "float[]"},
        {SmartPtr<Type>(DoubleArrayType::instance()), "double[]"},
        {SmartPtr<Type>(StringArrayType::instance()), "string[]"},
        {SmartPtr<Type>(classType(test::TestModule::instance->nodeClass.get())), "test.node"},
        {listOf(valueOf(int32).get()), "list<value<int32>>"},
        {function({int32, DoubleType::instance()}, BoolType::instance()), "(int32double) => bool"},
        {function({}, VoidType::instance()), "() => void"},
        {function({int32}, VoidType::instance()), "(int32) => void"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(text(row.type->toString()), row.name);
    }
    // Repeated calls must give the same object, because other tests compare types with instance()
    // by pointer.
    EXPECT_EQ(BoolType::instance(), BoolType::instance());
}

// Widening is not transitive through int64: int32 goes to int64, float and double, but int64 does
// not go to double. Lists follow their element type, value types need the same inner type, and
// functions follow their result in the same direction as the result type.
TEST_F(TypeTest, AssignabilityFollowsWideningAndTheClassTree)
{
    Type* boolType = BoolType::instance();
    Type* int32 = Int32Type::instance();
    Type* int64 = Int64Type::instance();
    Type* floatType = FloatType::instance();
    Type* doubleType = DoubleType::instance();
    // The rows expect this tree: document below node below object, with thing outside the node
    // branch. Assignment works only from a class towards its ancestors.
    Type* object = classType(model->getCoreModule()->getObjectClass());
    Type* node = classType(test::TestModule::instance->nodeClass.get());
    Type* document = classType(test::TestModule::instance->documentNodeClass.get());
    Type* thing = classType(test::TestModule::instance->thingClass.get());
    // The first two are separate objects of equal structure, so the row that pairs them passes
    // only if value types are compared by content. The third shows that int32 widening to int64
    // does not carry over to their value types.
    SmartPtr<Type> valueInt32 = valueOf(int32);
    SmartPtr<Type> otherValueInt32 = valueOf(int32);
    SmartPtr<Type> valueInt64 = valueOf(int64);

    struct Row {
        SmartPtr<Type> from;
        SmartPtr<Type> to;
        bool assignable;
    } rows[] = {
        {int32, int32, true},
        {int32, int64, true},
        {int32, floatType, true},
        {int32, doubleType, true},
        {int32, boolType, false},
        {int64, doubleType, false},
        {int64, int32, false},
        {floatType, doubleType, true},
        {floatType, int32, false},
        {doubleType, floatType, false},
        {boolType, int32, false},
        {StringType::instance(), StringType::instance(), true},
        {Int32ArrayType::instance(), Int64ArrayType::instance(), false},
        {VoidType::instance(), VoidType::instance(), true},
        {UUIDType::instance(), StringType::instance(), false},
        {document, node, true},
        {document, object, true},
        {node, node, true},
        {node, document, false},
        {thing, node, false},
        {int32, node, false},
        {listOf(int32), listOf(doubleType), true},
        {listOf(doubleType), listOf(int32), false},
        {listOf(document), listOf(node), true},
        {valueInt32, valueInt64, false},
        {valueInt32, otherValueInt32, true},
        {valueInt32, int32, false},
        {function({int32}, document), function({int32}, node), true},
        {function({int32}, node), function({int32}, document), false},
        {function({int32}, node), function({}, node), false},
        // Parameters: a function taking double may stand for one taking int32.
        {function({doubleType}, node), function({int32}, node), true},
        {function({int32}, node), function({doubleType}, node), false},
    };
    for (const Row& row : rows) {
        // Each row is asked from both ends, since isAssignableTo and isAssignableFrom must agree.
        // The streamed names identify the failing pair, which a loop would otherwise hide.
        EXPECT_EQ(row.from->isAssignableTo(row.to.get()), row.assignable)
            << text(row.from->toString()) << " -> " << text(row.to->toString());
        EXPECT_EQ(row.to->isAssignableFrom(row.from.get()), row.assignable)
            << text(row.to->toString()) << " <- " << text(row.from->toString());
    }
}

TEST_F(TypeTest, SameTypeIsIdentityOrStructure)
{
    Type* int32 = Int32Type::instance();
    Type* doubleType = DoubleType::instance();
    EXPECT_TRUE(int32->isSameType(int32));
    EXPECT_FALSE(int32->isSameType(Int64Type::instance()));
    // double is the same type only as itself.
    EXPECT_TRUE(doubleType->isSameType(doubleType));
    // Sameness is stricter than assignability: int32 can be assigned to double, yet the two are
    // not the same type.
    EXPECT_FALSE(doubleType->isSameType(int32));
    EXPECT_TRUE(listOf(int32)->isSameType(listOf(int32).get()));
    EXPECT_FALSE(listOf(int32)->isSameType(listOf(doubleType).get()));
    EXPECT_TRUE(valueOf(int32)->isSameType(valueOf(int32).get()));

    // Both function types get the very same list object as their parameter, so they match even
    // though parameters are compared by identity. Building the list separately for each would turn
    // the result to false.
    std::vector<SmartPtr<Type>> shared{SmartPtr<Type>(listOf(int32))};
    SmartPtr<Type> a(new FunctionType(shared, VoidType::instance()));
    SmartPtr<Type> b(new FunctionType(shared, VoidType::instance()));
    EXPECT_TRUE(a->isSameType(b.get()));
    // Equal but distinct parameter type objects are not the same signature.
    EXPECT_FALSE(function({listOf(int32).get()}, VoidType::instance())
                     ->isSameType(function({listOf(int32).get()}, VoidType::instance()).get()));
}

TEST_F(TypeTest, InstantiabilityAndMembers)
{
    EXPECT_FALSE(VoidType::instance()->isInstantiable());
    EXPECT_TRUE(valueOf(StringType::instance())->isInstantiable());
    EXPECT_FALSE(model->getCoreModule()->getObjectClass()->getClassType()->isInstantiable());
    EXPECT_FALSE(test::TestModule::instance->thingClass->getClassType()->isInstantiable());
    EXPECT_TRUE(test::TestModule::instance->nodeClass->getClassType()->isInstantiable());

    Type* node = test::TestModule::instance->nodeClass->getClassType();
    // An unknown name gives null, not a failure. A class type has no "string" conversion member,
    // unlike the bool value type below.
    EXPECT_EQ(node->findMember(String("string")), nullptr);
    SmartPtr<TypeMemberDefinition> size = node->findMember(String("size"));
    // The lookup returns the definition object that the class itself holds, not a copy.
    EXPECT_EQ(size.get(), test::TestModule::instance->nodeClass->size.get());

    // The holder must outlive boolValue, which is only a raw view of the same object.
    SmartPtr<Type> holder = valueOf(BoolType::instance());
    auto* boolValue = static_cast<ValueType*>(holder.get());
    TypeMemberList members;
    boolValue->addMembers(members);
    // A fatal assertion, because the lines below index the list and would read past its end if it
    // were shorter. The order is fixed too: text conversion, value attribute, set operation.
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(text(members[0]->getName()), "string");
    EXPECT_EQ(members[1].get(), boolValue->getValueAttribute());
    EXPECT_EQ(members[2].get(), boolValue->getSetValueOperation());
    // The set operation prints under the name "value" as well, so this pins down that a lookup by
    // that name finds the attribute.
    EXPECT_EQ(boolValue->findMember(String("value")).get(), boolValue->getValueAttribute());
    EXPECT_NE(boolValue->findMember(String("string")), nullptr);
    EXPECT_EQ(text(boolValue->getSetValueOperation()->toString()), "void value(bool value)");
    EXPECT_EQ(text(boolValue->getSetValueOperation()->getType()->toString()), "(bool) => void");

    // Some conversions are members and some are not: double offers rounding and float offers
    // "double", while int32 has no "double" member although it widens to double.
    EXPECT_NE(DoubleType::instance()->findMember(String("round_int32")), nullptr);
    EXPECT_NE(FloatType::instance()->findMember(String("double")), nullptr);
    EXPECT_EQ(Int32Type::instance()->findMember(String("double")), nullptr);
}

TEST_F(TypeTest, ConversionsToTextFoldLiteralsAndWrapEverythingElse)
{
    SmartPtr<Expression> literal(new Int32Literal(42));
    SmartPtr<TypeMemberDefinition> toText = Int32Type::instance()->findMember(String("string"));
    // A literal operand is converted at once: 42 becomes a string literal holding 42, and printing
    // that literal adds the quotes.
    SmartPtr<Expression> folded = toText->createMemberAccess(literal.get());
    auto* asLiteral = dynamic_cast<StringLiteral*>(folded.get());
    ASSERT_NE(asLiteral, nullptr);
    EXPECT_EQ(text(asLiteral->getValue()->getValue()), "42");
    EXPECT_EQ(text(folded->toString()), "\"42\"");

    // A value read of an int32 attribute is converted when evaluated.
    SmartPtr<Type> int32Value = test::TestModule::instance->nodeClass->size->getType();
    // The string literal "x" only serves as an operand with a recognizable printed form. The
    // result is an attribute read, not a literal, so there is no constant to fold.
    SmartPtr<Expression> read = static_cast<ValueType*>(int32Value.get())->getValueAttribute()->createMemberAccess(
        SmartPtr<Expression>(new StringLiteral(String("x"))).get());
    SmartPtr<Expression> converted = Int32Type::instance()->createConvertToStringExpression(read.get(), toText.get());
    EXPECT_NE(dynamic_cast<Int32ToStringExpression*>(converted.get()), nullptr);
    EXPECT_EQ(text(converted->toString()), "\"x\".value.string");

    SmartPtr<Expression> floatLiteral(new FloatLiteral(0.5f));
    SmartPtr<Expression> floatText =
        FloatType::instance()->createConvertToStringExpression(floatLiteral.get(), nullptr);
    // 0.5 has an exact float form, so the expected text does not depend on rounding. No member is
    // passed, which folding a literal does not need.
    EXPECT_EQ(text(floatText->toString()), "\"0.5\"");

    SmartPtr<Expression> widened = Int32Type::instance()->createTypeConversion(literal.get(), DoubleType::instance());
    EXPECT_EQ(widened->getType().get(), DoubleType::instance());
    Type* node = test::TestModule::instance->nodeClass->getClassType();
    // Converting to the type itself returns the operand object unchanged, without a wrapper. The
    // operand here is an int32 literal, so its own type plays no part in this case.
    EXPECT_EQ(node->createTypeConversion(literal.get(), node).get(), literal.get());
}

TEST_F(TypeTest, ExpressionsPrintTheirOperandsAndMembers)
{
    SmartPtr<Expression> quoted(new StringLiteral(String("a\"b")));
    SmartPtr<Expression> empty(new StringLiteral(String()));
    SmartPtr<Expression> number(new DoubleLiteral(1.0));
    SmartPtr<TypeMemberDefinition> round = DoubleType::instance()->findMember(String("round_int32"));
    SmartPtr<TypeMemberDefinition> widen = FloatType::instance()->findMember(String("double"));
    SmartPtr<Expression> floatNumber(new FloatLiteral(2.0f));
    // A number is put in parentheses before a member name, giving "(1.0).round_int32", whereas a
    // widened float literal prints as plain "2.0" with no trace of the conversion.
    struct Row {
        SmartPtr<Expression> expression;
        const char* printed;
    } rows[] = {
        {quoted, "\"a\"b\""},
        {empty, "\"\""},
        {round->createMemberAccess(number.get()), "(1.0).round_int32"},
        {widen->createMemberAccess(floatNumber.get()), "(2.0).double"},
        {FloatType::instance()->createTypeConversion(floatNumber.get(), DoubleType::instance()), "2.0"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(text(row.expression->toString()), row.printed);
    }
}

using TypeDeathTest = TypeTest;

// The alias reuses the fixture under a suite name ending in DeathTest, which GoogleTest runs ahead
// of other suites.
TEST_F(TypeDeathTest, ConversionsATypeDoesNotOfferStopTheProcess)
{
    SmartPtr<Expression> literal(new StringLiteral(String("a")));
    QUONTA_EXPECT_FATAL_STOP(StringType::instance()->createConvertToStringExpression(literal.get(), nullptr),
                             "Illegal state: modrix::core::StringType should override createConvertToStringExpression");
    // The message names int32 although the operand is a string literal: the source type is taken
    // from the object the call is made on, not from the expression.
    QUONTA_EXPECT_FATAL_STOP(Int32Type::instance()->createTypeConversion(literal.get(), BoolType::instance()),
                             "Illegal state: Cannot convert from int32 to bool");
}

} // namespace
} // namespace modrix::core
