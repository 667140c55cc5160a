#pragma once

#include <map>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/CodePointOrder.h"
#include "modrix/core/LocalVariable.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/SemanticContext.h"

namespace modrix::core {

class Expression;
class ExpressionVisitor;

// What an expression is evaluated against: the object it is about, local
// variables and the evaluator (visitor) that computes values. The semantic
// context for the object's class is made with it. One thread at a time (the
// object's owner's).
class EvaluationContext : public base::core::Object {
public:
    // `parent` is not held and must outlive this context; `visitor` (may be
    // null) is not owned.
    EvaluationContext(EvaluationContext* parent, ModelObject* object, ExpressionVisitor* visitor = nullptr);
    ~EvaluationContext() override;

    virtual SemanticContext* getSemanticContext() const;
    virtual EvaluationContext* getParent() const;
    // The object expressions are about (overrides Object's own accessor).
    ModelObject* getObject() const override;
    // Makes a variable, enters it and declares it in the semantic context.
    virtual void declareVariable(const base::core::String& name, Type* type, base::core::Object* value);
    // Enters `variable` under its name, replacing one of the same name.
    virtual void setVariable(LocalVariable* variable);
    // This context's variable of that name, or null.
    virtual LocalVariable* findVariable(const base::core::String& name) const;
    // Expression text is not parsed in this system: reports a failed
    // assertion and answers null.
    virtual base::core::SmartPtr<base::core::Object> evaluate(const base::core::String& expressionText) const;
    // The visitor's value of `expression`. ExpressionEvaluationException
    // passes on (also when no visitor is set); any other exception from the
    // evaluator stops the process.
    virtual base::core::SmartPtr<base::core::Object> evaluate(Expression* expression) const;

    void setVisitor(ExpressionVisitor* visitor) noexcept { mVisitor = visitor; }

private:
    EvaluationContext* mParent;
    base::core::SmartPtr<ModelObject> mObject;
    std::map<base::core::String, base::core::SmartPtr<LocalVariable>, CodePointOrder> mVariables;
    ExpressionVisitor* mVisitor;
    base::core::SmartPtr<SemanticContext> mSemanticContext;
};

} // namespace modrix::core
