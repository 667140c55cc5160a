#pragma once

// The engine's DSP-language compiler: the process's JIT pool behind the
// model side's LLVM-free seam (tmo/math/ZinthCompiler.h). The engine
// program installs `makeJitPoolCompiler` as the seam's factory.

#include <memory>

#include "tmo/math/ZinthCompiler.h"
#include "zinth/JitPool.h"

namespace zinth {

class JitPoolCompiler final : public tmo::common_atoms::ZinthCompiler {
public:
    // Starts the pool's workers. Throws what the pool throws.
    JitPoolCompiler();
    explicit JitPoolCompiler(int workerCount);

    SearchResult search(zinth_cache::ZinthCompilerCacheEntry* entry) override;
    JitPool& getPool() noexcept { return *pool; }

private:
    std::unique_ptr<JitPool> pool;
};

// A new compiler over a new pool, for the seam's factory.
tmo::common_atoms::ZinthCompiler* makeJitPoolCompiler();

} // namespace zinth
