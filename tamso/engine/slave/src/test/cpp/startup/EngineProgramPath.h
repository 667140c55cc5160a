#pragma once

// Test support: the engine program the end-to-end tests start, the AVX2 one
// where the build machine can run it; or both programs, the SSE4.1 one first.

#include <string>
#include <vector>

namespace tmo::test {

inline const char* engineProgram()
{
#ifdef QUONTA_ENGINE_PROGRAM_AVX2
    return QUONTA_ENGINE_PROGRAM_AVX2;
#else
    return QUONTA_ENGINE_PROGRAM_SSE41;
#endif
}

inline std::vector<std::string> enginePrograms()
{
    std::vector<std::string> out{QUONTA_ENGINE_PROGRAM_SSE41};
#ifdef QUONTA_ENGINE_PROGRAM_AVX2
    out.push_back(QUONTA_ENGINE_PROGRAM_AVX2);
#endif
    return out;
}

} // namespace tmo::test
