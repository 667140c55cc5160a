#pragma once
// The start-up report of the processor's instruction set.

#include <cstdint>
#include <string>

namespace engine {

// Prints "Detected instruction set: x64, " and "SSE41" (then ", AVX, AVX2" when the processor has AVX2) or
// "Insufficient" as one line on standard output. Never stops the program. Main thread, at start-up.
void logDetectedInstructionSet();

// The report line, without the line end, for the CPUID words leaf 1 ECX and leaf 7 (sub-leaf 0) EBX.
// Pure; any thread.
std::string describeInstructionSet(std::uint32_t leaf1Ecx, std::uint32_t leaf7Ebx);

} // namespace engine
