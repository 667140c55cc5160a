#pragma once

#include <cstdint>
#include <vector>

#include "base/core/Object.h"

namespace modrix::core {

class ModelObject;

// The state of one write: the numbering of the objects written so far. Lives
// for one `ModelObject::write` on the writer's thread.
class WriteInfo : public base::core::Object {
public:
    explicit WriteInfo(ModelObject* root);

    ModelObject* getRoot() const noexcept { return mRoot; }
    // Numbers `object` with the next write index (the root is 1) and lists it.
    // Throws SerializationException once the index would leave the 31 bits a
    // reference can carry.
    int32_t number(ModelObject* object);
    int32_t getNextWriteIndex() const noexcept { return mNextWriteIndex; }
    // The numbered objects in numbering order (not owning).
    const std::vector<ModelObject*>& getWrittenObjects() const noexcept { return mWritten; }
    // Sets every listed object's write index back to -1.
    void resetWriteIndexes() noexcept;

private:
    ModelObject* mRoot;
    int32_t mNextWriteIndex = 1;
    std::vector<ModelObject*> mWritten;
};

} // namespace modrix::core
