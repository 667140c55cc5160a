#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

namespace modrix::core {

class ClassDefinition;
class ModelObject;
class PropertyDefinition;
class ReadOptions;

// The state of one read: the table of objects in the order their reading
// began (reference n is entry n-1; null entries stand for skipped objects of
// unknown classes), the objects open at each nesting depth and, per depth,
// the properties not yet read of the object open there. Lives for one `ClassDefinition::readObject`.
class ReadInfo : public base::core::Object {
public:
    // Objects nested deeper than this are refused: the depth comes from the
    // input and each level costs stack.
    static constexpr int32_t MAX_DEPTH = 512;

    ReadInfo();
    ~ReadInfo() override;

    // Enters `object` in the table, opens the next depth and fills its
    // pending list with the class's properties in order. Throws
    // SerializationException beyond MAX_DEPTH.
    void beginObject(ModelObject* object, ClassDefinition* classDefinition);
    // As beginObject, without a pending list: for a reader that knows which
    // properties of the class stay unread and handles them itself. Closed
    // with leaveObject.
    void enterObject(ModelObject* object);
    // The same, taking the caller's reference into the table.
    void enterObject(base::core::SmartPtr<ModelObject>&& object)
    {
        if (mDepth + 1 >= MAX_DEPTH) [[unlikely]] {
            tooDeep();
        }
        ModelObject* entered = object.get();
        mObjects.push_back(std::move(object));
        ++mDepth;
        mOpen.push_back(entered);
    }
    void leaveObject() noexcept
    {
        mOpen.pop_back();
        --mDepth;
    }
    // The pending list of the current depth.
    std::vector<PropertyDefinition*>& getPendingProperties();
    // Each property still pending: MissingPropertyException when it is
    // required and the options read it; otherwise reset to its default. Then
    // closes the depth.
    void endObject(ModelObject* object, ReadOptions* options);

    // A null placeholder for a skipped object of an unknown class.
    void appendPlaceholder();
    // Notes that `object` and everything nested in it has been read; the
    // objects are listed in this order (children before their parents).
    // Objects inside skipped values count too: a later reference may keep
    // them.
    void objectFinished(ModelObject* object) { mFinished.push_back(object); }
    const std::vector<ModelObject*>& getFinishedObjects() const noexcept { return mFinished; }
    // The object of reference number n (counting from 1), or null when n is
    // out of range or names a placeholder.
    ModelObject* findObject(uint64_t referenceNumber) const noexcept
    {
        if (referenceNumber < 1 || referenceNumber > mObjects.size()) {
            return nullptr;
        }
        return mObjects[referenceNumber - 1].get();
    }
    uint64_t getObjectCount() const noexcept { return mObjects.size(); }
    int32_t getDepth() const noexcept { return mDepth; }
    // Whether `object` has begun and not yet ended: the object being read or
    // one that contains it. A counted reference to such an object would be a
    // reference cycle.
    bool isOpen(const ModelObject* object) const noexcept;
    // The table (placeholders included), in the order reading began.
    const std::vector<base::core::SmartPtr<ModelObject>>& getObjects() const noexcept { return mObjects; }

private:
    // SerializationException for a depth past MAX_DEPTH.
    [[noreturn]] static void tooDeep();

    std::vector<base::core::SmartPtr<ModelObject>> mObjects;
    std::vector<ModelObject*> mOpen;
    std::vector<std::unique_ptr<std::vector<PropertyDefinition*>>> mPending;
    std::vector<ModelObject*> mFinished;
    int32_t mDepth = -1;
};

} // namespace modrix::core
