// The project's engine: its block-size table, the model-update flag it raises
// per chunk, and what `init` leaves behind.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "document/ProjectFixture.h"
#include "tmo/timestretch/ElastiqueTimeStretchEngine.h"
#include "tmo/master/TransportNode.h"

namespace tmo::core {
namespace {

// A block size within the range is used as it is, so 48 and 1000 stay whole. A larger one is
// divided: 4096 gives 1024, but 16384 gives 0 instead of a sixteenth.
TEST(TamsoEngine, PluginBlockIsTheFirstWholeChunkOf32To1024Frames)
{
    const struct {
        uint32_t block;
        uint32_t expected;
    } rows[] = {{2048, 1024}, {4096, 1024}, {48, 48}, {1000, 1000}, {17, 0}, {16384, 0}};
    for (const auto& row : rows) {
        EXPECT_EQ(TamsoEngine::pluginBlockSizeFor(row.block), row.expected) << row.block;
    }
    // Both periods last just under 15 ms: 719 / 48000 and 661 / 44100 seconds.
    EXPECT_EQ(TamsoEngine::modelUpdatePeriodFrames(48000), 719);
    EXPECT_EQ(TamsoEngine::modelUpdatePeriodFrames(44100), 661);
}

// Runs the chunks and returns the engine's own count for the flagged ones, so a second call on one
// project goes on numbering where the first stopped.
std::vector<uint64_t> flaggedChunks(test::Project& project, int chunks)
{
    std::vector<uint64_t> flagged;
    for (int i = 0; i < chunks; ++i) {
        project.chunk();
        if (project.engine->_context->uiUpdateDue) {
            flagged.push_back(project.engine->_context->chunkCount);
        }
    }
    return flagged;
}

TEST(TamsoEngine, RaisesTheModelUpdateFlagEvery719FramesAt48kHz)
{
    test::Project project(64);
    // The flag comes in the first chunk starting at or past a multiple of 719 frames. Chunk 13
    // starts at frame 768, chunk 24 at 1472 (past 1438). The overshoot is carried over, hence gaps
    // of 12 and 11 chunks.
    EXPECT_EQ(flaggedChunks(project, 60), (std::vector<uint64_t>{1, 13, 24, 35, 46, 58}));
}

TEST(TamsoEngine, NeverRaisesTheModelUpdateFlagOfflineButKeepsCounting)
{
    test::Project project(64);
    project.engine->pauseRealtimeProcessing(false);
    // Online, chunks 1, 13 and 24 would have been flagged here.
    EXPECT_TRUE(flaggedChunks(project, 30).empty());
    project.engine->resumeRealtimeProcessing(false);
    // The countdown went on meanwhile: the period holds where it was.
    EXPECT_EQ(flaggedChunks(project, 16), (std::vector<uint64_t>{35, 46}));
}

TEST(TamsoEngine, InitBuildsTheRootAndAttachesToTheDevice)
{
    test::Project project(256);
    TamsoDocumentNode* root = project.engine->getRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(project.document->getNode(), root);
    EXPECT_TRUE(root->active);
    EXPECT_TRUE(project.engine->running);
    EXPECT_EQ(project.device->_engine, project.engine.get());
    EXPECT_EQ(project.device->attached, 1);
    EXPECT_EQ(project.engine->getPluginBlockSize(), 256u);
    // The transport is still: one rendered block already passes beat -1.
    EXPECT_EQ(project.engine->getTransportPosition(), 0);
    EXPECT_FALSE(root->processFunc.isEmpty());
}

TEST(TamsoEngine, TheRootMakesTheTimeStretchPoolsFromTheCountsStoredBefore)
{
    {
        // The callback stores the counts while no cache exists yet.
        test::Project project(64, 8, [](TamsoDocument& document) {
            document.setElastiqueProTrackCount(4);
            document.setElastiqueEcoTrackCount(-3);
            document.setElastiqueTrackCount(1);
            EXPECT_EQ(document.getElastiqueInstanceCache(), nullptr);
        });
        ElastiqueInstanceCache* cache = project.document->getElastiqueInstanceCache();
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(PooledElastiqueInstanceCache::registered(), cache);
        // Three pairs per track: 4 tracks give 12. The negative count gives an empty pool.
        EXPECT_EQ(cache->getPool(0).getPairCount(), 12);
        EXPECT_EQ(cache->getPool(2).getPairCount(), 0);
        EXPECT_EQ(cache->getPool(1).getPairCount(), 3);
        // With the cache present, the setter resizes the pool at once.
        project.document->setElastiqueProTrackCount(2);
        EXPECT_EQ(cache->getPool(0).getPairCount(), 6);
    }
    // Destroying the project also withdraws the registered cache.
    EXPECT_EQ(PooledElastiqueInstanceCache::registered(), nullptr);
}

} // namespace
} // namespace tmo::core
