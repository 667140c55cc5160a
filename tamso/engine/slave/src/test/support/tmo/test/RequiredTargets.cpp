#include "tmo/test/RequiredTargets.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/PropertyDefinition.h"

namespace tmo::test {

namespace {

std::vector<base::core::SmartPtr<modrix::core::ModelObject>>& weakTargets()
{
    static std::vector<base::core::SmartPtr<modrix::core::ModelObject>> targets;
    return targets;
}

modrix::core::ClassDefinition* firstConcrete(modrix::core::ClassDefinition* c)
{
    if (!c->isAbstract()) {
        return c;
    }
    for (modrix::core::ClassDefinition* subclass : c->getSubclasses()) {
        if (modrix::core::ClassDefinition* found = firstConcrete(subclass)) {
            return found;
        }
    }
    return nullptr;
}

base::core::SmartPtr<modrix::core::ModelObject> make(modrix::core::ClassDefinition* c, uint32_t& nextId, int depth)
{
    modrix::core::ClassDefinition* concrete = firstConcrete(c);
    if (!concrete) {
        throw std::logic_error("no concrete class below " + c->getQualifiedName().toStdString());
    }
    // Required targets that require their owner's class again would never end.
    if (depth > 16) {
        throw std::logic_error("required targets nest too deep at " + concrete->getQualifiedName().toStdString());
    }
    base::core::SmartPtr<modrix::core::ModelObject> object(concrete->newInstance());
    object->initRelationships();
    const uint32_t id = nextId++;
    for (modrix::core::PropertyDefinition* property : concrete->getProperties()) {
        property->resetToDefault(object.get());
        auto* relationship = dynamic_cast<modrix::core::OneToOneRelationshipDefinition*>(property);
        if (relationship && relationship->isRequired()) {
            base::core::SmartPtr<modrix::core::ModelObject> target =
                make(relationship->getTargetClass(), nextId, depth + 1);
            relationship->storeReadValue(object.get(), target.get());
            // A weak member holds nothing and empties when its target dies:
            // the target lives on here, for fixtures that do not set their own.
            if (relationship->isWeak()) {
                weakTargets().push_back(target);
            }
        }
    }
    // After the defaults: resetting the framework's id member clears it.
    object->setObjectId(id);
    return object;
}

} // namespace

base::core::SmartPtr<modrix::core::ModelObject> makeWithRequiredTargets(modrix::core::ClassDefinition* c,
                                                                         uint32_t& nextId)
{
    return make(c, nextId, 0);
}

} // namespace tmo::test
