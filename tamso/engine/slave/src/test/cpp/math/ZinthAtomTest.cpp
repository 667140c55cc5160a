// The DSP-language atom on the model side, in a tree a real protocol client
// serves, with a scripted compiler: when it compiles, what a compile counts,
// what reaches the node, and what the same IR does the second time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "DeviceBounce.h"
#include "RenderQueueSession.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/testserver/ClientFixture.h"
#include "support/TempDir.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/math/ZinthAtom.h"
#include "tmo/math/ZinthCompiler.h"
#include "tmo/startup/EngineProcess.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "zinth/ComponentInterface.h"
#include "zinth_cache/ZinthCacheModule.h"
#include "zinth_cache/ZinthCompilerCacheEntry.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using modrix::testserver::test::onManagerThread;

void construct(void*, void*) {}
int32_t silent(void*, const void* const*, uint64_t, void* const*, uint64_t*, zinth::EventPortRecord*,
               zinth::EventPortRecord*)
{
    return 2;
}

// Compiles by script: the first search of an IR queues a task that
// becomes ready (or fails) when waited for; later searches find the result.
class ScriptedCompiler final : public ZinthCompiler {
public:
    class Task final : public ZinthCompileTask {
    public:
        Task(ScriptedCompiler& owner, std::string ir) : owner(owner), ir(std::move(ir)) {}
        int32_t getState() const override { return state; }
        void waitUntilFinished() override
        {
            owner.countsWhileWaiting.push_back(ZinthAtom::compileCounter().load());
            state = owner.failing ? FAILED : READY;
            if (state == READY) {
                owner.results[ir] = owner.prototype();
            } else {
                owner.results[ir] = nullptr;
            }
        }
        zinth::ComponentInterface* getInterface() const override
        {
            auto found = owner.results.find(ir);
            return found != owner.results.end() ? found->second.get() : nullptr;
        }
        std::string getMessage() const override { return "no such function"; }
        std::string getEntryName() const override { return "scripted"; }

    private:
        ScriptedCompiler& owner;
        std::string ir;
        int32_t state = QUEUED;
    };

    SearchResult search(zinth_cache::ZinthCompilerCacheEntry* entry) override
    {
        const std::string ir = entry->getLlvmIr().toStdString();
        auto found = results.find(ir);
        if (found != results.end()) {
            return {found->second, nullptr};
        }
        ++compiles;
        SmartPtr<ZinthCompileTask> task(new Task(*this, ir));
        if (endsAtOnce) {
            task->waitUntilFinished();
        }
        return {nullptr, task};
    }

    SmartPtr<zinth::ComponentInterface> prototype()
    {
        SmartPtr<zinth::ComponentInterface::Descriptor> d(new zinth::ComponentInterface::Descriptor());
        d->sampleRate = compiledRate;
        d->blockSize = compiledBlock;
        d->constructor = &construct;
        d->process = &silent;
        SmartPtr<zinth::ComponentInterface> made(new zinth::ComponentInterface());
        made->setDescriptor(d.get());
        return made;
    }

    std::map<std::string, SmartPtr<zinth::ComponentInterface>> results;
    std::vector<int32_t> countsWhileWaiting;
    int compiles = 0;
    bool failing = false;
    // The settings the components are compiled for (the engine runs 48000 / 256).
    int32_t compiledRate = 48000;
    int32_t compiledBlock = 256;
    // The task has ended before the search returns, as a quick compile does
    // while the searching thread is held up.
    bool endsAtOnce = false;
};

void writeEntry(const std::string& path, const char* ir)
{
    auto* cache = zinth_cache::ZinthCacheModule::instance;
    uint32_t nextId = 1;
    SmartPtr<ModelObject> entry = test::makeWithRequiredTargets(cache->zinthCompilerCacheEntryClass.get(), nextId);
    auto* typed = static_cast<zinth_cache::ZinthCompilerCacheEntry*>(entry.get());
    typed->setLlvmIr(String(ir));
    typed->setSampleRate(48000);
    typed->setBlockSize(256);
    test::writeObjectFile(path, entry.get());
}

