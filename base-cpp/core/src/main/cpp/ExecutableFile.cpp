#include "base/core/ExecutableFile.h"

#include <fcntl.h>
#include <string>

#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/StdInputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"

namespace base::core {

namespace {

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kNtHeadersSize = 264;
constexpr std::uint16_t kDosSignature = 0x5A4D;
// Enough of an ELF identification and header to reach e_machine.
constexpr std::size_t kElfHeadSize = 20;
constexpr std::uint8_t kElfDataBigEndian = 2;

// The Windows machine numbers of the ELF machines a plug-in may be built for,
// so that callers compare one kind of number whatever the file's format; any
// other machine is 0 (unknown), which no caller accepts.
std::uint16_t windowsMachineOfElf(std::uint16_t elfMachine)
{
    switch (elfMachine) {
    case 62: // x86-64
        return 0x8664;
    case 3: // i386
        return 0x014C;
    case 183: // AArch64
        return 0xAA64;
    default:
        return 0;
    }
}

std::uint32_t littleEndian(const std::uint8_t* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

} // namespace

std::uint16_t getImageFileMachineForBinary(const String& path)
{
    const int fd = ::open(path.toStdString().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        StringBuilder message("Could not open file for random access: ");
        message << path;
        throw IOException(message.toString());
    }
    SmartPtr<InputStream> file(new StdInputStream(fd, StdInputStream::OwnsDescriptor::yes, &TextEncoding::UTF8));

    std::uint8_t dosHeader[kDosHeaderSize];
    file->readFully(dosHeader, 4);
    if (dosHeader[0] == 0x7F && dosHeader[1] == 'E' && dosHeader[2] == 'L' && dosHeader[3] == 'F') {
        std::uint8_t* elf = dosHeader;
        file->readFully(elf + 4, kElfHeadSize - 4);
        file->close();
        const std::uint16_t machine = elf[5] == kElfDataBigEndian
                                          ? static_cast<std::uint16_t>(elf[18] << 8 | elf[19])
                                          : static_cast<std::uint16_t>(littleEndian(elf + 18, 2));
        return windowsMachineOfElf(machine);
    }
    file->readFully(dosHeader + 4, sizeof(dosHeader) - 4);
    if (littleEndian(dosHeader, 2) != kDosSignature) {
        throw IOException(String("dosHeader.e_magic != IMAGE_DOS_SIGNATURE"));
    }
    // An offset pointing back into the DOS header wraps to a skip past the
    // end, so such a file ends in EOSException rather than a misread header.
    const std::uint32_t lfanew = littleEndian(dosHeader + 60, 4);
    file->skip(static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(lfanew)) -
                                          static_cast<std::int64_t>(kDosHeaderSize)));
    std::uint8_t ntHeaders[kNtHeadersSize];
    file->readFully(ntHeaders, sizeof(ntHeaders));
    file->close();
    return static_cast<std::uint16_t>(littleEndian(ntHeaders + 4, 2));
}

} // namespace base::core
