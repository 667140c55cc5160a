/*
 * Creates the helper nodes that switch measuring on and off, and looks after the shared memory
 * record on the model side. The record is looked up on first need and handed to the node; a new id
 * resolves a new record and sends it over.
 */
#include "tmo/analysis/EngineAnalysisHelper.h"

#include "engine/core/Arguments.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/resource/EngineSharedMemoryManager.h"

namespace tmo::core {

EngineObjectNode* EngineAnalysisHelper::instantiateNode()
{
    return new EngineAnalysisHelperNode(this, getShouldBeUpdatedByEngine());
}

void EngineAnalysisHelper::setShouldBeUpdatedByEngine(bool value)
{
    EngineAnalysisHelperBase::setShouldBeUpdatedByEngine(value);
    // Without a node the arguments would have no receiver; a node created later reads the stored
    // flag.
    if (getNode() == nullptr) {
        return;
    }
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addBool(value);
    sendMessageToNode(SHOULD_UPDATE_MESSAGE, arguments);
}

EngineSharedMemoryHelper::~EngineSharedMemoryHelper()
{
    releaseRecord();
}

EngineObjectNode* EngineSharedMemoryHelper::instantiateNode()
{
    return new EngineSharedMemoryHelperNode(this, getShouldBeUpdatedByEngine(), resolveRecord());
}

// For a node that is a member of another object: it is lent, not given, and its owner must detach
// it before it goes.
SharedMemoryRecord EngineSharedMemoryHelper::bindEmbeddedNode(EngineObjectNode* node)
{
    const SharedMemoryRecord record = resolveRecord();
    lendNode(node);
    return record;
}

SharedMemoryRecord EngineSharedMemoryHelper::resolveRecord()
{
    // An empty result is not kept as final, so the next call looks the id up again.
    if (!mRecord) {
        mRecord = resolveSharedMemoryRecord(getSharedMemoryId());
    }
    return mRecord;
}

void EngineSharedMemoryHelper::setSharedMemoryId(int32_t value)
{
    EngineSharedMemoryHelperBase::setSharedMemoryId(value);
    if (getNode() == nullptr) {
        return;
    }
    // The node releases the record it held when it takes the new one.
    mRecord = resolveSharedMemoryRecord(value);
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addPointer(mRecord.data);
    arguments->addInt(int32_t(mRecord.size));
    sendMessageToNode(RECORD_MESSAGE, arguments);
}

void EngineSharedMemoryHelper::willBeDeleted()
{
    EngineSharedMemoryHelperBase::willBeDeleted();
    releaseRecord();
}

void EngineSharedMemoryHelper::releaseRecord()
{
    releaseSharedMemoryRecord(mRecord);
    // Both willBeDeleted() and the destructor come here; emptying the record keeps it from being
    // released twice.
    mRecord = {};
}

} // namespace tmo::core
