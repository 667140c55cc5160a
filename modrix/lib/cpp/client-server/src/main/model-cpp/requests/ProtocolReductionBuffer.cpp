/*
 * Collects attribute changes and operation calls until takeCompositeRequest turns them into one
 * request for the peer. Changes to reducible scalar attributes are merged, so that one value per
 * object and member remains; reducible operations keep one pending call with the latest arguments.
 * Everything else is queued unmerged in mPendingRequests. Each merged list is a pair of parallel
 * vectors, keys and values, matched by index. Draining puts the queue first, then the merged
 * values kind by kind, then the pending operations, so the order of calls is kept within a list
 * but not across lists.
 */
#include "modrix/protocol/ProtocolReductionBuffer.h"

#include <algorithm>
#include <functional>

#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/EnumValue.h"
#include "modrix/core/FloatAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/NumericAttributeDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/UUIDAttributeDefinition.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ValueChangeRequests.h"

namespace modrix::protocol {

using base::core::SmartPtr;

namespace {

// A starting capacity, not a limit: the vectors still grow past 1024 entries.
constexpr std::size_t RESERVED_ENTRIES = 1024;

// Object id in the upper half, member (or operation) id in the lower half.
uint64_t keyOf(const core::ModelObject* object, int32_t memberId) noexcept
{
    // Object 3 with member 5 gives 0x0000000300000005. The member id passes through uint32_t first
    // because a negative id would otherwise be sign-extended and overwrite the object half.
    return (static_cast<uint64_t>(object->getObjectId()) << 32) | static_cast<uint32_t>(memberId);
}

int32_t objectIdOf(uint64_t key) noexcept
{
    // Undoes the upper half of keyOf: 0x0000000300000005 gives 3.
    return static_cast<int32_t>(static_cast<uint32_t>(key >> 32));
}

int32_t memberIdOf(uint64_t key) noexcept
{
    // The narrowing cast drops the object half, so 0x0000000300000005 gives 5 and a negative
    // member id comes back unchanged.
    return static_cast<int32_t>(static_cast<uint32_t>(key));
}

int32_t objectIdOf(const core::ModelObject* object) noexcept
{
    return static_cast<int32_t>(object->getObjectId());
}

// Index of `key` in `keys`, searched from the front, or -1.
std::ptrdiff_t find(const std::vector<uint64_t>& keys, uint64_t key) noexcept
{
    auto found = std::find(keys.begin(), keys.end(), key);
    // A linear search, so the cost of adding a change grows with the number of entries already
    // pending in that list.
    return found == keys.end() ? -1 : found - keys.begin();
}

// Compares floats and doubles by the rule of NumericAttributeDefinition instead of by ==, so the
// buffer and the attribute definitions agree on what counts as a change.
struct SameNumber {
    template <class T>
    bool operator()(T left, T right) const noexcept
    {
        return core::NumericAttributeDefinition::isSameValue(left, right);
    }
};

} // namespace

ProtocolReductionBuffer::ProtocolReductionBuffer(ClientOrServer* context) : mContext(context)
{
    reserve(mBools);
    reserve(mInt32s);
    reserve(mInt64s);
    reserve(mFloats);
    reserve(mDoubles);
    reserve(mStrings);
    mOperationKeys.reserve(RESERVED_ENTRIES);
    mPendingOperations.reserve(RESERVED_ENTRIES);
}

ProtocolReductionBuffer::~ProtocolReductionBuffer() = default;

template <class T>
void ProtocolReductionBuffer::reserve(Merged<T>& merged)
{
    // Both vectors get the same capacity because they grow in step.
    merged.keys.reserve(RESERVED_ENTRIES);
    merged.values.reserve(RESERVED_ENTRIES);
}

template <class T>
void ProtocolReductionBuffer::clear(Merged<T>& merged)
{
    // Keys and values must be emptied together, or later indexes would pair a key with a stale
    // value. Clearing a vector keeps its capacity, so the next batch reuses the memory.
    merged.keys.clear();
    merged.values.clear();
}

// Must run before the new value is stored in the object: the first change is compared with the
// stored value, and one that is already stored would be dropped as no change. With 1 stored,
// adding 1 records nothing; adding 2 and then 3 leaves a single entry of 3.
template <class T, class Definition, class Equal>
void ProtocolReductionBuffer::addMerged(Merged<T>& merged, core::ModelObject* object, Definition* definition,
                                        const T& value, Equal equal)
{
    const uint64_t key = keyOf(object, definition->getMemberId());
    const std::ptrdiff_t index = find(merged.keys, key);
    if (index >= 0) {
        // Even a return to the stored value overwrites: the pending value
        // would otherwise reach the peer.
        merged.values[static_cast<std::size_t>(index)] = value;
        // The entry keeps the position of its first change; only the value is new.
        return;
    }
    if (equal(static_cast<T>(definition->getValue(object)), value)) {
        return;
    }
    // A key is pushed only after the search has failed, so it occurs once per list, and the value
    // pushed next gets the same index.
    merged.keys.push_back(key);
    merged.values.push_back(value);
}

void ProtocolReductionBuffer::addBoolValueChange(core::ModelObject* object, core::BoolAttributeDefinition* definition,
                                                 bool value)
{
    // A member that is not reducible has each change sent, including one equal to the stored
    // value, because this path skips the comparison in addMerged.
    if (!definition->isReducible()) {
        mPendingRequests.push_back(BoolValueChangeRequest::create(objectIdOf(object), definition->getMemberId(), value));
        return;
    }
    addMerged(mBools, object, definition, value, std::equal_to<bool>());
}

void ProtocolReductionBuffer::addInt32ValueChange(core::ModelObject* object,
                                                  core::Int32AttributeDefinition* definition, int32_t value)
{
    if (!definition->isReducible()) {
        mPendingRequests.push_back(
            Int32ValueChangeRequest::create(objectIdOf(object), definition->getMemberId(), value));
        return;
    }
    // The kinds have separate lists, so an int32 change is searched for among int32 entries only.
    addMerged(mInt32s, object, definition, value, std::equal_to<int32_t>());
}

void ProtocolReductionBuffer::addInt64ValueChange(core::ModelObject* object,
                                                  core::Int64AttributeDefinition* definition, int64_t value)
{
    if (!definition->isReducible()) {
        mPendingRequests.push_back(
            Int64ValueChangeRequest::create(objectIdOf(object), definition->getMemberId(), value));
        return;
    }
    addMerged(mInt64s, object, definition, value, std::equal_to<int64_t>());
}

void ProtocolReductionBuffer::addFloatValueChange(core::ModelObject* object,
                                                  core::FloatAttributeDefinition* definition, float value)
{
    if (!definition->isReducible()) {
        mPendingRequests.push_back(
            FloatValueChangeRequest::create(objectIdOf(object), definition->getMemberId(), value));
        return;
    }
    // SameNumber decides only whether a first change is recorded; once an entry is pending, the
    // new value replaces it without a comparison.
    addMerged(mFloats, object, definition, value, SameNumber());
}

void ProtocolReductionBuffer::addDoubleValueChange(core::ModelObject* object,
                                                   core::DoubleAttributeDefinition* definition, double value)
{
    if (!definition->isReducible()) {
        mPendingRequests.push_back(
            DoubleValueChangeRequest::create(objectIdOf(object), definition->getMemberId(), value));
        return;
    }
    addMerged(mDoubles, object, definition, value, SameNumber());
}

void ProtocolReductionBuffer::addStringValueChange(core::ModelObject* object,
                                                   core::StringAttributeDefinition* definition,
                                                   const base::core::String& value)
{
    // The queued request is built at once from the value, whereas a merged string waits in
    // mStrings and becomes a request when the buffer is drained.
    if (!definition->isReducible()) {
        mPendingRequests.push_back(
            StringValueChangeRequest::create(objectIdOf(object), definition->getMemberId(), value));
        return;
    }
    addMerged(mStrings, object, definition, value,
              [](const base::core::String& left, const base::core::String& right) { return left.equals(right); });
}

void ProtocolReductionBuffer::addEnumValueChange(core::ModelObject* object, core::EnumAttributeDefinition* definition,
                                                 core::EnumValue* value)
{
    // Enum changes are never merged. The request carries the number of the value, which the
    // receiver looks up again, so the value must not be null.
    mPendingRequests.push_back(
        EnumValueChangeRequest::create(objectIdOf(object), definition->getMemberId(), value->getNumber()));
}

void ProtocolReductionBuffer::addUUIDValueChange(core::ModelObject* object, core::UUIDAttributeDefinition* definition,
                                                 const base::core::UUID& value)
{
    mPendingRequests.push_back(UUIDValueChangeRequest::create(objectIdOf(object), definition->getMemberId(), value));
}

void ProtocolReductionBuffer::addByteArrayValueChange(core::ModelObject* object,
                                                      core::ByteArrayAttributeDefinition* definition,
                                                      const std::vector<unsigned char>& value)
{
    // Array changes are queued whole and in order, with no search for an earlier change of the
    // same member: two changes give two requests.
    mPendingRequests.push_back(
        ByteArrayValueChangeRequest::create(objectIdOf(object), definition->getMemberId(), value));
}

void ProtocolReductionBuffer::addInt32ArrayValueChange(core::ModelObject* object,
                                                       core::Int32ArrayAttributeDefinition* definition,
                                                       const std::vector<int>& value)
{
    mPendingRequests.push_back(
        Int32ArrayValueChangeRequest::create(objectIdOf(object), definition->getMemberId(), value));
}

void ProtocolReductionBuffer::addFloatArrayValueChange(core::ModelObject* object,
                                                       core::FloatArrayAttributeDefinition* definition,
                                                       const std::vector<float>& value)
{
    mPendingRequests.push_back(
        FloatArrayValueChangeRequest::create(objectIdOf(object), definition->getMemberId(), value));
}

void ProtocolReductionBuffer::addDoubleArrayValueChange(core::ModelObject* object,
                                                        core::DoubleArrayAttributeDefinition* definition,
                                                        const std::vector<double>& value)
{
    mPendingRequests.push_back(
        DoubleArrayValueChangeRequest::create(objectIdOf(object), definition->getMemberId(), value));
}

void ProtocolReductionBuffer::addStringArrayValueChange(core::ModelObject* object,
                                                        core::StringArrayAttributeDefinition* definition,
                                                        const std::vector<base::core::String>& value)
{
    mPendingRequests.push_back(
        StringArrayValueChangeRequest::create(objectIdOf(object), definition->getMemberId(), value));
}

// A reducible operation is kept once per object and operation. Any other operation is queued on
// each call, after the pending call of the operation it supersedes, if there is one.
void ProtocolReductionBuffer::addInvokeOperationRequest(core::ModelObject* object,
                                                        core::OperationDefinition* definition,
                                                        const core::ObjectList& arguments)
{
    if (definition->isReducible()) {
        const uint64_t key = keyOf(object, definition->getMemberId());
        const std::ptrdiff_t index = find(mOperationKeys, key);
        if (index >= 0) {
            // The pending request keeps its place and takes the new arguments: calls with 1, 2 and
            // 3 are sent as one call with 3.
            mPendingOperations[static_cast<std::size_t>(index)]->replaceArguments(arguments, mContext);
            return;
        }
        SmartPtr<InvokeOperationRequest> request =
            InvokeOperationRequest::create(object, definition, arguments, mContext);
        // Key and request are added together so that an index found in mOperationKeys is also
        // valid in mPendingOperations.
        mOperationKeys.push_back(key);
        mPendingOperations.push_back(request);
        return;
    }
    // Pending operations are drained after the queue, so without this step the superseded call
    // would be sent behind the operation that supersedes it.
    if (core::OperationDefinition* superseded = definition->getSupersededOperation()) {
        const std::ptrdiff_t index = find(mOperationKeys, keyOf(object, superseded->getMemberId()));
        if (index >= 0) {
            // Queued before the erase below, so that a smart pointer still holds the request once
            // its entry is gone.
            mPendingRequests.push_back(mPendingOperations[static_cast<std::size_t>(index)]);
            // The same index leaves both vectors, which keeps them aligned. A later call of the
            // superseded operation finds no key and starts a new entry.
            mOperationKeys.erase(mOperationKeys.begin() + index);
            mPendingOperations.erase(mPendingOperations.begin() + index);
        }
    }
    mPendingRequests.push_back(InvokeOperationRequest::create(object, definition, arguments, mContext));
}

void ProtocolReductionBuffer::appendRequest(Request* request)
{
    // The request joins the unmerged queue, so it is sent ahead of all merged values, even those
    // recorded before it.
    mPendingRequests.push_back(SmartPtr<Request>(request));
}

bool ProtocolReductionBuffer::isEmpty() const noexcept
{
    // Checking the keys is enough, since values and pending operations are added and removed
    // together with them.
    return mPendingRequests.empty() && mBools.keys.empty() && mInt32s.keys.empty() && mInt64s.keys.empty() &&
           mFloats.keys.empty() && mDoubles.keys.empty() && mStrings.keys.empty() && mOperationKeys.empty();
}

// Empties the buffer and returns its content as one request, with the optional extra request last.
// The result is null when there is nothing to send, so callers must check for it.
SmartPtr<Request> ProtocolReductionBuffer::takeCompositeRequest(Request* extra)
{
    SmartPtr<CompositeRequest> composite = CompositeRequest::create();
    for (const SmartPtr<Request>& request : mPendingRequests) {
        composite->append(request.get());
    }
    mPendingRequests.clear();

    // Turns entry i of a merged list into a request by splitting its key back into the two ids,
    // then empties the list for the next batch.
    auto drain = [&composite](auto& merged, auto make) {
        for (std::size_t i = 0; i < merged.keys.size(); ++i) {
            const uint64_t key = merged.keys[i];
            composite->append(make(objectIdOf(key), memberIdOf(key), merged.values[i]).get());
        }
        clear(merged);
    };
    drain(mBools, [](int32_t o, int32_t m, bool v) { return BoolValueChangeRequest::create(o, m, v); });
    drain(mInt32s, [](int32_t o, int32_t m, int32_t v) { return Int32ValueChangeRequest::create(o, m, v); });
    drain(mInt64s, [](int32_t o, int32_t m, int64_t v) { return Int64ValueChangeRequest::create(o, m, v); });
    drain(mFloats, [](int32_t o, int32_t m, float v) { return FloatValueChangeRequest::create(o, m, v); });
    drain(mDoubles, [](int32_t o, int32_t m, double v) { return DoubleValueChangeRequest::create(o, m, v); });
    drain(mStrings, [](int32_t o, int32_t m, const base::core::String& v) {
        return StringValueChangeRequest::create(o, m, v);
    });

    // Operations come after the merged values, so a pending call is placed behind value changes
    // that were recorded later than it.
    for (const SmartPtr<InvokeOperationRequest>& request : mPendingOperations) {
        composite->append(request.get());
    }
    mPendingOperations.clear();
    mOperationKeys.clear();

    if (extra) {
        composite->append(extra);
    }
    // The extra request is counted too: an empty buffer with an extra returns just that extra.
    switch (composite->getRequestsCount()) {
    case 0:
        return nullptr;
    case 1:
        // A single request is sent without the composite around it. The returned pointer takes its
        // own hold before the local composite is released.
        return SmartPtr<Request>(static_cast<Request*>(composite->getRequestsAt(0)));
    default:
        return composite;
    }
}

} // namespace modrix::protocol
