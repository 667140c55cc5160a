#pragma once

#include <cstdint>

#include "base/core/String.h"

namespace base::core {

// Any thread. The machine field of a Windows-format executable or library
// (0x8664 x86-64, 0x014C x86, 0xAA64 ARM64), so plug-ins built for another
// architecture can be told apart before loading. An ELF file gives the same
// numbers for its x86-64, i386 and AArch64 machines, 0 for any other. Throws
// EOSException for a
// short file, IOException "dosHeader.e_magic != IMAGE_DOS_SIGNATURE" when the
// file does not start with MZ, IOException "Could not open file for random
// access: " + path when it cannot be opened.
std::uint16_t getImageFileMachineForBinary(const String& path);

} // namespace base::core
