#pragma once

#include <map>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/CodePointOrder.h"
#include "modrix/core/LocalVariable.h"

namespace modrix::core {

class ClassDefinition;
class Model;

// What an expression may refer to when it is checked: the class of the
// object it is about, the enclosing context and the declared variables.
// One thread at a time.
class SemanticContext : public base::core::Object {
public:
    SemanticContext(ClassDefinition* classDefinition, SemanticContext* parent);
    ~SemanticContext() override;

    virtual ClassDefinition* getClassDefinition() const;
    virtual SemanticContext* getParent() const;
    // The class's model.
    virtual Model* getModel() const;
    // Makes a declaration and enters it, replacing one of the same name.
    virtual void declareVariable(const base::core::String& name, Type* type);
    virtual void addDeclaration(LocalVariableDeclaration* declaration);
    // This context's declaration of that name, or null.
    virtual LocalVariableDeclaration* findDeclaration(const base::core::String& name) const;

private:
    base::core::SmartPtr<ClassDefinition> mClass;
    base::core::SmartPtr<SemanticContext> mParent;
    std::map<base::core::String, base::core::SmartPtr<LocalVariableDeclaration>, CodePointOrder> mDeclarations;
};

} // namespace modrix::core
