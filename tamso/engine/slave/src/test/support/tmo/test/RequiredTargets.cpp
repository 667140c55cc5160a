#include "tmo/test/RequiredTargets.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/PropertyDefinition.h"

namespace tmo::test {

namespace {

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

// A weak member holds no reference: the fresh target would go as soon as it
// was stored, leaving the member pointing at freed memory that a later write
// of the tree reads (or at whatever object was made there next). It lives as
// long as the process, however long the tree it was made for lives; a test
// points the member at an object of its tree where it matters.
void keepForTheProcess(base::core::SmartPtr<modrix::core::ModelObject> target)
{
    static std::mutex lock;
    static auto* kept = new std::vector<base::core::SmartPtr<modrix::core::ModelObject>>();
    std::lock_guard<std::mutex> held(lock);
    kept->push_back(std::move(target));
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
            if (relationship->isWeak()) {
                keepForTheProcess(std::move(target));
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
