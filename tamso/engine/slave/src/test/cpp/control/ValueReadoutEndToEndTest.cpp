// End to end: the real engine program in render mode against the stand-in
// session. The stand-in watches the cue level's value through a record in
// its shared-memory chunk and sets the value: the shown value arrives at
// byte 0, the relative-lanes flag (0) at byte 5. With the record taken away
// (id -1), or pointed at a record too small for the readout, new values
// leave the chunk as it was.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RenderSession.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/TestServerConnection.h"
#include "tmo/control/DecimalValueType.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/control/ValueAtom.h"
#include "tmo/core/VolumeValueAtom.h"
#include "startup/EngineProgramPath.h"

namespace tmo::core {
namespace {

using ::tmo::test::engineProgram;

constexpr int32_t DECIMAL_VALUE = 712;     // "value" of "decimal_value_atom"
constexpr int32_t SHARED_MEMORY_ID = 3595; // "shared_memory_id" of "engine_shared_memory_helper"
constexpr uint32_t READOUT = 512;          // header offset of the value's 8-byte record
constexpr uint32_t SMALL = 1024;           // header offset of a 4-byte record
constexpr uint32_t STATUS_END = 8 + 64;    // the status record the engine writes all along

void setHeader(uint8_t* at, uint64_t size)
{
    std::memcpy(at, &size, sizeof size);
}

// The chunk past the status record, as the stand-in sees it now.
std::vector<uint8_t> outsideStatus(const uint8_t* chunk)
{
    return std::vector<uint8_t>(chunk + STATUS_END, chunk + tmo::test::RENDER_SESSION_CHUNK_SIZE);
}

struct Seen {
    bool first = false;
    bool second = false;
    bool unchangedWithoutRecord = false;
    bool unchangedWithSmallRecord = false;
};

// Waits for the record to show `expected` (the bound only ends a session whose
// engine never shows it; a loaded machine's engine program takes its time).
bool waitForShown(const uint8_t* chunk, float expected)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
        float shown;
        std::memcpy(&shown, chunk + READOUT + 8, sizeof shown);
        if (shown == expected && chunk[READOUT + 8 + 5] == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(ValueReadoutEndToEnd, TheCueLevelShowsItsValueInItsRecordAndNothingElse)
{
    int32_t atomId = 0;
    int32_t helperId = 0;
    Seen seen;
    tmo::test::RenderSessionScript script;
    script.prepare = [&](modrix::core::ModelObject& document, uint8_t* chunk) {
        ValueAtom* level = static_cast<TamsoDocument&>(document).getCueLevel();
        atomId = int32_t(level->getObjectId());
        // Smoothed, the record shows a new value at once, then the smoothed
        // output's from the next block on until it reaches the value again:
        // shown once is not settled, and the record's later writes would be
        // taken for writes after it was taken away.
        if (auto* type = dynamic_cast<DecimalValueType*>(level->getValueType())) {
            type->setMin(0.0);
            type->setMax(1.0);
            type->setParameterSmoothing(false);
        }
        EngineSharedMemoryHelper* helper = level->getEngineSharedMemoryHelper();
        ASSERT_NE(helper, nullptr);
        helperId = int32_t(helper->getObjectId());
        helper->setShouldBeUpdatedByEngine(true);
        helper->setSharedMemoryId(int32_t(READOUT));
        setHeader(chunk + READOUT, 8);
        std::memset(chunk + READOUT + 8, 0xAB, 8);
        setHeader(chunk + SMALL, 4);
        std::memset(chunk + SMALL + 8, 0xCD, 8);
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t* chunk) {
        using modrix::protocol::DoubleValueChangeRequest;
        using modrix::protocol::Int32ValueChangeRequest;
        connection.send(DoubleValueChangeRequest::create(atomId, DECIMAL_VALUE, 0.25).get());
        seen.first = waitForShown(chunk, 0.25f);
        connection.send(DoubleValueChangeRequest::create(atomId, DECIMAL_VALUE, 0.75).get());
        seen.second = waitForShown(chunk, 0.75f);

        const std::vector<uint8_t> before = outsideStatus(chunk);
        connection.send(Int32ValueChangeRequest::create(helperId, SHARED_MEMORY_ID, -1).get());
        connection.send(DoubleValueChangeRequest::create(atomId, DECIMAL_VALUE, 0.5).get());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        seen.unchangedWithoutRecord = outsideStatus(chunk) == before;

        connection.send(Int32ValueChangeRequest::create(helperId, SHARED_MEMORY_ID, int32_t(SMALL)).get());
        connection.send(DoubleValueChangeRequest::create(atomId, DECIMAL_VALUE, 0.125).get());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        seen.unchangedWithSmallRecord = outsideStatus(chunk) == before;
    };

    auto [result, log] = tmo::test::runLoggedRenderSession(engineProgram(), script);

    ASSERT_TRUE(result.connected) << log;
    EXPECT_TRUE(seen.first) << log;
    EXPECT_TRUE(seen.second) << log;
    EXPECT_TRUE(seen.unchangedWithoutRecord) << log;
    EXPECT_TRUE(seen.unchangedWithSmallRecord) << log;
    EXPECT_EQ(result.exitStatus, 0) << log;
}

} // namespace
} // namespace tmo::core
