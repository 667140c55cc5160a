#pragma once

#include <map>

#include "base/core/Object.h"

namespace modrix::core {

class ModelObject;

// The state of one clone: which copy was made of which source. Relationship
// definitions redirect references that point inside the cloned tree through
// it. Lives for one `ClassDefinition::clone`.
class CloneInformation : public base::core::Object {
public:
    // Enters the pair in both maps.
    virtual void record(ModelObject* copy, ModelObject* source);
    // The copy made of `source`, or null.
    ModelObject* findCopy(ModelObject* source) const;
    // The source of `copy`, or null.
    ModelObject* findSource(ModelObject* copy) const;

    const std::map<ModelObject*, ModelObject*>& getCopyToSource() const noexcept { return mCopyToSource; }
    const std::map<ModelObject*, ModelObject*>& getSourceToCopy() const noexcept { return mSourceToCopy; }

private:
    std::map<ModelObject*, ModelObject*> mCopyToSource;
    std::map<ModelObject*, ModelObject*> mSourceToCopy;
};

} // namespace modrix::core
