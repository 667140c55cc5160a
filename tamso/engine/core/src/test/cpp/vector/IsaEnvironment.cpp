// The AVX2 program skips every test on a processor without AVX2 and FMA.

#include <gtest/gtest.h>

namespace {

class IsaEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
#if defined(QUONTA_ISA_AVX2)
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
            GTEST_SKIP() << "the processor has no AVX2 with FMA";
#endif
    }
};

const ::testing::Environment* const kIsaEnvironment = ::testing::AddGlobalTestEnvironment(new IsaEnvironment);

} // namespace
