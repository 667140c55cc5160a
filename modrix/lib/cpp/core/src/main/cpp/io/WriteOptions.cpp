#include "modrix/core/WriteOptions.h"

#include "../IllegalState.h"
#include "modrix/core/PropertyDefinition.h"

namespace modrix::core {

namespace {

bool acceptNonTransient(ModelObject*, PropertyDefinition* property)
{
    return !property->isTransient();
}

bool acceptNonDefault(ModelObject* object, PropertyDefinition* property)
{
    return !property->isTransient() && !(property->hasDefaultValue() && property->isDefaultValue(object));
}

bool acceptAll(ModelObject*, PropertyDefinition*)
{
    return true;
}

// Shared instances keep one reference of their own and are never freed.
WriteOptions* makeShared(WriteOptions::Filter filter)
{
    auto* options = new WriteOptions(filter);
    options->incrementRefCount();
    return options;
}

} // namespace

WriteOptions* const WriteOptions::nonTransientProperties = makeShared(acceptNonTransient);
WriteOptions* const WriteOptions::nonDefaultProperties = makeShared(acceptNonDefault);
WriteOptions* const WriteOptions::allProperties = makeShared(acceptAll);

WriteOptions::WriteOptions(Filter filter, const base::core::String& name) : mFilter(filter), mName(name) {}

bool WriteOptions::shouldWrite(ModelObject* object, PropertyDefinition* property) const
{
    return mFilter(object, property);
}

const base::core::String& WriteOptions::getName() const
{
    return mName;
}

WriteOptions::Filter WriteOptions::getFilter() const
{
    return mFilter;
}

bool WriteOptions::isObjectExternal(ModelObject*) const
{
    return false;
}

base::core::String WriteOptions::getExternalReference(ModelObject*) const
{
    MODRIX_ILLEGAL_STATE("getExternalReference needs to be overridden if isObjectExternal returns true");
}

} // namespace modrix::core
