#pragma once

// One LLVM compile set-up: an LLVM context, the host target machine, an MCJIT
// execution engine placing code through the pool's memory mapper with the
// run-time symbols mapped in, and (optimising context only) LLVM's O3 module
// pipeline. Each JIT worker owns an unoptimising context, for entries with
// debug metadata (strict IEEE arithmetic, fast instruction selection, no
// pipeline), and an optimising one (fast-math, contraction, O3).
//
// Built on the thread that makes the pool, then used by its worker's thread
// only; nothing in it is shared with another context but the mapper.

#include <memory>
#include <string>

#include <llvm/ExecutionEngine/ExecutionEngine.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/PassManager.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Passes/StandardInstrumentations.h>
#include <llvm/Target/TargetMachine.h>

namespace zinth {

class JitMemoryMapper;
class JitTask;

// Main thread, once, during start-up before any JIT pool exists: the x86
// target and the pass registry.
void initializeLlvm();

// LLVM's fatal-error handler of the process: reports "Fatal state: " and the
// reason through the base library's abort and ends the process.
void jitFatalErrorHandler(void* userData, const std::string& reason, bool generateCrashDiagnostics);

class JitCompileContext {
public:
    // Writes the "LLVM: using MCPU: ", "LLVM: using triple: " and "LLVM CPU
    // Features: " lines. Throws std::runtime_error when LLVM has no target for
    // the host triple or cannot make the execution engine (text also written
    // to System::out).
    JitCompileContext(bool optimised, JitMemoryMapper* mapper);
    ~JitCompileContext();

    JitCompileContext(const JitCompileContext&) = delete;
    JitCompileContext& operator=(const JitCompileContext&) = delete;

    // The worker's thread. Compiles the task's entry into its prototype's
    // descriptor; reports through the task (state 1, then 2 or 3, message) and
    // the log streams; throws nothing of its own.
    void compile(JitTask& task);

    bool isOptimised() const noexcept { return optimised_; }
    const std::string& getTriple() const noexcept { return triple_; }

private:
    bool optimised_;
    std::unique_ptr<llvm::LLVMContext> llvmContext_;
    std::string triple_;
    const llvm::Target* target_ = nullptr;
    llvm::TargetMachine* targetMachine_ = nullptr;  // owned by the engine
    std::unique_ptr<llvm::ExecutionEngine> engine_;
    std::string engineError_;
    JitMemoryMapper* mapper_;
    std::unique_ptr<llvm::PassInstrumentationCallbacks> instrumentationCallbacks_;
    std::unique_ptr<llvm::StandardInstrumentations> standardInstrumentations_;
    std::unique_ptr<llvm::LoopAnalysisManager> loopAnalyses_;
    std::unique_ptr<llvm::FunctionAnalysisManager> functionAnalyses_;
    std::unique_ptr<llvm::CGSCCAnalysisManager> cgsccAnalyses_;
    std::unique_ptr<llvm::ModuleAnalysisManager> moduleAnalyses_;
    std::unique_ptr<llvm::PassBuilder> passBuilder_;
    std::unique_ptr<llvm::ModulePassManager> modulePasses_;
};

} // namespace zinth
