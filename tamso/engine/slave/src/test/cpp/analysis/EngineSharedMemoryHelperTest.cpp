// Analysis helpers and their nodes: the flag and the record reach the node,
// the record is checked against the opened chunks, and a replaced record is
// released once.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/resource/EngineSharedMemoryManager.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using base::core::SharedMemory;
using base::core::SmartPtr;

class EngineSharedMemoryHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::engineModel();
        SmartPtr<base::core::SharedMemoryClient> client(new base::core::SharedMemoryClient());
        for (int i = 0; i < 2; ++i) {
            chunks.push_back(SharedMemory::createWithUniqueName(4096));
            client->openSharedMemory(chunks.back()->getName(), 4096);
        }
        setSharedMemoryClient(client);
        helper = SmartPtr<EngineSharedMemoryHelper>(new EngineSharedMemoryHelper());
        helper->initRelationships();
    }
    void TearDown() override
    {
        delete helper->takeNode();
        helper.reset();
        setSharedMemoryClient(nullptr);
    }
    static uint8_t* base(size_t index) { return static_cast<uint8_t*>(sharedMemoryClient()->getBase(index)); }
    static uint64_t header(uint8_t* at)
    {
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        return word;
    }
    static void setHeader(uint8_t* at, uint64_t word) { std::memcpy(at, &word, sizeof word); }

    std::vector<SmartPtr<SharedMemory>> chunks;
    SmartPtr<EngineSharedMemoryHelper> helper;
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
};

TEST_F(EngineSharedMemoryHelperTest, IdsReachTheNodeAsCheckedRecords)
{
    setHeader(base(1) + 16, 32);
    helper->setSharedMemoryId((1 << 24) | 16);
    helper->setShouldBeUpdatedByEngine(true);
    EXPECT_TRUE(manager.records.empty()) << "no node yet: only stored";

    auto* node = helper->createNode<EngineSharedMemoryHelperNode>();
    EXPECT_EQ(node->record, (SharedMemoryRecord{base(1) + 24, 32})) << "resolved when the node is made";
    EXPECT_TRUE(node->shouldUpdate);

    struct Case {
        const char* name;
        int32_t id;
        const uint8_t* data;
        int64_t size;
    };
    setHeader(base(0), 4088);
    const std::vector<Case> cases = {
        {"chunk 0 at 0, the whole chunk", 0, base(0) + 8, 4088},
        {"chunk 1 at 16", (1 << 24) | 16, base(1) + 24, 32},
        {"no record", -1, nullptr, 0},
        {"chunk past the count", (2 << 24) | 16, nullptr, 0},
        {"header past the chunk", (1 << 24) | 4090, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.records.clear();
        helper->setSharedMemoryId(c.id);
        std::vector<test::NodeRecord> messages = manager.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].target, node);
        EXPECT_EQ(messages[0].kindOrMessageId, EngineSharedMemoryHelper::RECORD_MESSAGE);
        ASSERT_EQ(messages[0].arguments.size(), 2u);
        EXPECT_EQ(messages[0].arguments[0].pointer, c.data);
        EXPECT_EQ(messages[0].arguments[1].integer, c.size);
    }
    manager.records.clear();
    helper->setShouldBeUpdatedByEngine(false);
    ASSERT_EQ(manager.messages().size(), 1u);
    EXPECT_EQ(manager.messages()[0].kindOrMessageId, EngineAnalysisHelper::SHOULD_UPDATE_MESSAGE);
    EXPECT_EQ(manager.messages()[0].arguments[0].integer, 0);
}

// The node releases the record it held when it takes another (bits 24-63 of
// the header cleared, size kept), once; the helper releases its own when the
// document goes.
TEST_F(EngineSharedMemoryHelperTest, ReplacedRecordsAreReleasedOnce)
{
    uint8_t* first = base(0) + 64;
    uint8_t* second = base(1) + 128;
    setHeader(first, 0x7700000000000010);
    setHeader(second, 0x6600000000000020);
    helper->setSharedMemoryId(64);
    auto* node = helper->createNode<EngineSharedMemoryHelperNode>();

    auto deliver = [&](SharedMemoryRecord record) {
        engine::ArgumentsToNode arguments;
        arguments.addPointer(record.data);
        arguments.addInt(int32_t(record.size));
        node->processMessage(EngineSharedMemoryHelper::RECORD_MESSAGE, &arguments);
    };
    const SharedMemoryRecord next{second + 8, 32};
    deliver(next);
    EXPECT_EQ(header(first), 0x10u);
    EXPECT_EQ(header(second), 0x6600000000000020u);
    setHeader(first, 0x7700000000000010);
    deliver(next);
    EXPECT_EQ(header(first), 0x7700000000000010u) << "released once";
    EXPECT_EQ(header(second), 0x6600000000000020u) << "the same record stays in use";

    helper->setSharedMemoryId((1 << 24) | 128);
    helper->willBeDeleted();
    EXPECT_EQ(header(second), 0x20u);
    EXPECT_FALSE(helper->getRecord());
}

} // namespace
} // namespace tmo::core