// Two atoms in device contents that a client serves; the first two entries
// hold the same IR.
struct Served {
    Served()
    {
        test::engineModel();
        core::engineModel.store(&test::engineModel());
        setZinthCompiler(&compiler);
        writeEntry(directory.file("a"), "define void @a() { ret void }");
        writeEntry(directory.file("b"), "define void @a() { ret void }");
        writeEntry(directory.file("c"), "define void @c() { ret void }");
        uint32_t nextId = 1;
        root = test::makeWithRequiredTargets(core::TamsoCoreModule::instance->deviceContentsClass.get(), nextId);
        for (const char* name : {"a", "b"}) {
            SmartPtr<ModelObject> atom =
                test::makeWithRequiredTargets(TamsoCommonAtomsModule::instance->zinthAtomClass.get(), nextId);
            test::member<modrix::core::StringAttributeDefinition>(atom.get(), "compiler_cache_entry_path")
                ->storeValue(atom.get(), String(directory.file(name).c_str()));
            test::storeRelationship(root.get(), "child_components", atom.get());
            ids.push_back(atom->getObjectId());
        }
        session.acceptLogin(modrix::testserver::LoginAnswer(), root.get());
        onManagerThread(*session.client, [&] {
            for (uint32_t id : ids) {
                atoms.push_back(dynamic_cast<ZinthAtom*>(session.client->getObjectById(id)));
            }
        });
    }
    ~Served()
    {
        onManagerThread(*session.client, [&] {
            for (ZinthAtom* atom : atoms) {
                delete atom->takeNode();
            }
        });
        setZinthCompiler(nullptr);
    }
    // Runs `calls` in one event of the client's object manager with a node manager current.
    void event(const std::function<void()>& calls)
    {
        onManagerThread(*session.client, calls);
    }
    // The interfaces the nodes were sent (message 2), in order: "instance" or "none".
    std::vector<std::string> sent()
    {
        std::vector<std::string> lines;
        for (const test::NodeRecord& record : manager.messages()) {
            if (record.kindOrMessageId == ZinthAtom::INTERFACE_MESSAGE) {
                lines.push_back(record.arguments.at(0).pointer != nullptr ? "instance" : "none");
            }
        }
        manager.records.clear();
        return lines;
    }

    engine::test::TestEngine engine{48000, 256};
    base::core::test::TempDir directory;
    ScriptedCompiler compiler;
    SmartPtr<ModelObject> root;
    std::vector<uint32_t> ids;
    modrix::testserver::test::Session session{modrix::client::ResponseFlowControl::none,
                                              modrix::testserver::AddressFamily::ipv4, &test::engineModel()};
    std::vector<ZinthAtom*> atoms;
    test::RecordingNodeManager manager;
    // Current for the whole of each action, its end-of-action work included.
    test::ActiveNodeManager active{manager};
};

using Lines = std::vector<std::string>;

