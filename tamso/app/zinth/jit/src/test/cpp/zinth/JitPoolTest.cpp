/*
 * Checks the JIT's memory arenas directly, and the compile pool by running real compiles of small
 * IR components through it. The pool tests share one pattern: a fixture builds cache entries whose
 * texts differ only in a marker, the test searches the pool for them, and the result is a task to
 * wait for, a finished interface, or neither. How many compiles ran is read from captured output,
 * by counting the lines the pool's compiles print, so each capture encloses the pool's whole life.
 */
#include <gtest/gtest.h>

#include <new>
#include <regex>
#include <string>
#include <vector>

#include "JitTestSupport.h"
#include "zinth/JitMemoryMapper.h"
#include "zinth/JitPool.h"

namespace zinth {
namespace {

using base::core::SmartPtr;
using Purpose = llvm::SectionMemoryManager::AllocationPurpose;
constexpr unsigned kReadWrite = llvm::sys::Memory::MF_READ | llvm::sys::Memory::MF_WRITE;

TEST(JitMemoryMapperTest, ArenasHandOutWholeGranulesAndNeverTakeThemBack)
{
    JitMemoryMapper mapper;
    std::error_code error;
    EXPECT_EQ(mapper.remainingBytes(Purpose::Code), JitMemoryMapper::kCodeBytes);
    // One byte is asked for and a full granule of 65536 comes back, so the remaining count drops
    // by 65536, not by 1.
    llvm::sys::MemoryBlock one = mapper.allocateMappedMemory(Purpose::Code, 1, nullptr, kReadWrite, error);
    EXPECT_EQ(one.allocatedSize(), 65536u);
    EXPECT_EQ(mapper.remainingBytes(Purpose::Code), JitMemoryMapper::kCodeBytes - 65536);
    static_cast<char*>(one.base())[65535] = 1;  // the whole granule is usable

    // A false error code means success: the release is accepted but gives nothing back. The next
    // block therefore starts one granule above the first instead of reusing its address.
    EXPECT_FALSE(mapper.releaseMappedMemory(one));
    llvm::sys::MemoryBlock next = mapper.allocateMappedMemory(Purpose::Code, 65536, nullptr, kReadWrite, error);
    EXPECT_EQ(static_cast<char*>(next.base()), static_cast<char*>(one.base()) + 65536);

    struct Row {
        const char* what;
        Purpose purpose;
        size_t bytes;
        unsigned flags;
    } refused[] = {
        {"more than the arena holds", Purpose::ROData, JitMemoryMapper::kDataBytes + 1, kReadWrite},
        {"read-only flags", Purpose::RWData, 16, llvm::sys::Memory::MF_READ},
        {"executable flags", Purpose::Code, 16, kReadWrite | llvm::sys::Memory::MF_EXEC},
    };
    for (const Row& row : refused) {
        // A refused request must throw before it takes anything from the arena, so the count is
        // compared on both sides of the call.
        uint64_t before = mapper.remainingBytes(row.purpose);
        EXPECT_THROW(mapper.allocateMappedMemory(row.purpose, row.bytes, nullptr, row.flags, error), std::bad_alloc)
            << row.what;
        EXPECT_EQ(mapper.remainingBytes(row.purpose), before) << row.what;
    }
    // Exactly the full size still fits after the refusal of one byte more, and leaves the arena
    // empty, so that even a single byte is then refused.
    llvm::sys::MemoryBlock all =
        mapper.allocateMappedMemory(Purpose::ROData, JitMemoryMapper::kDataBytes, nullptr, kReadWrite, error);
    EXPECT_EQ(all.allocatedSize(), JitMemoryMapper::kDataBytes);
    EXPECT_THROW(mapper.allocateMappedMemory(Purpose::ROData, 1, nullptr, kReadWrite, error), std::bad_alloc);
}

class JitPoolTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // GoogleTest runs the suite set-up again when tests are repeated in one process; the flag
        // keeps LLVM's initialisation to a single run.
        static std::once_flag once;
        std::call_once(once, [] { initializeLlvm(); });
    }

    // The component with a marker comment, so each text is its own IR.
    std::string ir(int marker, bool valid = true)
    {
        // The marker sits in an IR comment, so ir(1) and ir(2) define the same functions yet are
        // different texts to the pool. The invalid variant adds a line that the IR parser cannot
        // accept.
        std::string text = test::component(test::kQuietLifecycle) + "; component " + std::to_string(marker) + "\n";
        return valid ? text : text + "this is no IR\n";
    }

    test::EntryMaker maker;
};

