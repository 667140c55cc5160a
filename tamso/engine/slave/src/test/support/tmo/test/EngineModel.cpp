/*
 * Makes one model shared by the callers in a test program and lets tests add modules to it, after
 * checking their class ids.
 */
#include "tmo/test/EngineModel.h"

#include <stdexcept>
#include <string>

#include "RegisterSchemaModules.h"
#include "modrix/core/ClassDefinition.h"

namespace tmo::test {

modrix::core::Model& engineModel()
{
    static modrix::core::Model* const model = [] {
        auto* made = new modrix::core::Model();
        // No smart pointer owns the model, so this reference stands for the program and is not
        // given back.
        made->incrementRefCount();
        quonta::schema::registerSchemaModules(*made);
        return made;
    }();
    return *model;
}

void addTestModule(modrix::core::ModuleDefinition& module)
{
    modrix::core::Model& model = engineModel();
    // Every id is checked before the module is added, so a throw leaves the model unchanged. A
    // module added a second time finds its own classes here and is refused too.
    for (const auto& added : module.getClasses()) {
        if (const modrix::core::ClassDefinition* holder = model.findClass(added->getClassId())) {
            throw std::logic_error("class id " + std::to_string(added->getClassId()) + " of " +
                                   module.getName().toStdString() + "." + added->getName().toStdString() +
                                   " is already " + holder->getQualifiedName().toStdString() + "'s");
        }
    }
    model.addModule(&module);
}

} // namespace tmo::test
