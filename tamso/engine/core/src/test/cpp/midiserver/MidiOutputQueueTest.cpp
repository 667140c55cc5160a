#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "base/core/SmallObjectPools.h"
#include "base/core/System.h"
#include "midiserver/FakeMidiApi.h"
#include "midiserver/MidiOutputQueue.h"

namespace {

using namespace MidiSystem;
using MidiSystem::test::FakeMidiApi;
using MidiSystem::test::FakeMidiOutput;
using MidiSystem::test::SentMessage;

int64_t now() { return base::core::System::currentTimeNanos(true); }

class MidiOutputQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        api.setPorts({{"Out", false}});
        PortList removed;
        PortList added;
        api.updatePorts(removed, added);
        target = static_cast<FakeMidiOutput*>(api.createOutput(String("Out"), 0, nullptr));
        queue = std::make_unique<MidiOutputQueue>(target);
        queue->open();
        ASSERT_TRUE(queue->isOpen());
    }

    // Waits until `count` messages have gone out (the bound only ends a
    // test that would hang).
    std::vector<SentMessage> waitForSent(size_t count)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<SentMessage> sent = target->taken();
        while (sent.size() < count && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sent = target->taken();
        }
        return sent;
    }

    FakeMidiApi api;
    FakeMidiOutput* target = nullptr;
    std::unique_ptr<MidiOutputQueue> queue;
};

TEST_F(MidiOutputQueueTest, SendsInTimeOrderWithImmediateMessagesFirst)
{
    // Far enough ahead that the immediate ones below are queued before these
    // fall due; checked below, since the order claimed depends on it.
    const int64_t soon = now() + 2'000'000'000;
    queue->sendShortMessage(0x01, now() + 10'000'000'000); // ten seconds ahead
    queue->sendShortMessage(0x02, soon);
    queue->sendShortMessage(0x03, soon); // equal times: arrival order
    queue->sendShortMessage(0x04, 0);    // at once
    queue->sendShortMessage(0x05, now() - 1'000'000); // in the past: at once
    auto* block = static_cast<uint8_t*>(base::core::allocateSmallObject(4));
    block[0] = 0xF0;
    block[1] = 0x7D;
    block[2] = 0xF7;
    queue->sendSysex(block, 3, soon);
    ASSERT_LT(now(), soon - MidiOutputQueue::lookAheadNanos) << "the timed ones fell due before all were queued";

    std::vector<SentMessage> sent = waitForSent(5);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].message, 0x04u);
    EXPECT_EQ(sent[1].message, 0x05u);
    EXPECT_EQ(sent[2].message, 0x02u);
    EXPECT_EQ(sent[3].message, 0x03u);
    EXPECT_EQ(sent[4].bytes, (std::vector<uint8_t>{0xF0, 0x7D, 0xF7}));
    for (const SentMessage& m : sent) {
        // Never earlier than the look-ahead allows.
        EXPECT_GE(m.sentAt, m.time - MidiOutputQueue::lookAheadNanos);
    }
    // The one ten seconds ahead still waits; closing sends it at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(target->taken().size(), 5u);
    queue->close();
    sent = target->taken();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[5].message, 0x01u);
    EXPECT_LT(sent[5].sentAt, sent[5].time);
    EXPECT_FALSE(target->isOpen());
}

TEST_F(MidiOutputQueueTest, MessagesWithinTheLookAheadLeaveWithoutAnotherWait)
{
    for (int i = 0; i < 20; ++i) {
        queue->sendShortMessage(uint32_t(0x10 + i), now() + (i % 2 == 0 ? 50'000 : 200'000));
    }
    std::vector<SentMessage> sent = waitForSent(20);
    ASSERT_EQ(sent.size(), 20u);
    for (const SentMessage& m : sent) {
        EXPECT_GE(m.sentAt, m.time - MidiOutputQueue::lookAheadNanos);
    }
}

TEST_F(MidiOutputQueueTest, AClosedTargetMarksThePortLostAndClosesTheQueue)
{
    SmartPtr<ConnectedMidiPortInfo> port = queue->currentPort();
    ASSERT_TRUE(port);
    target->vanish();
    queue->sendShortMessage(0x90, 0);
    EXPECT_TRUE(port->isLost());
    EXPECT_FALSE(queue->isOpen());
    EXPECT_TRUE(target->taken().empty());
}

} // namespace
