// Zone selection of a multisample: crossfade gains, round robin, the select
// bands, pending plays, and the model's zone list mirrored into the node
// through the engine's node manager.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/core/SmartPtr.h"
#include "tmo/core/MultisampleResource.h"
#include "tmo/core/MultisampleZone.h"
#include "tmo/core/MultisampleZoneLogic.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/sampling/MultisampleNodes.h"
#include "tmo/sampling/SingleSampleResource.h"
#include "tmo/sampling/SingleSampleResourceNode.h"
#include "tmo/test/RecordingNodeManager.h"

#include "timeline/TimelineFixtures.h"

namespace tmo::core {
namespace {

struct Played {
    SingleSampleResourceData* sample;
    float gain;
    double p1;
    int index;
};

std::vector<Played> query(SamplerResourceData& data, int key, int velocity = 100, int select = 64, int stack = 0)
{
    std::vector<Played> played;
    ZoneCallback callback{[](void* context, SingleSampleResourceData* sample, float gain, double p1, double, double,
                             int index) {
                              static_cast<std::vector<Played>*>(context)->push_back({sample, gain, p1, index});
                          },
                          &played};
    data.forEachZone(key, velocity, select, stack, callback);
    return played;
}

// Zone and resource nodes built by hand, as the node manager's edits leave them.
struct HandBuilt {
    std::vector<std::unique_ptr<SingleSampleResourceNode>> samples;
    std::vector<std::unique_ptr<MultisampleZoneNode>> zones;
    std::unique_ptr<MultiSampleResourceNode> resource{new MultiSampleResourceNode(nullptr)};

    HandBuilt() { resource->build(); }
    ~HandBuilt()
    {
        resource.reset();
        zones.clear();
    }

    MultisampleZoneNode& add(int lowKey, int highKey, int32_t logic = MultisampleZoneNode::ALWAYS_PLAY)
    {
        auto* data = new SingleSampleResourceData();
        data->incrementRefCount();
        samples.emplace_back(new SingleSampleResourceNode(nullptr, data, nullptr));
        zones.emplace_back(new MultisampleZoneNode(nullptr));
        MultisampleZoneNode& zone = *zones.back();
        zone.bounds[0] = lowKey;
        zone.bounds[1] = highKey;
        zone.zoneLogic = logic;
        zone.resourceNode = samples.back().get();
        resource->addChildNode(0, &zone, resource->getZones().size());
        return zone;
    }
    SamplerResourceData& data() { return *resource->getResourceData(); }
};

TEST(MultisampleZonesTest, KeysOnACrossfadeEdgeShareTheirGain)
{
    HandBuilt built;
    built.add(60, 72).bounds[7] = 2;  // A: high key fade 2
    built.add(71, 84).bounds[6] = 2;  // B: low key fade 2
    struct Case {
        int key;
        std::vector<std::pair<int, float>> zones;
    };
    for (const Case& c : {Case{71, {{0, 2.0f / 3}, {1, 1.0f / 3}}}, Case{72, {{0, 1.0f / 3}, {1, 2.0f / 3}}},
                          Case{73, {{1, 1.0f}}}, Case{59, {}}, Case{70, {{0, 1.0f}}}}) {
        const std::vector<Played> played = query(built.data(), c.key);
        ASSERT_EQ(played.size(), c.zones.size()) << c.key;
        for (std::size_t i = 0; i < played.size(); ++i) {
            EXPECT_EQ(played[i].index, c.zones[i].first) << c.key;
            EXPECT_FLOAT_EQ(played[i].gain, c.zones[i].second) << c.key;
            EXPECT_EQ(played[i].sample, built.samples[std::size_t(c.zones[i].first)]->getData());
        }
    }
    // A low fade of 3 from 60: 1/4, 2/4, 3/4, then 1.
    HandBuilt ramp;
    ramp.add(60, 72).bounds[6] = 3;
    for (int key = 60; key <= 63; ++key) {
        EXPECT_FLOAT_EQ(query(ramp.data(), key)[0].gain, std::min(1.0f, float(key - 59) / 4)) << key;
    }
}

TEST(MultisampleZonesTest, RoundRobinTakesTurnsAndAStackedVoiceRepeatsItsNote)
{
    HandBuilt built;
    for (int i = 0; i < 3; ++i) {
        built.add(0, 127, MultisampleZoneNode::ROUND_ROBIN);
    }
    std::vector<int> order;
    for (int note = 0; note < 4; ++note) {
        const std::vector<Played> first = query(built.data(), 60);
        const std::vector<Played> stacked = query(built.data(), 60, 100, 64, 1);
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(stacked.size(), 1u);
        EXPECT_EQ(stacked[0].index, first[0].index);
        order.push_back(first[0].index);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));

