// Checking and evaluating expressions: the semantic and evaluation contexts
// and the double dispatch to an evaluator.

#include "IllegalState.h"
#include "base/core/Assertions.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/EvaluationContext.h"
#include "modrix/core/Expression.h"
#include "modrix/core/ExpressionException.h"
#include "modrix/core/ExpressionVisitor.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/SemanticContext.h"

namespace modrix::core {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;

// By default an expression needs no checking and is its own result. Wrapping this in a SmartPtr
// relies on the reference count living in the object, so nodes must be created on the heap.
SmartPtr<Expression> Expression::check(SemanticContext&)
{
    return SmartPtr<Expression>(this);
}

SmartPtr<Expression> StringLiteral::check(SemanticContext&)
{
    return SmartPtr<Expression>(this);
}

// Nodes of this kind must not be checked at all. The macro stops the process, which is why no
// value is returned.
SmartPtr<Expression> BuiltinMemberAccess::check(SemanticContext&)
{
    MODRIX_ILLEGAL_STATE("This path has already been checked or does not need to be checked");
}

// Writes the second half of the double dispatch: the call to accept selects the node class, and
// the body then calls the visitor method meant for exactly that class. A new node class needs a
// line below and a matching method in ExpressionVisitor.
#define MODRIX_CORE_ACCEPT(Class, visit)                                                                               \
    SmartPtr<Object> Class::accept(ExpressionVisitor& visitor)                                                         \
    {                                                                                                                  \
        return visitor.visit(*this);                                                                                   \
    }

MODRIX_CORE_ACCEPT(Int32Literal, visitInt32Literal)
MODRIX_CORE_ACCEPT(Int64Literal, visitInt64Literal)
MODRIX_CORE_ACCEPT(FloatLiteral, visitFloatLiteral)
MODRIX_CORE_ACCEPT(DoubleLiteral, visitDoubleLiteral)
MODRIX_CORE_ACCEPT(StringLiteral, visitStringLiteral)
MODRIX_CORE_ACCEPT(BoolToStringExpression, visitBoolToString)
MODRIX_CORE_ACCEPT(Int32ToStringExpression, visitInt32ToString)
MODRIX_CORE_ACCEPT(Int64ToStringExpression, visitInt64ToString)
MODRIX_CORE_ACCEPT(FloatToStringExpression, visitFloatToString)
MODRIX_CORE_ACCEPT(DoubleToStringExpression, visitDoubleToString)
MODRIX_CORE_ACCEPT(FloatToDoubleExpression, visitFloatToDouble)
MODRIX_CORE_ACCEPT(RoundDoubleToInt32Expression, visitRoundDoubleToInt32)
MODRIX_CORE_ACCEPT(GetValueExpression, visitGetValue)
MODRIX_CORE_ACCEPT(SetValueExpression, visitSetValue)
MODRIX_CORE_ACCEPT(Int32ConversionExpression, visitInt32Conversion)

#undef MODRIX_CORE_ACCEPT

SemanticContext::SemanticContext(ClassDefinition* classDefinition, SemanticContext* parent)
    : mClass(classDefinition), mParent(parent)
{
}

SemanticContext::~SemanticContext() = default;

ClassDefinition* SemanticContext::getClassDefinition() const
{
    return mClass.get();
}

SemanticContext* SemanticContext::getParent() const
{
    return mParent.get();
}

// Null when the context has no class, as happens for an EvaluationContext made without an object.
Model* SemanticContext::getModel() const
{
    return mClass ? mClass->getModel() : nullptr;
}

void SemanticContext::declareVariable(const String& name, Type* type)
{
    addDeclaration(new LocalVariableDeclaration(name, type));
}

void SemanticContext::addDeclaration(LocalVariableDeclaration* declaration)
{
    // The map's smart pointer takes over the new declaration. An earlier declaration of the same
    // name in this context is replaced.
    mDeclarations[declaration->getName()] = declaration;
}

// Searches this context only. A caller that also wants names from enclosing contexts has to walk
// up through getParent.
LocalVariableDeclaration* SemanticContext::findDeclaration(const String& name) const
{
    const auto found = mDeclarations.find(name);
    return found == mDeclarations.end() ? nullptr : found->second.get();
}

// Builds a semantic context alongside this one, taking its class from the object and its parent
// from the parent's semantic context, so the two chains have the same shape. Object and parent may
// both be null, which leaves the semantic context without class or parent.
EvaluationContext::EvaluationContext(EvaluationContext* parent, ModelObject* object, ExpressionVisitor* visitor)
    : mParent(parent), mObject(object), mVisitor(visitor),
      mSemanticContext(new SemanticContext(object ? object->getClassDefinition() : nullptr,
                                           parent ? parent->getSemanticContext() : nullptr))
{
}

EvaluationContext::~EvaluationContext() = default;

SemanticContext* EvaluationContext::getSemanticContext() const
{
    return mSemanticContext.get();
}

EvaluationContext* EvaluationContext::getParent() const
{
    return mParent;
}

ModelObject* EvaluationContext::getObject() const
{
    return mObject.get();
}

// Records the variable twice under one name: with its value for evaluation, and with its type
// alone in the semantic context for checking.
void EvaluationContext::declareVariable(const String& name, Type* type, Object* value)
{
    setVariable(new LocalVariable(name, type, value));
    mSemanticContext->declareVariable(name, type);
}

// Stores the value side only. The semantic context does not learn of the name, so a new variable
// should come in through declareVariable. An existing variable of the same name is replaced.
void EvaluationContext::setVariable(LocalVariable* variable)
{
    mVariables[variable->getName()] = variable;
}

// Looks in this context alone and gives null for an unknown name, even if a parent context has it.
LocalVariable* EvaluationContext::findVariable(const String& name) const
{
    const auto found = mVariables.find(name);
    return found == mVariables.end() ? nullptr : found->second.get();
}

SmartPtr<Object> EvaluationContext::evaluate(const String&) const
{
    BASE_ASSERT_MSG(false, "Not implemented");
    return nullptr;
}

SmartPtr<Object> EvaluationContext::evaluate(Expression* expression) const
{
    // The visitor may be null at construction, so a context can be used for declarations alone.
    // Evaluating with it then fails with an exception the caller can catch.
    if (mVisitor == nullptr) {
        throw ExpressionEvaluationException(String("No evaluator is set"));
    }
    try {
        return expression->accept(*mVisitor);
    } catch (const ExpressionEvaluationException&) {
        // Evaluation errors reach the caller unchanged. This clause stays ahead of the general
        // one, which treats other library exceptions as a broken state and stops the process with
        // their message.
        throw;
    } catch (const base::core::Exception& e) {
        MODRIX_ILLEGAL_STATE(e.getMessage());
    }
}

} // namespace modrix::core
