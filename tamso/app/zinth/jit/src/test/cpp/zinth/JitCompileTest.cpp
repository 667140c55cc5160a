/*
 * Compiles small LLVM IR texts through a compile context directly, without the pool or its
 * workers, and checks the task state, the message, the log streams and the behaviour of the
 * resulting machine code. The suite makes one mapper and two contexts up front, and the parameter
 * picks which context a test uses, so each parameterised test runs once unoptimised and once
 * optimised. The compile helper runs a job on the calling thread, so its outcome is final on
 * return. Later tests cover refused port tables and connection bits, and a separate test covers
 * the fatal-error handler.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "JitTestSupport.h"
#include "support/FatalStop.h"
#include "zinth/ComponentInterface.h"
#include "zinth/JitCompileContext.h"
#include "zinth/JitMemoryMapper.h"
#include "zinth/JitPool.h"

namespace zinth {
namespace {

using base::core::SmartPtr;
using base::core::String;
using test::component;
using test::kQuietLifecycle;

// The once flag keeps LLVM's start-up to a single run even if the suite set-up is entered again,
// for example when the tests are repeated within one process.
void ensureLlvm()
{
    static std::once_flag once;
    std::call_once(once, [] { initializeLlvm(); });
}

// Both kinds of context share one mapper, as a worker's do.
class JitCompileTest : public testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite()
    {
        // LLVM must be initialised before the first context is made, because a context looks up
        // the host's target while it is constructed.
        ensureLlvm();
        mapper = new JitMemoryMapper();
        // The capture has to enclose both constructors, since they write their host report while
        // running. The text is kept for the set-up test, which could not obtain it later.
        testing::internal::CaptureStdout();
        contexts[0] = new JitCompileContext(false, mapper);
        contexts[1] = new JitCompileContext(true, mapper);
        setUpLines = testing::internal::GetCapturedStdout();
    }

    JitCompileContext& context() { return *contexts[GetParam() ? 1 : 0]; }

    // What one compile left behind. Holding the task keeps its interface, and with it the
    // descriptor that the tests read, reachable after the helper has returned.
    struct Outcome {
        int32_t state;
        std::string message;
        std::string out;
        std::string err;
        SmartPtr<JitTask> task;
    };

    // Runs one job from start to end on this thread. Both streams are captured around the compile
    // alone, and googletest allows one capture per stream at a time, so a test must not call this
    // while it is capturing output itself.
    Outcome compile(zinth_cache::ZinthCompilerCacheEntry* entry)
    {
        SmartPtr<JitTask> task(new JitTask(entry));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        context().compile(*task);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        return {task->getState(), task->getMessage(), out, err, task};
    }

    static inline JitMemoryMapper* mapper = nullptr;
    static inline JitCompileContext* contexts[2] = {nullptr, nullptr};
    static inline std::string setUpLines;
    test::EntryMaker maker;
};

TEST_P(JitCompileTest, SetUpReportsTheHostOnce)
{
    EXPECT_NE(setUpLines.find("LLVM: using MCPU: "), std::string::npos);
    EXPECT_NE(setUpLines.find("LLVM: using triple: x86_64"), std::string::npos);
    // Both contexts report the same features.
    auto first = setUpLines.find("LLVM CPU Features: ");
    // Searching from first + 1 finds the second context's line. If there is no such line at all,
    // first is npos, first + 1 wraps to 0 and this search fails too, so the assertion below covers
    // both cases.
    auto second = setUpLines.find("LLVM CPU Features: ", first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(setUpLines.substr(first, setUpLines.find('\n', first) - first),
              setUpLines.substr(second, setUpLines.find('\n', second) - second));
}

TEST_P(JitCompileTest, AGainComponentDoublesItsInput)
{
    // Passing false leaves the process function out of the helper's text, so the test can append
    // its own without defining it twice. The loop tests its condition at the end: it handles
    // samples 0 to 63 and leaves when the incremented index reaches 64.
    auto entry = maker.entry(component(kQuietLifecycle, false) + R"(
define i32 @process(i8* %s, float** %in, i64 %inmask, float** %out, i64* %outmask, i8* %evin, i8* %evout) {
entry:
  %ip = load float*, float** %in
  %op = load float*, float** %out
  br label %loop
loop:
  %i = phi i32 [0, %entry], [%n, %loop]
  %a = getelementptr float, float* %ip, i32 %i
  %x = load float, float* %a
  %y = fmul float %x, 2.0
  %b = getelementptr float, float* %op, i32 %i
  store float %y, float* %b
  %n = add i32 %i, 1
  %c = icmp slt i32 %n, 64
  br i1 %c, label %loop, label %done
done:
  ret i32 1
}
)");
    entry->insertIntoAudioInputs(maker.port(zinth_cache::PortKind::audio, 0).get(), 0);
    entry->insertIntoAudioOutputs(maker.port(zinth_cache::PortKind::audio, 0).get(), 0);
    entry->setSampleRate(96000);
    Outcome outcome = compile(entry.get());
    ASSERT_EQ(outcome.state, JitTask::Ready) << outcome.err;
    // A search with rfind from position 0 can match only at the start, so this requires the timing
    // line to be the first output of the compile.
    EXPECT_EQ(outcome.out.rfind("Zinth JIT took: ", 0), 0u);
    EXPECT_NE(outcome.out.find("ms [test component]\n"), std::string::npos);

    ComponentInterface::Descriptor* d = outcome.task->getInterface()->getDescriptor();
    EXPECT_EQ(d->sampleRate, 96000);
    EXPECT_EQ(d->instanceSize, 40u);
    EXPECT_EQ(d->monoSize, 0u);
    SmartPtr<ComponentInterface> instance = outcome.task->getInterface()->createInstance();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(instance->getInstanceState()) % 32, 0u);
    EXPECT_EQ(instance->getMonoContext(), nullptr);
    std::vector<float> in(64), out(64);
    for (int i = 0; i < 64; ++i) {
        // The ramp runs from -3.0 to 12.75 in steps of 0.25. These values and their doubles are
        // exact in float, so the comparison below can demand equality even from the context
        // compiled with fast-math.
        in[i] = 0.25f * i - 3.0f;
    }
    const void* inputs[] = {in.data()};
    void* outputs[] = {out.data()};
    uint64_t outMask = 0;
    EXPECT_EQ(d->process(instance->getInstanceState(), inputs, 0, outputs, &outMask, nullptr, nullptr), 1);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(out[i], 2.0f * in[i]) << i;
    }
}

// The run-time symbols resolve through the table: long-double names take
// doubles, the FFT pair scales by N.
TEST_P(JitCompileTest, CompiledCodeReachesTheRunTimeSymbols)
{
    // The code uses three output buffers: the first takes the two scalar results, the second the
    // spectrum and the third the round trip. The backward transform is declared with a leading
    // underscore and the forward one without, so both spellings have to resolve.
    auto entry = maker.entry(component(kQuietLifecycle, false) + R"(
declare double @acosl(double)
declare float @sinf(float)
declare void @zinth_fft_forward_128(float*, float*)
declare void @_zinth_fft_backward_128(float*, float*)
define i32 @process(i8* %s, float** %in, i64 %inmask, float** %out, i64* %outmask, i8* %evin, i8* %evout) {
  %ip = load float*, float** %in
  %op = load float*, float** %out
  %p1 = getelementptr float*, float** %out, i32 1
  %tmp = load float*, float** %p1
  %p2 = getelementptr float*, float** %out, i32 2
  %round = load float*, float** %p2
  call void @zinth_fft_forward_128(float* %ip, float* %tmp)
  call void @_zinth_fft_backward_128(float* %tmp, float* %round)
  %a = call double @acosl(double 0.5)
  %af = fptrunc double %a to float
  store float %af, float* %op
  %x = load float, float* %ip
  %sx = call float @sinf(float %x)
  %o1 = getelementptr float, float* %op, i32 1
  store float %sx, float* %o1
  ret i32 0
}
)");
    Outcome outcome = compile(entry.get());
    ASSERT_EQ(outcome.state, JitTask::Ready) << outcome.err;
    SmartPtr<ComponentInterface> instance = outcome.task->getInterface()->createInstance();
    alignas(64) float in[128], out[128], spectrum[128], round[128];
    for (int i = 0; i < 128; ++i) {
        // The offset makes in[0] equal to 0.5 rather than 0, so the sinf result checked below is
        // about 0.479 and cannot be confused with an untouched zero.
        in[i] = std::sin(0.1f * i) + 0.5f;
    }
    const void* inputs[] = {in};
    void* outputs[] = {out, spectrum, round};
    uint64_t mask = 0;
    ComponentInterface::Descriptor* d = instance->getDescriptor();
    d->process(instance->getInstanceState(), inputs, 0, outputs, &mask, nullptr, nullptr);
    EXPECT_FLOAT_EQ(out[0], static_cast<float>(std::acos(0.5)));
    EXPECT_FLOAT_EQ(out[1], std::sin(in[0]));
    for (int i = 0; i < 128; ++i) {
        // Neither transform divides by the length, so the round trip returns each sample
        // multiplied by 128. For example, in[0] = 0.5 comes back as about 64.
        ASSERT_NEAR(round[i], 128.0f * in[i], 1e-3f) << i;
    }
}

// One delivery of a component with mono state to a node with three voices.
TEST_P(JitCompileTest, InstancesRunTheirConstructorsAndDestructorsOnce)
{
    // Each function prints its own digit, so the output records the order of calls. The
    // constructor also adds 1 to a counter in the mono state, which the mono destructor prints.
    // Nothing in the IR sets that counter first, so the expected 4 also requires the mono state to
    // start zeroed.
    auto entry = maker.entry(component(R"(
define void @ctor(i8* %s, i8* %m) {
  %p = bitcast i8* %m to i32*
  %n = load i32, i32* %p
  %n1 = add i32 %n, 1
  store i32 %n1, i32* %p
  call void @zinth_dbg_print_int(i32 1)
  call void @zinth_dbg_print_endl()
  ret void
}
define void @dtor(i8* %s) {
  call void @zinth_dbg_print_int(i32 2)
  call void @zinth_dbg_print_endl()
  ret void
}
define void @monoCtor(i8* %m) {
  call void @zinth_dbg_print_int(i32 3)
  call void @zinth_dbg_print_endl()
  ret void
}
define void @monoDtor(i8* %m) {
  %p = bitcast i8* %m to i32*
  %n = load i32, i32* %p
  call void @zinth_dbg_print_int(i32 %n)
  call void @zinth_dbg_print_endl()
  ret void
}
define i64 @monoSize() { ret i64 4 }
)"));
    entry->setMonoConstructorSymbol(String("monoCtor"));
    entry->setMonoDestructorSymbol(String("monoDtor"));
    entry->setMonoSizeofSymbol(String("monoSize"));
    Outcome outcome = compile(entry.get());
    ASSERT_EQ(outcome.state, JitTask::Ready) << outcome.err;
    EXPECT_EQ(outcome.task->getInterface()->getDescriptor()->monoSize, 4u);

    testing::internal::CaptureStdout();
    {
        // The inner scope ends before the captured text is read, so the destructor output is
        // included. The first instance counts as well as the three voices, which gives four
        // constructor calls. The voices are released before it, and the mono state they share must
        // outlast the last of the four.
        SmartPtr<ComponentInterface> atom = outcome.task->getInterface()->createInstance();
        std::vector<SmartPtr<ComponentInterface>> voices;
        for (int v = 0; v < 3; ++v) {
            voices.push_back(atom->createVoiceInstance());
            EXPECT_EQ(voices.back()->getMonoContext(), atom->getMonoContext());
        }
    }
    // monoConstructor, four constructors, four destructors, then the mono
    // destructor printing how many constructors shared its state.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "3\n1\n1\n1\n1\n2\n2\n2\n2\n4\n");

    // Without "is_polyphonic" the mono functions are not used.
    entry->setIsPolyphonic(false);
    // The added line is an IR comment, so the text differs while the functions stay the same. The
    // mono functions are still defined and named in the entry, and only the polyphonic mark turns
    // them off.
    entry->setLlvmIr(String((entry->getLlvmIr().toStdString() + "\n; another text\n").c_str()));
    Outcome mono = compile(entry.get());
    ASSERT_EQ(mono.state, JitTask::Ready);
    EXPECT_EQ(mono.task->getInterface()->getDescriptor()->monoSize, 0u);
    EXPECT_EQ(mono.task->getInterface()->getDescriptor()->monoConstructor, nullptr);
}

TEST_P(JitCompileTest, FailedCompilesReportInTheTaskAndOnTheErrorStream)
{
    struct Row {
        const char* what;
        std::string ir;
        const char* message;  // the start of the task's message
        std::vector<std::string> errLines;  // starts of the lines written to the error stream
    };
    // The rows fail at different stages. A missing start function is produced by passing the
    // lifecycle text without the component helper. In the last row %x is defined in block c but
    // used in b, which is reached from entry without passing c; the parser accepts such a forward
    // reference and only verification rejects it.
    const Row rows[] = {
        {"a syntax error", "define void @broken( {", "expected type",
         {"Error while compiling zinth atom: process: expected type", "in 4737c7bc30e1817054dbf5a36781bcee:1:",
          "> define void @broken( {"}},
        {"no process function", component(kQuietLifecycle, false), "", {"Error while compiling zinth atom process: "}},
        {"an empty text", "", "", {"Error while compiling zinth atom process: "}},
        {"no start function", std::string(kQuietLifecycle) + R"(
define i32 @process(i8* %s, float** %in, i64 %inmask, float** %out, i64* %outmask, i8* %evin, i8* %evout) {
  ret i32 0
}
)", "missing start",
         {"Error while compiling zinth atom process: missing start"}},
        {"invalid IR that parses", component(R"(
define void @ctor(i8* %s, i8* %m) {
entry:
  br label %b
b:
  %y = add i32 %x, 1
  ret void
c:
  %x = add i32 1, 2
  br label %b
}
define void @dtor(i8* %s) { ret void }
)"),
         "Instruction does not dominate all uses!", {"Error while compiling zinth atom: process: Instruction"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Outcome outcome = compile(maker.entry(row.ir).get());
        EXPECT_EQ(outcome.state, JitTask::Failed);
        EXPECT_EQ(outcome.message.rfind(row.message, 0), 0u) << outcome.message;
        // Every string starts with the empty string, so the prefix check above proves nothing for
        // rows that expect no message. They need this exact comparison.
        if (*row.message == '\0') {
            EXPECT_EQ(outcome.message, "");
        }
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < outcome.err.size()) {
            std::size_t end = outcome.err.find('\n', at);
            lines.push_back(outcome.err.substr(at, end - at));
            at = end + 1;
        }
        // LLVM's verifier can add further lines that show the offending instructions, so the
        // number of lines is not fixed for that row. Only the start of its first line is compared.
        if (std::string(row.what) != "invalid IR that parses") {
            ASSERT_EQ(lines.size(), row.errLines.size()) << outcome.err;
        }
        for (std::size_t i = 0; i < row.errLines.size() && i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(row.errLines[i], 0), 0u) << lines[i];
        }
        // A failed compile must not write the timing line that a successful one puts on standard
        // output.
        EXPECT_EQ(outcome.out, "");
    }
}

// Port tables come from a file and index the processor's ports.
TEST_P(JitCompileTest, PortTablesOutsideTheProcessorsPortsAreRefused)
{
    using Kind = zinth_cache::PortKind;
    struct Row {
        const char* what;
        const char* message;
        void (*fill)(test::EntryMaker&, zinth_cache::ZinthCompilerCacheEntry&);
    };
    const Row rows[] = {
        {"sound tables", "", [](test::EntryMaker& m, zinth_cache::ZinthCompilerCacheEntry& e) {
             // Audio and event ports of one direction share a single numbering from 0. Here the
             // event input has index 0 and the audio input index 1, which is valid because the
             // order between the tables is free.
             e.insertIntoAudioInputs(m.port(Kind::audio, 1, 2).get(), 0);
             e.insertIntoEventInputs(m.port(Kind::event, 0).get(), 0);
             e.insertIntoAudioOutputs(m.port(Kind::audio, 0, 8).get(), 0);
         }},
        {"a null port", "audio_inputs[0]: no port description",
         [](test::EntryMaker&, zinth_cache::ZinthCompilerCacheEntry& e) { e.insertIntoAudioInputs(nullptr, 0); }},
        {"an index outside the numbering", "event_inputs[0]: index 2 outside 0 to 1",
         [](test::EntryMaker& m, zinth_cache::ZinthCompilerCacheEntry& e) {
             // One audio and one event input make two input ports, so the valid indices are 0 and
             // 1, and the event port's 2 lies just outside.
             e.insertIntoAudioInputs(m.port(Kind::audio, 0).get(), 0);
             e.insertIntoEventInputs(m.port(Kind::event, 2).get(), 0);
         }},
        {"an index used twice", "event_outputs[0]: index 0 used twice",
         [](test::EntryMaker& m, zinth_cache::ZinthCompilerCacheEntry& e) {
             // An audio output and a value output both claim index 0. The clash is found across
             // the two tables, and the message names the event table.
             e.insertIntoAudioOutputs(m.port(Kind::audio, 0).get(), 0);
             e.insertIntoEventOutputs(m.port(Kind::value, 0).get(), 0);
         }},
        {"three channels", "audio_outputs[0]: channel count 3 is not 1, 2, 4 or 8",
         [](test::EntryMaker& m, zinth_cache::ZinthCompilerCacheEntry& e) {
             e.insertIntoAudioOutputs(m.port(Kind::audio, 0, 3).get(), 0);
         }},
        {"an event size of 0", "event_inputs[0]: event size 0 outside 1 to 32767",
         [](test::EntryMaker& m, zinth_cache::ZinthCompilerCacheEntry& e) {
             e.insertIntoEventInputs(m.port(Kind::event, 0, 1, 0).get(), 0);
         }},
        {"65 audio inputs", "audio_inputs: more than 64 audio ports",
         [](test::EntryMaker& m, zinth_cache::ZinthCompilerCacheEntry& e) {
             // The indices 0 to 64 are distinct and within the numbering of 65 ports, so the limit
             // on the number of audio ports is the only rule this row breaks.
             for (int i = 0; i < 65; ++i) {
                 e.insertIntoAudioInputs(m.port(Kind::audio, i).get(), i);
             }
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto entry = maker.entry(component(kQuietLifecycle) + "; " + row.what + "\n");
        row.fill(maker, *entry);
        Outcome outcome = compile(entry.get());
        EXPECT_EQ(outcome.state, *row.message ? JitTask::Failed : JitTask::Ready) << outcome.err;
        EXPECT_EQ(outcome.message, row.message);
    }
}

TEST_P(JitCompileTest, ConnectionBitsArePaddedOrCutToThePorts)
{
    using Kind = zinth_cache::PortKind;
    auto entry = maker.entry(component(kQuietLifecycle));
    entry->insertIntoAudioInputs(maker.port(Kind::audio, 0).get(), 0);
    entry->insertIntoEventInputs(maker.port(Kind::event, 1).get(), 0);
    entry->insertIntoAudioOutputs(maker.port(Kind::audio, 1).get(), 0);
    entry->insertIntoEventOutputs(maker.port(Kind::value, 0).get(), 0);
    entry->insertIntoEventOutputs(maker.port(Kind::event, 2).get(), 1);
    // One bit is given for two inputs and one for three outputs. Missing input bits are filled
    // with false and missing output bits with true, so the results below are {true, false} and
    // {false, true, true}.
    entry->setIsInputConnected({true});
    entry->setIsOutputConnected({false});
    Outcome outcome = compile(entry.get());
    ASSERT_EQ(outcome.state, JitTask::Ready) << outcome.err;
    ComponentInterface::Descriptor* d = outcome.task->getInterface()->getDescriptor();
    EXPECT_EQ(d->isInputConnected, (std::vector<bool>{true, false}));
    EXPECT_EQ(d->isOutputConnected, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(d->eventOutputIndices, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(d->eventOutputIsValue, (std::vector<bool>{true, false}));
    EXPECT_EQ(d->audioOutputIndices, (std::vector<int32_t>{1}));

    entry->setLlvmIr(String((entry->getLlvmIr().toStdString() + "; longer bits\n").c_str()));
    // Four bits for two inputs: the first two are kept and the surplus is dropped.
    entry->setIsInputConnected({true, true, false, true});
    outcome = compile(entry.get());
    EXPECT_EQ(outcome.task->getInterface()->getDescriptor()->isInputConnected, (std::vector<bool>{true, true}));
}

// The parameter false selects the unoptimising context and true the optimising one. The name
// function puts that choice into the test names, so a failure shows which context it came from.
INSTANTIATE_TEST_SUITE_P(BothContexts, JitCompileTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Optimising" : "Unoptimising";
                         });

TEST(JitFatalErrorTest, AFatalLlvmErrorEndsTheProcessWithItsReason)
{
    // The handler ends the process, so it is called through the fatal-stop macro and not as a
    // plain call whose return could be checked.
    QUONTA_EXPECT_FATAL_STOP(jitFatalErrorHandler(nullptr, "out of registers", false), "Fatal state: out of registers");
}

} // namespace
} // namespace zinth