    // An insert forgets the plays of the last note: zone 1 never gets its
    // stamp, so the next note plays it again.
    HandBuilt edited;
    edited.add(0, 127, MultisampleZoneNode::ROUND_ROBIN);
    edited.add(0, 127, MultisampleZoneNode::ROUND_ROBIN);
    EXPECT_EQ(query(edited.data(), 60)[0].index, 0);
    EXPECT_EQ(edited.resource->getPendingPlayCount(), 1u);
    edited.add(0, 127, MultisampleZoneNode::ALWAYS_PLAY).bounds[0] = 100;
    EXPECT_EQ(edited.resource->getPendingPlayCount(), 0u);
    EXPECT_EQ(query(edited.data(), 60)[0].index, 0);
}

TEST(MultisampleZonesTest, ASelectCrossfadeBandKeepsOneHalfOfTheCorners)
{
    HandBuilt built;
    MultisampleZoneNode& zone = built.add(0, 127, MultisampleZoneNode::ROUND_ROBIN);
    zone.bounds[10] = 10; // low select fade
    zone.bounds[11] = 10; // high select fade
    EXPECT_EQ(zone.cornerMask(60, 100, 64), 0xFFu);
    EXPECT_EQ(zone.cornerMask(60, 100, 5), 0x0Fu);
    EXPECT_EQ(zone.cornerMask(60, 100, 120), 0xF0u);
    // A key in a key fade band keeps its low-solid corners.
    zone.bounds[6] = 10;
    EXPECT_EQ(zone.cornerMask(5, 100, 64), 0x55u);
}

TEST(MultisampleZonesTest, AZoneWithoutASampleAndADetachedResourcePlayNothing)
{
    HandBuilt built;
    built.add(0, 127).resourceNode = nullptr;
    EXPECT_TRUE(query(built.data(), 60).empty());
    built.add(0, 127);
    EXPECT_EQ(query(built.data(), 60).size(), 1u);
    SamplerResourceData& data = built.data();
    data.incrementRefCount();
    built.resource->onDetach();
    EXPECT_TRUE(query(data, 60).empty());
    built.resource.reset();
    EXPECT_TRUE(query(data, 60).empty());
    data.decrementRefCount();
}

// Eight players' threads query one multisample at once; the lock keeps the
// round robin whole: every note plays exactly one of the three zones.
TEST(MultisampleZonesTest, PlayersOnParallelThreadsQueryOneResourceInTurn)
{
    HandBuilt built;
    for (int i = 0; i < 3; ++i) {
        built.add(0, 127, MultisampleZoneNode::ROUND_ROBIN);
    }
    std::atomic<int> total{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                total += int(query(built.data(), 60).size());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(total.load(), 8 * 2000);
}

// The model's zones through the engine's node manager: the node starts with
// the zones of the model, follows inserts, removes and clears, and every
// node is deleted once: by the node manager, or with the node that held it
// when its object went with its owner's (a zone's sample node, the zones of
// a deleted resource).
TEST(MultisampleZonesTest, TheModelsZoneListReachesTheNodeAndTearsDownOnce)
{
    using base::core::SmartPtr;
    using modrix::core::ModelObject;
    NodeManager manager;
    test::ActiveNodeManager active(manager);
    auto cycle = [&] { test::runEngineCycle(manager); };
    uint32_t id = 1;
    auto zone = [&](int low, int high) {
        SmartPtr<ModelObject> object = test::makeObject(test::schemaClass("multisample_zone"), id);
        auto* z = static_cast<MultisampleZone*>(object.get());
        z->setLowKey(low);
        z->setHighKey(high);
        SmartPtr<ModelObject> sample = test::makeObject(test::schemaClass("single_sample_resource"), id);
        z->setResource(static_cast<SingleSampleResource*>(sample.get()));
        return object;
    };
    SmartPtr<ModelObject> resource = test::makeObject(test::schemaClass("multisample_resource"), id);
    auto* multisample = static_cast<MultisampleResource*>(resource.get());
    multisample->insertIntoZones(static_cast<MultisampleZone*>(zone(60, 72).get()), 0);
    auto* node = multisample->createNode<MultiSampleResourceNode>();
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->getZones().size(), 1u);

    multisample->insertIntoZones(static_cast<MultisampleZone*>(zone(73, 84).get()), 1);
    cycle();
    ASSERT_EQ(node->getZones().size(), 2u);
    EXPECT_EQ(node->getZones().get(1)->bounds[0], 73);
    EXPECT_EQ(query(*node->getResourceData(), 80).size(), 1u);

    multisample->getZonesAt(0)->setHighKey(90);
    cycle();
    EXPECT_EQ(query(*node->getResourceData(), 80).size(), 2u);

    // A sample node's data outlives it; its back pointer shows the node gone.
    std::vector<SingleSampleResourceData*> samples;
    const auto keepSampleOf = [&](std::size_t index) {
        SingleSampleResourceData* data = node->getZones().get(index)->resourceNode->getData();
        data->incrementRefCount();
        samples.push_back(data);
    };
    keepSampleOf(0);
    multisample->removeFromZones(multisample->getZonesAt(0), 0, false);
    cycle();
    ASSERT_EQ(node->getZones().size(), 1u);
    EXPECT_EQ(node->getZones().get(0)->bounds[0], 73);

    multisample->insertIntoZones(static_cast<MultisampleZone*>(zone(10, 20).get()), 0);
    multisample->clearZones();
    cycle();
    EXPECT_EQ(node->getZones().size(), 0u);
    EXPECT_TRUE(query(*node->getResourceData(), 80).empty());

    multisample->insertIntoZones(static_cast<MultisampleZone*>(zone(0, 127).get()), 0);
    cycle();
    keepSampleOf(0);
    resource = nullptr;
    cycle();
    cycle();
    EXPECT_EQ(manager.getPendingDeletionCount(), 0);
    for (SingleSampleResourceData* data : samples) {
        EXPECT_EQ(data->node.load(), nullptr);
        data->decrementRefCount();
    }
}

} // namespace
} // namespace tmo::core
