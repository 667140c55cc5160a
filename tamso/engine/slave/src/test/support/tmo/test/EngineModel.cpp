#include "tmo/test/EngineModel.h"

#include "RegisterSchemaModules.h"

namespace tmo::test {

modrix::core::Model& engineModel()
{
    static modrix::core::Model* const model = [] {
        auto* made = new modrix::core::Model();
        made->incrementRefCount();
        quonta::schema::registerSchemaModules(*made);
        return made;
    }();
    return *model;
}

} // namespace tmo::test
