/*
 * Checks that the path an object reports leads back to that object, that a path with nothing at
 * its end gives null or an index exception, and that expressions are evaluated by a visitor. The
 * path tests share one small tree, rebuilt by the fixture before each test, and resolve paths
 * against its document. The evaluation test drives a context whose visitor answers string literals
 * and throws for other kinds, so a result, a refusal and an unexpected exception are all seen from
 * the caller's side.
 */
#include <gtest/gtest.h>

#include "support/FatalStop.h"
#include "TestModelFixture.h"
#include "TestSchema.h"
#include "base/core/PrimitiveValue.h"
#include "modrix/core/Attribute.h"
#include "modrix/core/EvaluationContext.h"
#include "modrix/core/Expression.h"
#include "modrix/core/ExpressionException.h"
#include "modrix/core/ExpressionVisitor.h"
#include "modrix/core/ModelElement.h"
#include "modrix/core/ModelPath.h"
#include "modrix/core/PathExceptions.h"
#include "modrix/core/SemanticContext.h"

namespace modrix::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using test::makeDocument;
using test::makeNode;
using test::Node;

// doc: children a (child c), b
class ModelPathTest : public test::TestModelFixture {
protected:
    void SetUp() override
    {
        TestModelFixture::SetUp();
        doc = makeDocument("doc");
        a = makeNode("a");
        b = makeNode("b");
        c = makeNode("c");
        // c hangs off a through the to-one member while a and b sit in the document's list, so a
        // loop over the four nodes covers the root, an indexed step and a to-one step.
        a->setChild(c.get());
        doc->insertIntoChildren(a.get(), 0);
        doc->insertIntoChildren(b.get(), 1);
    }

    // Supplies the member definitions from which the tests build paths by hand. The static
    // instance is dereferenced unchecked, so it has to exist by then.
    test::NodeClass& nodes() { return *test::TestModule::instance->nodeClass; }

    SmartPtr<Node> doc, a, b, c;
};

TEST_F(ModelPathTest, EveryObjectsPathResolvesBackToIt)
{
    // doc is the case without steps: its path has to give back the very object passed in as the
    // root.
    for (Node* object : {doc.get(), a.get(), b.get(), c.get()}) {
        EXPECT_EQ(object->getPathFromRoot()->resolve(doc.get()).get(), object) << object->label;
    }
    SmartPtr<Member> size = a->getProperty(String("size"));
    SmartPtr<ModelElement> resolved = size->getPathFromRoot()->resolve(doc.get());
    auto* attribute = dynamic_cast<Attribute*>(resolved.get());
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->getOwner(), a.get());
    // The to-one member path names the member instance, not its value.
    EXPECT_EQ(a->getRelationship(String("child"))->getPathFromRoot()->resolve(doc.get()).get(), &a->childMember);
}

TEST_F(ModelPathTest, AnEmptyToOneResolvesToNullAndIndexesStayInRange)
{
    // b was given no child, so the path is well formed but ends at nothing, which must not count
    // as an error.
    SmartPtr<ModelPath> bChild(new MemberPath(b->getPathFromRoot().get(), nodes().child.get()));
    EXPECT_EQ(bChild->resolve(doc.get()).get(), nullptr);

    // The document has two children, so 2 is the first index past the end; b has none, so even 0
    // fails. UINT64_MAX would turn into -1 if the index were ever narrowed to a signed number.
    struct Row {
        SmartPtr<ModelPath> parent;
        uint64_t index;
    } rows[] = {{RootPath::instance(), 2}, {b->getPathFromRoot(), 0}, {RootPath::instance(), UINT64_MAX}};
    for (const Row& row : rows) {
        SmartPtr<ModelPath> path(new IndexedMemberPath(row.parent.get(), nodes().children.get(), row.index));
        try {
            path->resolve(doc.get());
            // Reached only when resolve() returns; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << row.index;
        } catch (const PathIndexOutOfRangeException& e) {
            EXPECT_EQ(e.getIndex(), row.index);
            EXPECT_EQ(e.getMessage(), String("Path index out of range"));
        }
    }
}

