// The per-call state of writing, reading and cloning object trees, and the
// exceptions of reading them.

#include <algorithm>
#include <limits>

#include "PropertyOwner.h"
#include "ThreadKept.h"
#include "base/core/StringBuilder.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CloneInformation.h"
#include "modrix/core/InvalidExternalReferenceException.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/core/ReadExceptions.h"
#include "modrix/core/ReadInfo.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/WriteInfo.h"

namespace modrix::core {

using base::core::String;
using detail::ownerClassName;
using base::core::StringBuilder;

namespace {

// Starting capacity, in entries, of both the read table and a write's numbering list; either may
// grow past it.
constexpr std::size_t TABLE_RESERVE = 4096;
constexpr std::size_t PENDING_RESERVE = 1024;

// The innermost write on this thread. Each WriteInfo remembers the one it displaced and puts it
// back on destruction, so nested writes must end in reverse order of their start.
thread_local const WriteInfo* tRunningWrite = nullptr;

// A write's numbering list is the thread's kept one (see ThreadKept), so that
// message after message is numbered without allocating the list again. A
// list grown past this many entries is let go rather than held for the
// thread's life, and the next write makes room for as many at once instead
// of growing step by step again.
constexpr std::size_t KEPT_WRITTEN_LIMIT = 65536;
// How many entries the last oversized list held when it was let go, or 0 once a kept list has
// stayed within the limit.
thread_local std::size_t tLastLetGo = 0;
using KeptWritten = detail::ThreadKept<std::vector<ModelObject*>, WriteInfo>;

} // namespace

WriteInfo::WriteInfo(ModelObject* root)
    : mRoot(root), mOuter(tRunningWrite), mKeptList(KeptWritten::take(mWritten))
{
    // After a list of 200000 entries was let go, this asks for 200000 at once; after a small one,
    // for 4096. A write that did not get the kept list always starts at 4096.
    mWritten.reserve(mKeptList ? std::max(TABLE_RESERVE, tLastLetGo) : TABLE_RESERVE);
    tRunningWrite = this;
}

WriteInfo::~WriteInfo()
{
    tRunningWrite = mOuter;
    if (mKeptList) {
        // Capacity decides, not size, because capacity is the memory held. A write of 10 objects
        // in a list reserved for 100000 therefore lets it go too and records 10, which brings the
        // next reservation back down to 4096.
        if (mWritten.capacity() <= KEPT_WRITTEN_LIMIT) {
            tLastLetGo = 0;
            mWritten.clear();
        } else {
            tLastLetGo = mWritten.size();
            // clear() would keep the allocation, so swapping with a temporary is what frees it.
            // The size has to be taken before this.
            std::vector<ModelObject*>().swap(mWritten);
        }
        KeptWritten::giveBack(mWritten);
    }
}

const WriteInfo* WriteInfo::running() noexcept
{
    return tRunningWrite;
}

void WriteInfo::tooManyObjects()
{
    throw modrix::io::SerializationException(String("Too many objects in one write"));
}

int32_t ModelObject::getWriteIndex() const noexcept
{
    // Values below -1 mark an object whose index is not stored in it and has to be asked of the
    // running write. With no write running on this thread the answer is -1.
    if (mWriteIndex >= -1) {
        return mWriteIndex;
    }
    const WriteInfo* running = WriteInfo::running();
    return running != nullptr ? running->writeIndexOf(this) : -1;
}

ReadInfo::ReadInfo()
{
    mObjects.reserve(TABLE_RESERVE);
}

ReadInfo::~ReadInfo()
{
    // The table lets go of its objects in its order, as its own destruction
    // would; the objects a little further on are asked for meanwhile, since
    // after a large read each one is a cache miss.
    constexpr std::size_t ahead = 8;
    for (std::size_t i = 0; i < mObjects.size(); ++i) {
        if (i + ahead < mObjects.size()) {
            __builtin_prefetch(mObjects[i + ahead].get(), 1);
        }
        mObjects[i].reset();
    }
}

void ReadInfo::beginObject(ModelObject* object, ClassDefinition* classDefinition)
{
    // Must come first: it raises mDepth, which selects the pending list filled below.
    enterObject(object);
    // Depths entered without a pending list have none yet.
    const auto depth = static_cast<std::size_t>(mDepth);
    if (mPending.size() <= depth) {
        mPending.resize(depth + 1);
    }
    // Each list sits behind its own pointer, so a reference from getPendingProperties survives
    // mPending growing for a deeper object. Siblings at one depth reuse the same list and its
    // capacity.
    if (!mPending[depth]) {
        mPending[depth] = std::make_unique<std::vector<PropertyDefinition*>>();
        mPending[depth]->reserve(PENDING_RESERVE);
    }
    std::vector<PropertyDefinition*>& pending = *mPending[depth];
    const auto& properties = classDefinition->getProperties();
    // Starts with every property of the class. Those found in the input are nulled out one by one,
    // and what is left at the end was absent or not to be read.
    pending.assign(properties.begin(), properties.end());
}

void ReadInfo::tooDeep()
{
    throw modrix::io::SerializationException(String("Objects are nested too deeply"));
}

void ReadInfo::enterObject(ModelObject* object)
{
    // Checked before anything changes, so a refusal leaves depth, table and open list as they
    // were. The deepest level allowed is MAX_DEPTH - 1.
    if (mDepth + 1 >= MAX_DEPTH) {
        tooDeep();
    }
    ++mDepth;
    // The position taken here is the object's number, given before its members are read, so an
    // owner comes before the objects nested in it.
    mObjects.emplace_back(object);
    mOpen.push_back(object);
}

std::vector<PropertyDefinition*>& ReadInfo::getPendingProperties()
{
    // Valid only while the innermost object was entered through beginObject; enterObject alone
    // prepares no list for its depth.
    return *mPending[static_cast<std::size_t>(mDepth)];
}

void ReadInfo::endObject(ModelObject* object, ReadOptions* options)
{
    std::vector<PropertyDefinition*>& pending = getPendingProperties();
    for (PropertyDefinition* property : pending) {
        if (property == nullptr) {
            continue;
        }
        // A required property that the options exclude is not missing: it falls through and is
        // reset like an optional one.
        if (property->isRequired() && options->shouldRead(property)) {
            throw MissingPropertyException(property);
        }
        property->resetToDefault(object);
    }
    pending.clear();
    // Comes last, since the pending list above is looked up by the current depth.
    leaveObject();
}

bool ReadInfo::isOpen(const ModelObject* object) const noexcept
{
    for (const ModelObject* open : mOpen) {
        if (open == object) {
            return true;
        }
    }
    return false;
}

void ReadInfo::appendPlaceholder()
{
    // Uses up a number without opening an object: after entries 0 and 1, the placeholder is 2 and
    // the next object gets 3. Code that walks the table must therefore expect null entries.
    mObjects.emplace_back(nullptr);
}

void CloneInformation::record(ModelObject* copy, ModelObject* source)
{
    // Both directions are set together. copyObject records the pair before copying any property,
    // so a value that leads back to the source can already find its copy.
    mCopyToSource[copy] = source;
    mSourceToCopy[source] = copy;
}

ModelObject* CloneInformation::findCopy(ModelObject* source) const
{
    const auto found = mSourceToCopy.find(source);
    // Null means the source has no copy recorded so far, which may change as the clone goes on.
    return found == mSourceToCopy.end() ? nullptr : found->second;
}

ModelObject* CloneInformation::findSource(ModelObject* copy) const
{
    const auto found = mCopyToSource.find(copy);
    return found == mCopyToSource.end() ? nullptr : found->second;
}

UnexpectedObjectTypeException::UnexpectedObjectTypeException(ClassDefinition* expectedClass,
                                                             ClassDefinition* foundClass)
    : SerializationException((StringBuilder() << "Expected an object of type " << expectedClass->getQualifiedName()
                                              << " but found an object of type " << foundClass->getQualifiedName()
                                              << ".")
                                 .toString()),
      mExpected(expectedClass), mFound(foundClass)
{
}

CannotReadAbstractObjectException::CannotReadAbstractObjectException(ClassDefinition* classDefinition)
    : SerializationException(
          (StringBuilder() << "Cannot read an object of abstract type " << classDefinition->getQualifiedName() << ".")
              .toString()),
      mClass(classDefinition)
{
}

MissingPropertyException::MissingPropertyException(PropertyDefinition* property)
    : PropertyException((StringBuilder() << "Required property " << property->getName() << " in class "
                                         << ownerClassName(property) << " not found.")
                            .toString(),
                        property)
{
}

// The reference text is kept beside the message, so a handler can use it without parsing the
// sentence.
InvalidExternalReferenceException::InvalidExternalReferenceException(RelationshipDefinition* relationship,
                                                                     const String& text)
    : PropertyException((StringBuilder() << "Invalid external reference " << text << " for relationship "
                                         << relationship->getName() << " in class " << ownerClassName(relationship)
                                         << ".")
                            .toString(),
                        relationship),
      mRelationship(relationship), mReference(text)
{
}

} // namespace modrix::core
