#pragma once

// Test support: the engine program the end-to-end tests start, the AVX2 one
// where the build machine can run it.

namespace tmo::test {

inline const char* engineProgram()
{
#ifdef QUONTA_ENGINE_PROGRAM_AVX2
    return QUONTA_ENGINE_PROGRAM_AVX2;
#else
    return QUONTA_ENGINE_PROGRAM_SSE41;
#endif
}

} // namespace tmo::test