TEST(ZinthAtomTest, ACompileIsCountedWhileItIsQueuedAndTheSameIrCompilesOnce)
{
    Served s;
    ZinthAtom* a = s.atoms.at(0);
    ZinthAtom* b = s.atoms.at(1);
    s.event([&] {
        a->createNode<core::EngineObjectNode>();
        b->createNode<core::EngineObjectNode>();
    });
    EXPECT_EQ(s.compiler.compiles, 0) << "not ready: nothing compiles";
    EXPECT_EQ(s.sent(), Lines{});

    s.event([&] { a->setReadyForEngine(true); });
    EXPECT_EQ(s.compiler.compiles, 1);
    // Counted while the trigger waits and while the end of the action
    // handles the result again.
    EXPECT_EQ(s.compiler.countsWhileWaiting, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(ZinthAtom::compileCounter().load(), 0);
    // Cleared first, then the instance, and a fresh one when the action ends.
    EXPECT_EQ(s.sent(), (Lines{"none", "instance", "instance"}));
    EXPECT_TRUE(a->getIsEngineReady());

    // The same IR: found at once, nothing counted.
    s.event([&] { b->setReadyForEngine(true); });
    EXPECT_EQ(s.compiler.compiles, 1);
    EXPECT_EQ(s.compiler.countsWhileWaiting.size(), 2u);
    EXPECT_EQ(s.sent(), (Lines{"none", "instance"}));
    EXPECT_TRUE(b->getIsEngineReady());

    // Not ready any more: the node keeps what it has.
    s.event([&] { a->setReadyForEngine(false); });
    EXPECT_EQ(s.sent(), Lines{});
    EXPECT_TRUE(a->getIsEngineReady());
    // A port configuration sent while not ready clears it, compiling nothing.
    s.event([&] { a->sendPortConfigurationToNode(); });
    EXPECT_EQ(s.sent(), Lines{"none"});
    EXPECT_FALSE(a->getIsEngineReady());
    EXPECT_EQ(s.compiler.compiles, 1);
}

TEST(ZinthAtomTest, AFailedCompileLeavesTheNodeWithoutAnInstanceAndStaysFailed)
{
    Served s;
    s.compiler.failing = true;
    ZinthAtom* a = s.atoms.at(0);
    ZinthAtom* b = s.atoms.at(1);
    s.event([&] {
        a->createNode<core::EngineObjectNode>();
        b->createNode<core::EngineObjectNode>();
        a->setReadyForEngine(true);
    });
    EXPECT_EQ(s.compiler.compiles, 1);
    EXPECT_EQ(s.sent(), Lines{"none"});
    EXPECT_FALSE(a->getIsEngineReady());
    EXPECT_EQ(ZinthAtom::compileCounter().load(), 0);
    s.event([&] { b->setReadyForEngine(true); });
    EXPECT_EQ(s.compiler.compiles, 1) << "the failure is remembered";
    EXPECT_EQ(s.sent(), Lines{"none"});
}

TEST(ZinthAtomTest, ACompileThatEndsBeforeTheSearchReturnsIsStillReported)
{
    for (const bool failing : {true, false}) {
        SCOPED_TRACE(failing ? "failed" : "ready");
        Served s;
        s.compiler.failing = failing;
        s.compiler.endsAtOnce = true;
        ZinthAtom* a = s.atoms.at(0);
        s.event([&] {
            a->createNode<core::EngineObjectNode>();
            a->setReadyForEngine(true);
        });
        EXPECT_EQ(s.compiler.compiles, 1);
        EXPECT_EQ(ZinthAtom::compileCounter().load(), 0);
        const std::map<int32_t, std::string> names{{int32_t(s.ids.at(0)), "Z"}};
        const std::string finished = "Z 10396";
        std::vector<std::string> lines;
        const auto heard = [&] {
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.rfind(finished, 0) == 0; });
        };
        // The bound only ends a test that would hang.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!heard() && std::chrono::steady_clock::now() < limit) {
            if (SmartPtr<ModelObject> received = s.session.connection->receive(100)) {
                test::appendReportLines(received.get(), names, lines);
            }
        }
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& l) { return l.rfind(finished, 0) == 0; });
        ASSERT_NE(line, lines.end()) << "no report of the compile";
        EXPECT_EQ(*line, finished + (failing ? " false \"no such function\"" : " true \"\""));
    }
}

TEST(ZinthAtomTest, AnUnreadableEntryIsReportedAndCompilesNothing)
{
    Served s;
    ZinthAtom* a = s.atoms.at(0);
    s.event([&] {
        a->createNode<core::EngineObjectNode>();
        a->setCompilerCacheEntryPath(String(s.directory.file("missing").c_str()));
        a->setReadyForEngine(true);
    });
    EXPECT_EQ(s.compiler.compiles, 0);
    EXPECT_EQ(s.sent(), Lines{"none"});
    // Bytes of another kind: the reader's own error, handled the same way.
    std::ofstream(s.directory.file("garbage")) << "not an object";
    s.event([&] {
        a->setCompilerCacheEntryPath(String(s.directory.file("garbage").c_str()));
        a->sendPortConfigurationToNode();
    });
    EXPECT_EQ(s.compiler.compiles, 0);
    EXPECT_FALSE(a->getIsEngineReady());
}

TEST(ZinthAtomTest, AComponentForOtherSettingsIsRefusedWithOneLineThatShowsItsNumbers)
{
    Served s;
    s.compiler.compiledRate = 96000;
    s.compiler.compiledBlock = 512;
    ZinthAtom* a = s.atoms.at(0);
    testing::internal::CaptureStderr();
    // The trigger waits for the compile and its completion hands the same
    // prototype over again; a port-configuration re-send does so once more.
    s.event([&] {
        a->createNode<core::EngineObjectNode>();
        a->setReadyForEngine(true);
    });
    s.event([&] { a->sendPortConfigurationToNode(); });
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string line = "Zinth component compiled for 96000 Hz / 512 frames does not fit the engine's "
                             "48000 Hz / 256 frames; it is not used\n";
    const size_t at = said.find(line);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("Zinth component", at + 1), std::string::npos) << "printed more than once:\n" << said;
    EXPECT_FALSE(a->getIsEngineReady());
    for (const std::string& sent : s.sent()) {
        EXPECT_EQ(sent, "none");
    }
}

} // namespace
} // namespace tmo::common_atoms
