// Serving worker commands in process: what runs, what is refused, and that a
// process command is always answered.

#include <gtest/gtest.h>

#include "HostCoreTestSupport.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"
#include "plugin/PluginAudioSignals.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "pluginhost/WorkerCommands.h"

using namespace plugintest;

namespace {

struct Target : pluginhost::WorkerTarget {
    plugin::PluginAudioContext* findAudioContext(std::int32_t id, pluginhost::AudioCallGuard& guard) override
    {
        plugin::PluginInstance* instance = host->getInstance(id);
        if (instance == nullptr) {
            return nullptr;
        }
        guard.hold(*instance);
        return instance->getAudioContext();
    }
    std::int32_t getAudioContextCount() const override { return 2; }
    std::int32_t getBlockSize() const override { return 64; }
    plugin::PluginHost* host = nullptr;
};

TEST(WorkerCommands, RefusedCommandsRunNothingButProcessIsAlwaysAnswered)
{
    HostFixture f;
    plugin::PluginAudioThreadContextManager::initServer(2);
    struct Release {
        ~Release() { plugin::PluginAudioThreadContextManager::release(); }
    } release;
    plugin::fake::FakePluginInstance* instance = f.create(1);
    Target target;
    target.host = f.host.get();
    float* in = reinterpret_cast<float*>(plugin::PluginAudioThreadContextManager::getBaseAddress() +
                                         plugin::PluginAudioThreadContextManager::CONTEXT_SIZE);
    float* out = reinterpret_cast<float*>(reinterpret_cast<std::uint8_t*>(in) + 524288);
    in[0] = 3.0f;

    struct Case {
        const char* name;
        Bytes command;
        std::size_t answerBytes;
        float output; // what context 1's first output sample holds afterwards
        std::int32_t state;
    } cases[] = {
        {"start on context 1", bytesOf([](auto& o) { o.writeByte(0); o.writeInt32(1); o.writeInt32(1); }), 0, 0.0f,
         plugin::PluginInstance::PROCESSING},
        {"index outside", bytesOf([](auto& o) { o.writeByte(2); o.writeInt32(2); o.writeInt32(1); o.writeInt32(64); o.writeByte(1); o.writeByte(1); }),
         4, 0.0f, plugin::PluginInstance::PROCESSING},
        {"unknown instance", bytesOf([](auto& o) { o.writeByte(2); o.writeInt32(1); o.writeInt32(7); o.writeInt32(64); o.writeByte(1); o.writeByte(1); }),
         4, 0.0f, plugin::PluginInstance::PROCESSING},
        {"frames above the block", bytesOf([](auto& o) { o.writeByte(2); o.writeInt32(1); o.writeInt32(1); o.writeInt32(65); o.writeByte(1); o.writeByte(1); }),
         4, 0.0f, plugin::PluginInstance::PROCESSING},
        {"unknown command", hex("07"), 0, 0.0f, plugin::PluginInstance::PROCESSING},
        {"process", bytesOf([](auto& o) { o.writeByte(2); o.writeInt32(1); o.writeInt32(1); o.writeInt32(64); o.writeByte(1); o.writeByte(0); }),
         4, 6.0f, plugin::PluginInstance::PROCESSING},
        {"stop", bytesOf([](auto& o) { o.writeByte(1); o.writeInt32(1); o.writeInt32(1); }), 0, 6.0f,
         plugin::PluginInstance::ACTIVE},
    };
    for (const Case& c : cases) {
        Bytes answer;
        base::core::SmartPtr<base::core::VectorOutputStream> o(
            new base::core::VectorOutputStream(&answer, nullptr, base::core::LittleEndian));
        EXPECT_EQ(pluginhost::serveWorkerCommand(*inputOf(c.command), *o, target),
                  pluginhost::WorkerCommandResult::served) << c.name;
        EXPECT_EQ(answer.size(), c.answerBytes) << c.name;
        if (c.answerBytes == 4) {
            EXPECT_EQ(answer, hex("00 00 00 00")) << c.name;
        }
        EXPECT_EQ(out[0], c.output) << c.name;
        EXPECT_EQ(instance->getProcessingState(), c.state) << c.name;
    }
    // Every answer to a command naming a shared context is counted there once
    // (unknown instance, frames above the block, process); the one outside is not.
    EXPECT_EQ(plugin::PluginAudioThreadContextManager::getSignals(1)->answers.load(), 3u);
    EXPECT_EQ(plugin::PluginAudioThreadContextManager::getSignals(0)->answers.load(), 0u);
    Bytes none;
    base::core::SmartPtr<base::core::VectorOutputStream> sink(
        new base::core::VectorOutputStream(&none, nullptr, base::core::LittleEndian));
    EXPECT_EQ(pluginhost::serveWorkerCommand(*inputOf(hex("03")), *sink, target), pluginhost::WorkerCommandResult::end);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(failureOf([&] {
                  Bytes answer;
                  base::core::SmartPtr<base::core::VectorOutputStream> o(
                      new base::core::VectorOutputStream(&answer, nullptr, base::core::LittleEndian));
                  pluginhost::serveWorkerCommand(
                      *inputOf(hex("02 00 00 00 00 01 00 00 00 40 00 00 00 02 01")), *o, target);
              }),
              "Unexpected value for bool");
}

// A plug-in that throws on the audio thread gets an error answer, and the
// worker serves the next command (the throw ended the thread before, and the
// engine's audio thread waited for an answer until the host was killed).
TEST(WorkerCommands, APlugInThatThrowsIsAnsweredWithAnErrorAndServingGoesOn)
{
    HostFixture f;
    plugin::PluginAudioThreadContextManager::initServer(2);
    struct Release {
        ~Release() { plugin::PluginAudioThreadContextManager::release(); }
    } release;
    f.create(1, "throw-on-process");
    f.create(2);
    Target target;
    target.host = f.host.get();
    auto process = [](std::int32_t instance) {
        return bytesOf([instance](auto& o) {
            o.writeByte(2);
            o.writeInt32(1);
            o.writeInt32(instance);
            o.writeInt32(64);
            o.writeByte(1);
            o.writeByte(1);
        });
    };
    for (const auto& [instance, expected] : {std::pair{1, hex("FF FF FF FF")}, std::pair{2, hex("00 00 00 00")},
                                            std::pair{1, hex("FF FF FF FF")}}) {
        Bytes answer;
        base::core::SmartPtr<base::core::VectorOutputStream> o(
            new base::core::VectorOutputStream(&answer, nullptr, base::core::LittleEndian));
        EXPECT_EQ(pluginhost::serveWorkerCommand(*inputOf(process(instance)), *o, target),
                  pluginhost::WorkerCommandResult::served);
        EXPECT_EQ(answer, expected) << "instance " << instance;
    }
}

// An engine thread that sees the answer sends its next command at once, and
// counts it before its bytes leave: a count read after the answer may hold
// that next command already. The count a command reports is the one it found
// before it was answered, so the host's spin waits for the next command, not
// for the one after it (which made it sleep in the read every block).
TEST(WorkerCommands, TheCountReportedIsTheOneTheCommandFoundBeforeItsAnswer)
{
    HostFixture f;
    plugin::PluginAudioThreadContextManager::initServer(2);
    struct Release {
        ~Release() { plugin::PluginAudioThreadContextManager::release(); }
    } release;
    f.create(1);
    Target target;
    target.host = f.host.get();
    plugin::PluginAudioSignals* signals = plugin::PluginAudioThreadContextManager::getSignals(1);
    signals->commands.store(7);
    signals->commandSent.store(123456789);

    // The engine's next command, counted as the answer leaves.
    struct EagerEngine : base::core::VectorOutputStream {
        EagerEngine(Bytes* bytes, plugin::PluginAudioSignals* signals)
            : VectorOutputStream(bytes, nullptr, base::core::LittleEndian), signals(signals)
        {
        }
        void flush() override
        {
            VectorOutputStream::flush();
            signals->commandSent.store(223456789);
            signals->commands.fetch_add(1);
        }
        plugin::PluginAudioSignals* signals;
    };
    Bytes answer;
    base::core::SmartPtr<EagerEngine> o(new EagerEngine(&answer, signals));
    std::int32_t index = -1;
    pluginhost::CountedCommand counted;
    EXPECT_EQ(pluginhost::serveWorkerCommand(*inputOf(bytesOf([](auto& s) {
                  s.writeByte(2); s.writeInt32(1); s.writeInt32(1); s.writeInt32(64); s.writeByte(1); s.writeByte(1);
              })), *o, target, &index, &counted),
              pluginhost::WorkerCommandResult::served);
    EXPECT_EQ(answer, hex("00 00 00 00"));
    EXPECT_EQ(signals->commands.load(), 8u);
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(counted.known);
    EXPECT_EQ(counted.commands, 7u);
    EXPECT_EQ(counted.sent, 123456789);

    // A command outside the shared contexts reports nothing.
    Bytes none;
    base::core::SmartPtr<base::core::VectorOutputStream> sink(
        new base::core::VectorOutputStream(&none, nullptr, base::core::LittleEndian));
    pluginhost::serveWorkerCommand(*inputOf(bytesOf([](auto& s) {
        s.writeByte(0); s.writeInt32(5); s.writeInt32(1);
    })), *sink, target, &index, &counted);
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(counted.known);
}

} // namespace
