/*
 * Decides which properties a read takes, by a plain function given at construction, and keeps two
 * ready-made instances for the whole program.
 */
#include "modrix/core/ReadOptions.h"

#include "modrix/core/InvalidExternalReferenceException.h"
#include "modrix/core/PropertyDefinition.h"

namespace modrix::core {

namespace {

bool acceptAll(PropertyDefinition*)
{
    return true;
}

bool acceptNonTransient(PropertyDefinition* property)
{
    return !property->isTransient();
}

ReadOptions* makeShared(ReadOptions::Filter filter)
{
    // This first count is not given back here, so the shared instances outlast each holder that
    // releases its own.
    auto* options = new ReadOptions(filter);
    options->incrementRefCount();
    return options;
}

} // namespace

ReadOptions* const ReadOptions::allProperties = makeShared(acceptAll);
ReadOptions* const ReadOptions::nonTransientProperties = makeShared(acceptNonTransient);

ReadOptions::ReadOptions(Filter filter) : mFilter(filter) {}

bool ReadOptions::shouldRead(PropertyDefinition* property) const
{
    return mFilter(property);
}

ReadOptions::Filter ReadOptions::getFilter() const
{
    return mFilter;
}

ModelObject* ReadOptions::resolveExternalReference(RelationshipDefinition* relationship, const base::core::String& text)
{
    // The default refuses; an override must return an object, since readOne rejects null.
    throw InvalidExternalReferenceException(relationship, text);
}

} // namespace modrix::core
