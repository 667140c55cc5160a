// The data array: the model's arrays reach the node's outport at the node's
// fixed payload size, arrays at the inport travel through the model and
// back, and sizes without a port code give no ports.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "tmo/analysis/DataArrayComponent.h"
#include "tmo/analysis/DataArrayComponentNode.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

class DataArrayComponentTest : public ::testing::Test {
protected:
    // A component of `size` values with its node; every message the model
    // sends reaches the node at once.
    void make(int32_t size, const std::vector<float>& values = {})
    {
        test::engineModel();
        uint32_t nextId = 1;
        object = test::makeWithRequiredTargets(TamsoCommonAtomsModule::instance->dataArrayComponentClass.get(), nextId);
        component = dynamic_cast<DataArrayComponent*>(object.get());
        component->setDataSize(size);
        component->setData(values);
        node = component->createNode<DataArrayComponentNode>();
        // As the graph does when it takes the node in.
        node->updateProcessFunc();
        manager.inspect = [this](uint32_t id, const engine::Arguments& arguments) {
            node->processMessage(id, &arguments);
        };
    }
    void TearDown() override
    {
        if (component != nullptr) {
            delete component->takeNode();
        }
    }
    // One chunk; the arrays the outport holds afterwards.
    std::vector<std::vector<float>> run()
    {
        engine::Context context;
        context.chunkLength = 64;
        if (!node->processFunc.isEmpty()) {
            node->processFunc.call(&context);
        }
        std::vector<std::vector<float>> arrays;
        const engine::EventBufferBase* events = static_cast<engine::EventOutport*>(node->getOutport(0))->getBuffer();
        for (uint32_t i = 0; i < events->count; ++i) {
            std::vector<float> values(node->getDataBytes() / 4);
            std::memcpy(values.data(), events->at(i) + 4, node->getDataBytes());
            arrays.push_back(values);
        }
        return arrays;
    }

    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    base::core::SmartPtr<modrix::core::ModelObject> object;
    DataArrayComponent* component = nullptr;
    DataArrayComponentNode* node = nullptr;
};

using Arrays = std::vector<std::vector<float>>;

TEST_F(DataArrayComponentTest, ModelArraysGoOutAtTheNodesSize)
{
    make(4);
    EXPECT_TRUE(node->processFunc.isEmpty()) << "no values yet";
    EXPECT_EQ(node->getOutputPortType(0), 0x8010u);

    component->setData({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(run(), (Arrays{{1, 2, 3, 4}})) << "a longer array is cut at the node's size";
    component->setData({7, 8});
    EXPECT_EQ(run(), (Arrays{{1, 2, 3, 4}, {7, 8, 0, 0}})) << "carried over, then the shorter one, zero-filled";
    EXPECT_EQ(run(), (Arrays{{7, 8, 0, 0}})) << "the latest array stays the outport's value";
    component->setData({7, 8});
    EXPECT_EQ(run(), (Arrays{{7, 8, 0, 0}, {7, 8, 0, 0}})) << "the same values again still go out";
    component->setData({});
    EXPECT_EQ(run(), (Arrays{{7, 8, 0, 0}, {0, 0, 0, 0}}));
}

TEST_F(DataArrayComponentTest, ArraysAtTheInportTravelThroughTheModel)
{
    make(3, {9, 9, 9});
    EXPECT_EQ(run(), (Arrays{{9, 9, 9}}));
    // A peer port of six values, two arrays in one chunk.
    engine::EventOutport peer(0x8000 + 24, 4);
    node->connectInport(0, &peer);
    for (float first : {1.0f, 2.0f}) {
        std::byte* slot = peer.getBuffer()->append();
        const float values[6] = {first, 10, 20, 30, 40, 50};
        std::memset(slot, 0, 4);
        std::memcpy(slot + 4, values, sizeof values);
    }
    run();
    peer.getBuffer()->clear();
    EXPECT_EQ(component->getData(), (std::vector<float>{9, 9, 9})) << "not before the model's tick";
    manager.processNodeToComponentQueue();
    EXPECT_EQ(component->getData(), (std::vector<float>{2, 10, 20})) << "both stored in order, cut at the size";
    EXPECT_EQ(run(), (Arrays{{9, 9, 9}, {2, 10, 20}})) << "sent back out: the last of the two";

    // A shorter peer array is zero-filled on its way in.
    engine::EventOutport shortPeer(0x8000 + 4, 4);
    node->connectInport(0, &shortPeer);
    std::byte* slot = shortPeer.getBuffer()->append();
    const float one = 5.0f;
    std::memset(slot, 0, 8);
    std::memcpy(slot + 4, &one, sizeof one);
    run();
    manager.processNodeToComponentQueue();
    EXPECT_EQ(component->getData(), (std::vector<float>{5, 0, 0}));
}

TEST_F(DataArrayComponentTest, SizesWithoutAPortCodeHaveNoPorts)
{
    make(8191, {1});
    EXPECT_TRUE(node->hasPorts());
    EXPECT_EQ(node->getOutputPortType(0), 0x8000u + 8191 * 4);
    EXPECT_FALSE(node->processFunc.isEmpty());
    delete component->takeNode();

    make(8192, {1});
    EXPECT_FALSE(node->hasPorts());
    EXPECT_EQ(node->getOutport(0), nullptr);
    EXPECT_TRUE(node->processFunc.isEmpty());
    component->setData({1, 2});
    EXPECT_TRUE(node->processFunc.isEmpty());
}

} // namespace
} // namespace tmo::common_atoms
