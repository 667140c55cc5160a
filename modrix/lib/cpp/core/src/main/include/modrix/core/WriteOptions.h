#pragma once

#include "base/core/Object.h"
#include "base/core/String.h"

namespace modrix::core {

class ModelObject;
class PropertyDefinition;

// Which properties of an object a write includes, and how objects outside the
// written tree are named. The three shared instances are made before `main`,
// are immutable and serve every thread.
class WriteOptions : public base::core::Object {
public:
    using Filter = bool (*)(ModelObject* object, PropertyDefinition* property);

    WriteOptions(Filter filter, const base::core::String& name = base::core::String());

    // Any thread. The filter's answer for the property of the object.
    virtual bool shouldWrite(ModelObject* object, PropertyDefinition* property) const;
    virtual const base::core::String& getName() const;
    virtual Filter getFilter() const;
    // Any thread. Whether an object reached through a relationship is written
    // as an external reference; false here.
    virtual bool isObjectExternal(ModelObject* object) const;
    // The reference text of an external object. A subclass that answers true
    // from `isObjectExternal` overrides it; this one stops the process.
    virtual base::core::String getExternalReference(ModelObject* object) const;

    // Properties that are not transient: the protocol's policy.
    static WriteOptions* const nonTransientProperties;
    // Not transient, and not holding a default value they have.
    static WriteOptions* const nonDefaultProperties;
    static WriteOptions* const allProperties;

private:
    Filter mFilter;
    base::core::String mName;
};

} // namespace modrix::core