TEST_F(JitPoolTest, OneCompilePerIrTextAndFailuresAreRemembered)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string out, err;
    {
        JitPool pool(2);
        auto first = maker.entry(ir(1));
        // A separate entry object with equal text: the pool has to match on the IR, not on the
        // entry's identity.
        auto same = maker.entry(ir(1));
        JitPool::SearchResult a = pool.search(first.get());
        JitPool::SearchResult b = pool.search(same.get());
        // The first search for a text has to hand out a task, as no result can exist yet. The
        // assertion also guards the dereferences below.
        ASSERT_TRUE(a.task);
        EXPECT_EQ(a.interface, nullptr);
        a.task->waitUntilFinished();
        EXPECT_EQ(a.task->getState(), JitTask::Ready);
        // The second search found the same task, queued, running or finished.
        if (b.task) {
            EXPECT_EQ(b.task.get(), a.task.get());
        } else {
            EXPECT_EQ(b.interface.get(), a.task->getInterface());
        }
        // Once the task is finished, a search answers with the interface alone.
        JitPool::SearchResult later = pool.search(same.get());
        EXPECT_EQ(later.task, nullptr);
        EXPECT_EQ(later.interface.get(), a.task->getInterface());

        auto broken = maker.entry(ir(2, false));
        JitPool::SearchResult failed = pool.search(broken.get());
        ASSERT_TRUE(failed.task);
        failed.task->waitUntilFinished();
        EXPECT_EQ(failed.task->getState(), JitTask::Failed);
        // A remembered failure gives neither task nor interface, which is how a caller tells it
        // from a compile still under way.
        JitPool::SearchResult again = pool.search(maker.entry(ir(2, false)).get());
        EXPECT_EQ(again.interface, nullptr);
        EXPECT_EQ(again.task, nullptr);
    }
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    std::regex took("Zinth JIT took: ");
    // Two texts were compiled but one line is expected: the failed compile must not print a time,
    // and the second entry for ir(1) must not start another compile.
    EXPECT_EQ(std::distance(std::sregex_iterator(out.begin(), out.end(), took), std::sregex_iterator()), 1) << out;
    EXPECT_NE(err.find("Error while compiling zinth atom: process: "), std::string::npos);
}

TEST_F(JitPoolTest, AnIrSoughtAgainAndAgainWhileItsCompileFinishesIsCompiledOnce)
{
    // The object manager asks until the interface is there; a compile that
    // finishes between the pool's look at its results and its look at the
    // queues must still be found, never started again.
    constexpr int kTexts = 64;
    testing::internal::CaptureStdout();
    {
        JitPool pool(2);
        std::vector<SmartPtr<zinth_cache::ZinthCompilerCacheEntry>> entries;
        for (int i = 0; i < kTexts; ++i) {
            entries.push_back(maker.entry(ir(200 + i)));
        }
        for (int i = 0; i < kTexts; ++i) {
            // The loop searches without a pause to hit the moment a compile finishes. It ends only
            // when an interface appears, so the texts must be valid: a failed one would keep it
            // spinning.
            while (!pool.search(entries[i].get()).interface) {
            }
        }
    }
    std::string out = testing::internal::GetCapturedStdout();
    std::regex took("Zinth JIT took: ");
    // One repeated compile of any text would push the count above 64.
    EXPECT_EQ(std::distance(std::sregex_iterator(out.begin(), out.end(), took), std::sregex_iterator()), kTexts)
        << out;
}

TEST_F(JitPoolTest, EightIrTextsOnFourWorkers)
{
    testing::internal::CaptureStdout();
    {
        JitPool pool(4);
        EXPECT_EQ(pool.getWorkerCount(), 4u);
        std::vector<SmartPtr<JitTask>> tasks;
        std::vector<SmartPtr<zinth_cache::ZinthCompilerCacheEntry>> entries;
        for (int i = 0; i < 8; ++i) {
            entries.push_back(maker.entry(ir(100 + i)));
            // Alternates the setting, so entries with and without debug metadata are in the pool
            // together.
            entries.back()->setHasDebugMetadata(i % 2 == 0);
            // All eight searches are made before the first wait, so there can be more compiles
            // pending than the four workers can take at once.
            tasks.push_back(pool.search(entries.back().get()).task);
        }
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(tasks[i]);
            tasks[i]->waitUntilFinished();
            EXPECT_EQ(tasks[i]->getState(), JitTask::Ready) << i;
            JitPool::SearchResult result = pool.search(entries[i].get());
            EXPECT_EQ(result.interface.get(), tasks[i]->getInterface()) << i;
        }
    }
    testing::internal::GetCapturedStdout();
    // The count depends on the machine, so only its limits of 1 and 4 are checked.
    EXPECT_GE(jitWorkerCountForThisMachine(), 1);
    EXPECT_LE(jitWorkerCountForThisMachine(), 4);
}

} // namespace
} // namespace zinth
