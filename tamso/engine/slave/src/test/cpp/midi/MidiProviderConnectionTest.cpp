// The MIDI provider over loopback TCP against the stand-in server: the test
// plays the user interface's controller support and releases the provider's
// wakes itself, as the engine does after each chunk.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "base/core/Socket.h"
#include "engine/core/Engine.h"
#include "midiserver/FakeMidiApi.h"
#include "midiserver/MidiOutputQueue.h"
#include "ControlSurfaceService.h"
#include "midiserver/MidiProvider.h"
#include "midiserver/MidiWire.h"
#include "modrix/testserver/TestServer.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using MidiSystem::test::FakeMidiApi;
using MidiSystem::test::FakeMidiInput;
using MidiSystem::test::FakeMidiOutput;
using MidiSystem::test::MidiWireMessage;
using MidiSystem::test::MidiWireWriter;
using modrix::testserver::TestServer;
using modrix::testserver::TestServerConnection;

class MidiProviderConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MidiSystem::setSystemMidiApiForTest(&fake);
        SmartPtr<base::core::Socket> socket;
        ui = MidiSystem::test::acceptControlSurfaceService(server, socket);
        provider = new MidiProvider(socket.get());
        provider->start();
    }

    void TearDown() override
    {
        provider->shutdown();
        provider = nullptr;
        resetMidiStateForTest();
        MidiSystem::setSystemMidiApiForTest(nullptr);
    }

    void send(const MidiWireWriter& writer) { ui->sendBytes(writer.bytes); }

    // One engine chunk's worth of MIDI work: the sender, then the client.
    static void wake()
    {
        engine::midiOutputSemaphore().release();
        engine::midiInputSemaphore().release();
    }

    // Wakes the provider until a message of `type` arrives (others are
    // dropped); fails the test after 10 s.
    MidiWireMessage await(int32_t type)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            wake();
            while (ui->waitRawReadable(20)) {
                MidiWireMessage m =
                    MidiSystem::test::readMidiWireMessage([&](size_t n) { return ui->readRawBytes(n); });
                if (m.type == type) {
                    return m;
                }
            }
        }
        ADD_FAILURE() << "no message of type " << type;
        return {};
    }

    // Wakes until `condition` holds (at most 10 s).
    template <class F>
    bool wakeUntil(F condition)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    FakeMidiApi fake;
    TestServer server;
    std::unique_ptr<TestServerConnection> ui;
    SmartPtr<MidiProvider> provider;
};

TEST_F(MidiProviderConnectionTest, VirtualPortsAreListedAndRemoved)
{
    send(MidiWireWriter().virtualPorts(true, {"Virtual In"}, {"Virtual Out A", "Virtual Out B"}));
    MidiWireMessage added = await(3);
    ASSERT_EQ(added.ports.size(), 3u);
    EXPECT_TRUE(added.ports[0].input);
    EXPECT_EQ(added.ports[0].name, "Virtual In");
    EXPECT_FALSE(added.ports[2].input);
    EXPECT_EQ(added.ports[2].name, "Virtual Out B");

    send(MidiWireWriter().virtualPorts(false, {}, {"Virtual Out A"}));
    MidiWireMessage removed = await(4);
    ASSERT_EQ(removed.ports.size(), 1u);
    EXPECT_EQ(removed.ports[0].name, "Virtual Out A");
}

TEST_F(MidiProviderConnectionTest, ExpressionTestsAnswerWithTheirResult)
{
    const std::vector<uint8_t> statusIsB0{0x03, 0, 0, 0, 0x17, 0, 0, 0, 0x15, 0, 0, 0, 0xB0, 0, 0, 0};
    send(MidiWireWriter().testExpression(0xB0, 0, 0, statusIsB0));
    EXPECT_EQ(await(7).word, 1u);
    send(MidiWireWriter().testExpression(0xB1, 0, 0, statusIsB0));
    EXPECT_EQ(await(7).word, 0u);
}

TEST_F(MidiProviderConnectionTest, InjectedMessagesOfAnOpenInputReachTheUserInterface)
{
    send(MidiWireWriter().virtualPorts(true, {"Pad"}, {}));
    await(3);
    send(MidiWireWriter().openInput(9, "Pad").inject(9, 0x90, 60, 100));
    MidiWireMessage received = await(1);
    EXPECT_EQ(received.port, 9);
    EXPECT_EQ(received.one, 1);
    EXPECT_EQ(received.word, 0x90u | 60 << 8 | 100 << 16);
}