TEST_F(ModelPathTest, PathsBuiltApartForOneMemberAreEqual)
{
    // a sits at index 0, so both paths take the same steps, one from a's own path and one put
    // together by hand. Equality has to come from the steps, not from shared path objects.
    SmartPtr<ModelPath> first(new MemberPath(a->getPathFromRoot().get(), nodes().size.get()));
    SmartPtr<ModelPath> second(new MemberPath(
        new IndexedMemberPath(RootPath::instance(), nodes().children.get(), 0), nodes().size.get()));
    EXPECT_TRUE(first->equals(second.get()));
    EXPECT_FALSE(first->notEquals(second.get()));
    EXPECT_EQ(second->toText(false), String("children#0/size"));
    EXPECT_TRUE(RootPath::instance()->toText(true).isEmpty());
}

// Answers a string literal's text boxed; refuses everything else.
class LiteralVisitor final : public ExpressionVisitor {
public:
    // The literal's own value object is handed on, which lets the test compare pointers instead of
    // texts.
    Result visitStringLiteral(StringLiteral& e) override { return Result(e.getValue()); }
    // Throws something other than the refusal below, so the test can tell an unsupported
    // expression from a broken evaluator.
    Result visitInt32Literal(Int32Literal&) override { throw base::core::IOException(String("broken evaluator")); }
// The method suffix and the parameter class are separate arguments because they can differ:
// BoolToString gives visitBoolToString(BoolToStringExpression&).
#define REFUSE(Kind, Class)                                                                                            \
    Result visit##Kind(Class&) override { throw ExpressionEvaluationException(String("unsupported")); }
    REFUSE(Int64Literal, Int64Literal)
    REFUSE(FloatLiteral, FloatLiteral)
    REFUSE(DoubleLiteral, DoubleLiteral)
    REFUSE(BoolToString, BoolToStringExpression)
    REFUSE(Int32ToString, Int32ToStringExpression)
    REFUSE(Int64ToString, Int64ToStringExpression)
    REFUSE(FloatToString, FloatToStringExpression)
    REFUSE(DoubleToString, DoubleToStringExpression)
    REFUSE(FloatToDouble, FloatToDoubleExpression)
    REFUSE(RoundDoubleToInt32, RoundDoubleToInt32Expression)
    REFUSE(GetValue, GetValueExpression)
    REFUSE(SetValue, SetValueExpression)
    REFUSE(Int32Conversion, Int32ConversionExpression)
#undef REFUSE
};

TEST_F(ModelPathTest, EvaluationHandsExpressionsToTheVisitor)
{
    // Declared before the contexts that receive its address, so it is destroyed after them.
    LiteralVisitor visitor;
    SmartPtr<EvaluationContext> context(new EvaluationContext(nullptr, a.get(), &visitor));
    EXPECT_EQ(context->getSemanticContext()->getClassDefinition(), a->getClassDefinition());
    EXPECT_EQ(context->getObject(), a.get());

    SmartPtr<StringLiteral> literal(new StringLiteral(String("x")));
    EXPECT_EQ(literal->check(*context->getSemanticContext()).get(), literal.get());
    SmartPtr<base::core::Object> value = context->evaluate(literal.get());
    EXPECT_EQ(value.get(), literal->getValue());

    SmartPtr<Int64Literal> unsupported(new Int64Literal(1));
    EXPECT_THROW(context->evaluate(unsupported.get()), ExpressionEvaluationException);
    // The evaluator is not taken over from the context passed first: the literal that evaluated
    // above throws here.
    SmartPtr<EvaluationContext> noEvaluator(new EvaluationContext(context.get(), a.get()));
    EXPECT_THROW(noEvaluator->evaluate(literal.get()), ExpressionEvaluationException);

    // A variable declared on the evaluation context must also show up as a declaration in its
    // semantic context.
    context->declareVariable(String("n"), nullptr, new base::core::Int32(3));
    ASSERT_NE(context->findVariable(String("n")), nullptr);
    EXPECT_NE(context->getSemanticContext()->findDeclaration(String("n")), nullptr);
    EXPECT_EQ(context->findVariable(String("m")), nullptr);

    SmartPtr<Int32Literal> broken(new Int32Literal(1));
    // The IOException does not reach the caller: it becomes a fatal stop that carries its message
    // after "Illegal state: ".
    QUONTA_EXPECT_FATAL_STOP(context->evaluate(broken.get()), "Illegal state: broken evaluator");
}

} // namespace
} // namespace modrix::core
