#pragma once

#include "base/core/Object.h"
#include "base/core/String.h"

namespace modrix::core {

class ModelObject;
class PropertyDefinition;
class RelationshipDefinition;

// Which properties a read accepts and how references to objects outside the
// tree are resolved. A compact binary reader's filter must select exactly the
// properties its writer's filter wrote. The shared instances are made before
// `main` and serve every thread.
class ReadOptions : public base::core::Object {
public:
    using Filter = bool (*)(PropertyDefinition* property);

    explicit ReadOptions(Filter filter);

    // Any thread. The filter's answer.
    virtual bool shouldRead(PropertyDefinition* property) const;
    virtual Filter getFilter() const;
    // Reader's thread. The object an external reference names; this class
    // throws InvalidExternalReferenceException (relationship, text).
    virtual ModelObject* resolveExternalReference(RelationshipDefinition* relationship,
                                                  const base::core::String& text);

    static ReadOptions* const allProperties;
    // Properties that are not transient: the protocol's policy.
    static ReadOptions* const nonTransientProperties;

private:
    Filter mFilter;
};

} // namespace modrix::core