TEST_F(MidiProviderConnectionTest, DevicesOpenForTheSenderAndOutputsCarryMessagesAfterTheirOpen)
{
    fake.setPorts({{"HW In", true}, {"HW Out", false}});
    MidiWireMessage listed = await(3);
    ASSERT_EQ(listed.ports.size(), 2u);

    send(MidiWireWriter().openOutput(2, "HW Out").openOutput(2, "HW Out").sendShort(2, 0x80 | 61 << 8));
    ASSERT_TRUE(wakeUntil([] { return midiOutput(2) && midiOutput(2)->isOpen(); }));
    auto& queue = static_cast<MidiSystem::MidiOutputQueue&>(*midiOutput(2));
    auto& target = static_cast<FakeMidiOutput&>(queue.getTarget());
    ASSERT_TRUE(wakeUntil([&] { return target.taken().size() == 1; }));
    EXPECT_EQ(target.taken()[0].message, 0x80u | 61 << 8);

    // The first close leaves it open; the second closes it.
    send(MidiWireWriter().closeOutput(2).sendShort(2, 0x90 | 62 << 8 | 1 << 16));
    ASSERT_TRUE(wakeUntil([&] { return target.taken().size() == 2; }));
    EXPECT_TRUE(queue.isOpen());
    send(MidiWireWriter().closeOutput(2));
    EXPECT_TRUE(wakeUntil([&] { return !queue.isOpen(); }));
}

// An output whose device answers its open late holds up only its own work:
// another port's message leaves meanwhile, and what was sent to the opening
// port right after its open goes out, in order, once it is open.
TEST_F(MidiProviderConnectionTest, AnOpenWaitingOnItsDeviceHoldsOnlyItsOwnPortsMessages)
{
    fake.setPorts({{"HW Out", false}, {"Slow Out", false}});
    await(3);
    send(MidiWireWriter().openOutput(2, "HW Out"));
    ASSERT_TRUE(wakeUntil([] { return midiOutput(2) && midiOutput(2)->isOpen(); }));
    auto& fast = static_cast<FakeMidiOutput&>(static_cast<MidiSystem::MidiOutputQueue&>(*midiOutput(2)).getTarget());

    fake.holdOutputOpens();
    struct Release {
        FakeMidiApi& api;
        ~Release() { api.releaseOutputOpens(); }
    } release{fake};
    send(MidiWireWriter()
             .openOutput(4, "Slow Out")
             .sendShort(4, 0x90 | 60 << 8 | 100 << 16)
             .sendShort(2, 0x90 | 61 << 8 | 100 << 16)
             .sendShort(4, 0x80 | 60 << 8));
    ASSERT_TRUE(wakeUntil([&] { return fast.taken().size() == 1; }));
    EXPECT_EQ(fast.taken()[0].message, 0x90u | 61 << 8 | 100 << 16);
    // The port exists once its open was read, but the opener may not have
    // reached the device yet: the other port's message does not wait for it.
    EXPECT_TRUE(wakeUntil([&] { return fake.waitingOutputOpens() == 1; }));
    ASSERT_NE(midiOutput(4), nullptr);
    EXPECT_FALSE(midiOutput(4)->isOpen());

    fake.releaseOutputOpens();
    auto& slow = static_cast<FakeMidiOutput&>(static_cast<MidiSystem::MidiOutputQueue&>(*midiOutput(4)).getTarget());
    ASSERT_TRUE(wakeUntil([&] { return slow.taken().size() == 2; }));
    EXPECT_EQ(slow.taken()[0].message, 0x90u | 60 << 8 | 100 << 16);
    EXPECT_EQ(slow.taken()[1].message, 0x80u | 60 << 8);
    EXPECT_EQ(fast.taken().size(), 1u);
}

// A project names its ports before the provider has listed any: they open
// when the listing brings them, unless they were closed meanwhile.
TEST_F(MidiProviderConnectionTest, PortsOpenedBeforeTheirListingOpenWhenListed)
{
    fake.setPorts({});
    openMidiOutputPort(String("HW Out"), 5);
    openMidiInputPort(String("HW In"), 3);
    openMidiInputPort(String("HW Gone"), 1);
    closeMidiInputPort(1);
    const MidiWireMessage error = await(5);
    EXPECT_EQ(error.portName, "HW In");
    EXPECT_EQ(error.message, "No longer present");
    ASSERT_NE(midiOutput(5), nullptr);
    EXPECT_FALSE(midiOutput(5)->isOpen());

    fake.setPorts({{"HW In", true}, {"HW Out", false}, {"HW Gone", true}});
    EXPECT_TRUE(wakeUntil([] { return midiInput(3)->isOpen() && midiOutput(5)->isOpen(); }));
    EXPECT_FALSE(midiInput(1)->isOpen()); // considered before the two above
    closeMidiInputPort(3);
    closeMidiOutputPort(5);
}

TEST_F(MidiProviderConnectionTest, AClosedConnectionClosesEveryOpenInputOnce)
{
    fake.setPorts({{"HW In", true}});
    await(3);
    send(MidiWireWriter().openInput(0, "HW In"));
    ASSERT_TRUE(wakeUntil([] { return midiInput(0) && midiInput(0)->isOpen(); }));
    auto& input = static_cast<FakeMidiInput&>(*midiInput(0));
    ui->close();
    ASSERT_TRUE(wakeUntil([&] { return !input.isOpen(); }));
    provider->shutdown();
    EXPECT_EQ(input.opens, 1);
    EXPECT_EQ(input.closes, 1);
}

} // namespace
