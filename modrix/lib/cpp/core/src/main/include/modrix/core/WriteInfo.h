#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/core/Object.h"
#include "modrix/core/ModelObject.h"

namespace modrix::core {


// The state of one write: the numbering of the objects written so far. Lives
// for one `ModelObject::write` on the writer's thread, on its stack. A write
// run from inside another one on the same thread also sees the objects that
// one numbered.
//
// Nothing is reset after a write: each object keeps the index it was given,
// and an index counts only while the write that gave it lists the object at
// that position, so the next write starts with every object unnumbered
// without a pass over the last one's objects.
class WriteInfo : public base::core::Object {
public:
    explicit WriteInfo(ModelObject* root);
    ~WriteInfo() override;

    ModelObject* getRoot() const noexcept { return mRoot; }
    // Numbers `object` with the next write index (the root is 1) and lists it.
    // Throws SerializationException once the index would leave the 31 bits a
    // reference can carry.
    int32_t number(ModelObject* object)
    {
        if (mNextWriteIndex == std::numeric_limits<int32_t>::max()) {
            tooManyObjects();
        }
        const int32_t writeIndex = mNextWriteIndex++;
        mWritten.push_back(object);
        object->mWriteIndex = -(writeIndex + 1);
        return writeIndex;
    }
    int32_t getNextWriteIndex() const noexcept { return mNextWriteIndex; }
    // The numbered objects in numbering order (not owning).
    const std::vector<ModelObject*>& getWrittenObjects() const noexcept { return mWritten; }
    // The index this write (or one it runs inside) gave `object`, or the one
    // pinned on it; -1 when it is still to be written in full.
    int32_t writeIndexOf(const ModelObject* object) const noexcept
    {
        const int32_t stored = object->mWriteIndex;
        if (stored >= -1) {
            return stored;
        }
        const auto index = static_cast<std::size_t>(-(stored + 1));
        for (const WriteInfo* info = this; info != nullptr; info = info->mOuter) {
            if (index <= info->mWritten.size() && info->mWritten[index - 1] == object) {
                return static_cast<int32_t>(index);
            }
        }
        return -1;
    }
    // The write running on this thread, or null.
    static const WriteInfo* running() noexcept;

private:
    [[noreturn]] static void tooManyObjects();

    ModelObject* mRoot;
    const WriteInfo* mOuter;
    int32_t mNextWriteIndex = 1;
    std::vector<ModelObject*> mWritten;
    // Whether mWritten is the thread's kept list, given back at the end
    // (after mWritten, which it is taken into).
    const bool mKeptList;
};

} // namespace modrix::core
