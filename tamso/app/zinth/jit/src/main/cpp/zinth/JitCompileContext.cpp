#include "zinth/JitCompileContext.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <set>
#include <stdexcept>

#include <llvm/ADT/StringMap.h>
#include <llvm/ADT/Triple.h>
#include <llvm/ExecutionEngine/MCJIT.h>
#include <llvm/ExecutionEngine/SectionMemoryManager.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassTimingInfo.h>
#include <llvm/IR/Verifier.h>
#include <llvm/IRReader/IRReader.h>
#include <llvm/InitializePasses.h>
#include <llvm/MC/SubtargetFeature.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/Host.h>
#include <llvm/Support/MD5.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/TargetRegistry.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>

#include "base/core/Assertions.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "zinth/JitMemoryMapper.h"
#include "zinth/JitPool.h"
#include "zinth/RuntimeSymbols.h"
#include "zinth_cache/PortInfo.h"
#include "zinth_cache/PortKind.h"

using base::core::StringBuilder;
using base::core::System;

namespace zinth {

namespace {

std::atomic<uint64_t> totalJitMillis{0};

uint64_t nowMillis()
{
    return System::currentTimeNanos(false) / 1000000u;
}

// The name of the IR buffer, and so of the module and of every diagnostic's
// file: the MD5 digest of the IR bytes in lower-case hexadecimal.
std::string bufferName(const std::string& ir)
{
    llvm::MD5 md5;
    md5.update(llvm::StringRef(ir));
    llvm::MD5::MD5Result digest;
    md5.final(digest);
    return digest.digest().str().str();
}

void println(base::core::OutputStream* stream, const std::string& text)
{
    stream->println(StringBuilder() << text);
}

llvm::TargetOptions targetOptions(bool m)
{
    llvm::TargetOptions o;
    o.UnsafeFPMath = m;
    o.NoInfsFPMath = m;
    o.NoNaNsFPMath = m;
    o.NoTrappingFPMath = m;
    o.NoSignedZerosFPMath = m;
    o.HonorSignDependentRoundingFPMathOption = false;
    o.StackSymbolOrdering = true;
    o.EnableFastISel = !m;
    o.EnableGlobalISel = false;
    o.GlobalISelAbort = m ? llvm::GlobalISelAbortMode::Disable : llvm::GlobalISelAbortMode::DisableWithDiag;
    o.CompressDebugSections = llvm::DebugCompressionType::None;
    o.TrapUnreachable = !m;
    o.NoTrapAfterNoreturn = m;
    o.EmulatedTLS = false;
    o.ExplicitEmulatedTLS = false;
    o.EnableIPRA = m;
    o.EmitStackSizeSection = !m;
    o.EmitCallSiteInfo = !m;
    o.SupportsDebugEntryValues = !m;
    o.EnableDebugEntryValues = !m;
    o.ForceDwarfFrameSection = !m;
    o.FloatABIType = llvm::FloatABI::Hard;
    o.AllowFPOpFusion = m ? llvm::FPOpFusion::Fast : llvm::FPOpFusion::Strict;
    o.ThreadModel = llvm::ThreadModel::Single;
    o.DebuggerTuning = llvm::DebuggerKind::LLDB;
    o.MCOptions.MCNoWarn = m;
    o.MCOptions.ShowMCInst = false;
    o.MCOptions.AsmVerbose = !m;
    o.MCOptions.PreserveAsmComments = !m;
    o.MCOptions.Dwarf64 = true;
    return o;
}

[[noreturn]] void failSetUp(const std::string& text)
{
    println(System::out(), text);
    throw std::runtime_error(text);
}

} // namespace

void initializeLlvm()
{
    LLVMInitializeX86TargetInfo();
    LLVMInitializeX86Target();
    LLVMInitializeX86TargetMC();
    LLVMInitializeX86AsmParser();
    LLVMInitializeX86AsmPrinter();
    LLVMInitializeX86Disassembler();
    llvm::TimePassesIsEnabled = false;
    llvm::PassRegistry& registry = *llvm::PassRegistry::getPassRegistry();
    llvm::initializeCore(registry);
    llvm::initializeTransformUtils(registry);
    llvm::initializeScalarOpts(registry);
    llvm::initializeObjCARCOpts(registry);
    llvm::initializeVectorization(registry);
    llvm::initializeInstCombine(registry);
    llvm::initializeAggressiveInstCombine(registry);
    llvm::initializeIPO(registry);
    llvm::initializeInstrumentation(registry);
    llvm::initializeAnalysis(registry);
    llvm::initializeCodeGen(registry);
    llvm::initializeGlobalISel(registry);
    llvm::initializeTarget(registry);
}

void jitFatalErrorHandler(void* /*userData*/, const std::string& reason, bool /*generateCrashDiagnostics*/)
{
    base::core::abortWithMessage(base::core::String(("Fatal state: " + reason).c_str()),
                                 "tamso/app/zinth/src/main/cpp/Jit", 522);
}

JitCompileContext::JitCompileContext(bool optimised, JitMemoryMapper* mapper)
    : optimised_(optimised), llvmContext_(std::make_unique<llvm::LLVMContext>()), mapper_(mapper)
{
    const bool m = optimised_;
    std::string cpu = llvm::sys::getHostCPUName().str();
    println(System::out(), "LLVM: using MCPU: " + cpu);

    llvm::Triple triple(llvm::sys::getProcessTriple());
    triple.setArch(llvm::Triple::x86_64);
    triple_ = triple.str();
    println(System::out(), "LLVM: using triple: " + triple_);

    auto first = std::make_unique<llvm::Module>("Zinth", *llvmContext_);
    first->setTargetTriple(triple_);

    std::string lookupError;
    target_ = llvm::TargetRegistry::lookupTarget(triple_, lookupError);
    if (target_ == nullptr) {
        failSetUp("TargetRegistry::lookupTarget() failed!\nTriplet: " + triple_ + "\nWith error: " + lookupError);
    }
    llvm::TargetOptions options = targetOptions(m);

    llvm::StringMap<bool> hostFeatures;
    if (!llvm::sys::getHostCPUFeatures(hostFeatures)) {
        println(System::out(), "LLVM: getHostCPUFeatures failed!");
    }
    llvm::SubtargetFeatures features;
    for (const auto& feature : hostFeatures) {
        features.AddFeature(feature.first(), feature.second);
    }
    println(System::out(), "LLVM CPU Features: " + features.getString());

    const llvm::CodeGenOpt::Level level = m ? llvm::CodeGenOpt::Aggressive : llvm::CodeGenOpt::None;
    targetMachine_ = target_->createTargetMachine(triple_, cpu, features.getString(), options, llvm::Reloc::Static,
                                                  llvm::CodeModel::Large, level, true);

    llvm::EngineBuilder builder(std::move(first));
    builder.setEngineKind(llvm::EngineKind::JIT)
        .setErrorStr(&engineError_)
        .setOptLevel(level)
        .setTargetOptions(options)
        .setRelocationModel(llvm::Reloc::Static)
        .setCodeModel(llvm::CodeModel::Large)
        .setMCPU(cpu)
        .setMAttrs(features.getFeatures())
        .setVerifyModules(!m)
        .setMCJITMemoryManager(std::make_unique<llvm::SectionMemoryManager>(mapper_));
    builder.setEmulatedTLS(false);
    engine_.reset(builder.create(targetMachine_));
    if (!engine_) {
        // Without an engine no compile may run on this context.
        failSetUp("EngineBuilder::create() failed!\nTriplet: " + triple_ + "\nWith error: " + engineError_);
    }
    for (const RuntimeSymbol& symbol : runtimeSymbols()) {
        engine_->addGlobalMapping(symbol.name, reinterpret_cast<uint64_t>(symbol.address));
    }

    loopAnalyses_ = std::make_unique<llvm::LoopAnalysisManager>();
    functionAnalyses_ = std::make_unique<llvm::FunctionAnalysisManager>();
    cgsccAnalyses_ = std::make_unique<llvm::CGSCCAnalysisManager>();
    moduleAnalyses_ = std::make_unique<llvm::ModuleAnalysisManager>();
    instrumentationCallbacks_ = std::make_unique<llvm::PassInstrumentationCallbacks>();
    standardInstrumentations_ = std::make_unique<llvm::StandardInstrumentations>(false, false);
    standardInstrumentations_->registerCallbacks(*instrumentationCallbacks_);
    llvm::PipelineTuningOptions tuning;
    tuning.LoopInterleaving = m;
    tuning.LoopVectorization = m;
    tuning.SLPVectorization = m;
    tuning.LoopUnrolling = m;
    tuning.CallGraphProfile = !m;
    tuning.MergeFunctions = m;
    passBuilder_ = std::make_unique<llvm::PassBuilder>(targetMachine_, tuning, llvm::None,
                                                       instrumentationCallbacks_.get());
    passBuilder_->registerModuleAnalyses(*moduleAnalyses_);
    passBuilder_->registerCGSCCAnalyses(*cgsccAnalyses_);
    passBuilder_->registerFunctionAnalyses(*functionAnalyses_);
    passBuilder_->registerLoopAnalyses(*loopAnalyses_);
    passBuilder_->crossRegisterProxies(*loopAnalyses_, *functionAnalyses_, *cgsccAnalyses_, *moduleAnalyses_);
    // LLVM builds no per-module pipeline at O0; the unoptimising context never runs one.
    if (m) {
        modulePasses_ = std::make_unique<llvm::ModulePassManager>(
            passBuilder_->buildPerModuleDefaultPipeline(llvm::PassBuilder::OptimizationLevel::O3));
    }
}

JitCompileContext::~JitCompileContext() = default;

namespace {

// A function the module defines under exactly this name, or null.
llvm::Function* definedFunction(llvm::Module& module, const base::core::String& name)
{
    auto* function = llvm::dyn_cast_or_null<llvm::Function>(module.getNamedValue(name.toStdString()));
    return function != nullptr && !function->isDeclaration() ? function : nullptr;
}

// Port tables come from a file and index the processor's ports: refuse what
// would take it outside them. Empty text when the lists are sound.
std::string checkPorts(zinth_cache::ZinthCompilerCacheEntry& entry)
{
    struct List {
        const char* name;
        bool audio;
        uint64_t count;
        zinth_cache::PortInfo* (*at)(zinth_cache::ZinthCompilerCacheEntry&, uint64_t);
    };
    const List inputs[] = {
        {"audio_inputs", true, entry.getAudioInputsCount(),
         [](zinth_cache::ZinthCompilerCacheEntry& e, uint64_t i) { return e.getAudioInputsAt(i); }},
        {"event_inputs", false, entry.getEventInputsCount(),
         [](zinth_cache::ZinthCompilerCacheEntry& e, uint64_t i) { return e.getEventInputsAt(i); }},
    };
    const List outputs[] = {
        {"audio_outputs", true, entry.getAudioOutputsCount(),
         [](zinth_cache::ZinthCompilerCacheEntry& e, uint64_t i) { return e.getAudioOutputsAt(i); }},
        {"event_outputs", false, entry.getEventOutputsCount(),
         [](zinth_cache::ZinthCompilerCacheEntry& e, uint64_t i) { return e.getEventOutputsAt(i); }},
    };
    for (const List* direction : {inputs, outputs}) {
        const uint64_t ports = direction[0].count + direction[1].count;
        if (direction[0].count > 64) {
            return std::string(direction[0].name) + ": more than 64 audio ports";
        }
        std::set<int32_t> used;
        for (int l = 0; l < 2; ++l) {
            const List& list = direction[l];
            for (uint64_t i = 0; i < list.count; ++i) {
                std::string where = std::string(list.name) + "[" + std::to_string(i) + "]";
                zinth_cache::PortInfo* port = list.at(entry, i);
                if (port == nullptr) {
                    return where + ": no port description";
                }
                int32_t index = port->getIndex();
                if (index < 0 || static_cast<uint64_t>(index) >= ports) {
                    return where + ": index " + std::to_string(index) + " outside 0 to " + std::to_string(ports - 1);
                }
                if (!used.insert(index).second) {
                    return where + ": index " + std::to_string(index) + " used twice";
                }
                if (list.audio) {
                    int32_t channels = port->getChannelCount();
                    if (channels != 1 && channels != 2 && channels != 4 && channels != 8) {
                        return where + ": channel count " + std::to_string(channels) + " is not 1, 2, 4 or 8";
                    }
                } else if (port->getEventSize() < 1 || port->getEventSize() > 32767) {
                    return where + ": event size " + std::to_string(port->getEventSize()) +
                           " outside 1 to 32767";
                }
            }
        }
    }
    return {};
}

} // namespace

void JitCompileContext::compile(JitTask& task)
{
    zinth_cache::ZinthCompilerCacheEntry& entry = *task.getEntry();
    base::core::SmartPtr<ComponentInterface::Descriptor> d(new ComponentInterface::Descriptor());
    task.getInterface()->setDescriptor(d.get());
    task.setState(JitTask::Compiling);

    const std::string ir = entry.getLlvmIr().toStdString();
    const std::string name = bufferName(ir);
    const std::string processSymbol = entry.getProcessSymbol().toStdString();
    const uint64_t start = nowMillis();

    // Failure B: one line, the module (if any) discarded.
    auto refuse = [&](const std::string& message) {
        task.setMessage(message);
        task.setState(JitTask::Failed);
        println(System::err(), "Error while compiling zinth atom " + processSymbol + ": " + message);
    };

    llvm::SMDiagnostic diagnostic;
    std::unique_ptr<llvm::MemoryBuffer> buffer = llvm::MemoryBuffer::getMemBuffer(ir, name, false);
    std::unique_ptr<llvm::Module> module = llvm::parseIR(buffer->getMemBufferRef(), diagnostic, *llvmContext_);
    if (!module) {
        // Failure A: LLVM's diagnostic with its place.
        task.setMessage(diagnostic.getMessage().str());
        task.setState(JitTask::Failed);
        println(System::err(), "Error while compiling zinth atom: " + processSymbol + ": " + diagnostic.getMessage().str());
        println(System::err(), "in " + diagnostic.getFilename().str() + ":" + std::to_string(diagnostic.getLineNo()) +
                                   ":" + std::to_string(diagnostic.getColumnNo()));
        println(System::err(), "> " + diagnostic.getLineContents().str());
        return;
    }
    // IR that parses can still be invalid; LLVM's passes and code generator
    // assume valid IR, so check it in both contexts.
    std::string verifierText;
    llvm::raw_string_ostream verifierStream(verifierText);
    if (llvm::verifyModule(*module, &verifierStream)) {
        verifierStream.flush();
        task.setMessage(verifierText);
        task.setState(JitTask::Failed);
        println(System::err(), "Error while compiling zinth atom: " + processSymbol + ": " + verifierText);
        println(System::err(), "in " + name);
        return;
    }
    std::string portProblem = checkPorts(entry);
    if (!portProblem.empty()) {
        refuse(portProblem);
        return;
    }
    module->setTargetTriple(triple_);
    module->setDataLayout(engine_->getDataLayout());
    if (optimised_) {
        modulePasses_->run(*module, *moduleAnalyses_);
        // Cached results name this module; a later module may reuse its address.
        loopAnalyses_->clear();
        functionAnalyses_->clear();
        cgsccAnalyses_->clear();
        moduleAnalyses_->clear();
    }

    llvm::Function* monoConstructor = nullptr;
    llvm::Function* monoDestructor = nullptr;
    llvm::Function* monoSizeof = nullptr;
    if (entry.getIsPolyphonic() && !entry.getMonoSizeofSymbol().isEmpty()) {
        monoConstructor = definedFunction(*module, entry.getMonoConstructorSymbol());
        monoDestructor = definedFunction(*module, entry.getMonoDestructorSymbol());
        monoSizeof = definedFunction(*module, entry.getMonoSizeofSymbol());
    }
    d->sampleRate = entry.getSampleRate();
    d->blockSize = entry.getBlockSize();
    d->parallelVoiceProcessing = entry.getParallelVoiceProcessing();
    llvm::Function* constructor = definedFunction(*module, entry.getConstructorSymbol());
    llvm::Function* destructor = definedFunction(*module, entry.getDestructorSymbol());
    llvm::Function* process = definedFunction(*module, entry.getProcessSymbol());
    llvm::Function* startFunction = definedFunction(*module, entry.getStartSymbol());
    llvm::Function* stopFunction = definedFunction(*module, entry.getStopSymbol());
    llvm::Function* sizeofFunction = definedFunction(*module, entry.getSizeofSymbol());
    llvm::Function* initValueOutports = definedFunction(*module, entry.getInitValueOutportsSymbol());
    if (constructor == nullptr || destructor == nullptr || process == nullptr) {
        refuse("");
        return;
    }
    // Every entry point is called without a test for null somewhere: refuse
    // rather than hand a missing one on.
    if (startFunction == nullptr || stopFunction == nullptr || sizeofFunction == nullptr ||
        initValueOutports == nullptr) {
        refuse("missing start, stop, sizeof or init-value-outports function");
        return;
    }
    std::vector<llvm::Function*> functions = {constructor, destructor, process, startFunction, stopFunction,
                                              sizeofFunction, initValueOutports, monoConstructor, monoDestructor,
                                              monoSizeof};
    std::vector<std::string> names;
    for (llvm::Function* f : functions) {
        names.push_back(f != nullptr ? f->getName().str() : std::string());
    }
    engine_->addModule(std::move(module));
    engine_->finalizeObject();
    auto addressOf = [this](const std::string& n) { return n.empty() ? 0 : engine_->getFunctionAddress(n); };
    d->constructor = reinterpret_cast<ComponentInterface::Constructor>(addressOf(names[0]));
    d->destructor = reinterpret_cast<ComponentInterface::Destructor>(addressOf(names[1]));
    d->process = reinterpret_cast<ComponentInterface::Process>(addressOf(names[2]));
    d->start = reinterpret_cast<ComponentInterface::Start>(addressOf(names[3]));
    d->stop = reinterpret_cast<ComponentInterface::Stop>(addressOf(names[4]));
    d->instanceSize = reinterpret_cast<uint64_t (*)()>(addressOf(names[5]))();
    d->initValueOutports = reinterpret_cast<ComponentInterface::InitValueOutports>(addressOf(names[6]));
    if (monoSizeof != nullptr) {
        d->monoConstructor = reinterpret_cast<ComponentInterface::MonoFunction>(addressOf(names[7]));
        d->monoDestructor = reinterpret_cast<ComponentInterface::MonoFunction>(addressOf(names[8]));
        d->monoSize = reinterpret_cast<uint64_t (*)()>(addressOf(names[9]))();
    }

    const uint64_t inputs = entry.getAudioInputsCount() + entry.getEventInputsCount();
    const uint64_t outputs = entry.getAudioOutputsCount() + entry.getEventOutputsCount();
    d->isInputConnected = entry.getIsInputConnected();
    d->isInputConnected.resize(inputs, false);
    d->isOutputConnected = entry.getIsOutputConnected();
    d->isOutputConnected.resize(outputs, true);
    for (uint64_t i = 0; i < entry.getAudioInputsCount(); ++i) {
        zinth_cache::PortInfo* port = entry.getAudioInputsAt(i);
        d->audioInputIndices.push_back(port->getIndex());
        d->audioInputChannelCounts.push_back(port->getChannelCount());
        d->audioInputIsDouble.push_back(port->getIsDoublePrecision());
    }
    for (uint64_t i = 0; i < entry.getAudioOutputsCount(); ++i) {
        zinth_cache::PortInfo* port = entry.getAudioOutputsAt(i);
        d->audioOutputIndices.push_back(port->getIndex());
        d->audioOutputChannelCounts.push_back(port->getChannelCount());
        d->audioOutputIsDouble.push_back(port->getIsDoublePrecision());
    }
    for (uint64_t i = 0; i < entry.getEventInputsCount(); ++i) {
        zinth_cache::PortInfo* port = entry.getEventInputsAt(i);
        d->eventInputIndices.push_back(port->getIndex());
        d->eventInputEventSizes.push_back(port->getEventSize());
        d->eventInputIsValue.push_back(port->getKind() == zinth_cache::PortKind::value);
    }
    for (uint64_t i = 0; i < entry.getEventOutputsCount(); ++i) {
        zinth_cache::PortInfo* port = entry.getEventOutputsAt(i);
        d->eventOutputIndices.push_back(port->getIndex());
        d->eventOutputEventSizes.push_back(port->getEventSize());
        d->eventOutputIsValue.push_back(port->getKind() == zinth_cache::PortKind::value);
    }

    const uint64_t elapsed = nowMillis() - start;
    const uint64_t total = totalJitMillis.fetch_add(elapsed) + elapsed;
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%" PRIu64 "ms, total JIT: %" PRIu64 "ms [", elapsed, total);
    println(System::out(), "Zinth JIT took: " + std::string(numbers) + entry.getName().toStdString() + "]");
    task.setState(JitTask::Ready);
}

} // namespace zinth
