#include "engine/vector/InstructionSet.h"

#include <cpuid.h>
#include <cstdio>

namespace engine {

std::string describeInstructionSet(std::uint32_t leaf1Ecx, std::uint32_t leaf7Ebx) {
    std::string line = "Detected instruction set: x64, ";
    if (leaf1Ecx & (1u << 19)) {
        line += "SSE41";
        // AVX is reported together with AVX2; the leaf-1 AVX bit is not consulted on its own.
        if (leaf7Ebx & (1u << 5))
            line += ", AVX, AVX2";
    } else {
        line += "Insufficient";
    }
    return line;
}

void logDetectedInstructionSet() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    std::uint32_t leaf1Ecx = 0, leaf7Ebx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        leaf1Ecx = ecx;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        leaf7Ebx = ebx;
    std::string line = describeInstructionSet(leaf1Ecx, leaf7Ebx);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace engine
