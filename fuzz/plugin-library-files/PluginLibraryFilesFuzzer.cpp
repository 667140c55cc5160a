// Bytes as a plug-in library file into the machine-type check the loaders
// run before mapping anything, and as a text a plug-in hands over into the
// plug-in text decoder.
// Invariants: the check answers a machine or throws the base library's input
// exceptions; the decoder never throws and gives at most one code point per byte.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "base/core/Exception.h"
#include "base/core/ExecutableFile.h"
#include "plugin/PluginText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/tmp/quonta-fuzz-plugin-library-" + std::to_string(::getpid()) + ".so";
    if (!quonta::fuzz::writeInputFile(path, data, size)) {
        return 0;
    }
    try {
        base::core::getImageFileMachineForBinary(base::core::String(path.c_str()));
    } catch (const base::core::IOException&) {
        // Short, foreign or unreadable: the loader's "... failed." report.
    }
    ::unlink(path.c_str());

    const base::core::String text = plugin::decodePluginText(data, size);
    if (static_cast<std::size_t>(text.length()) > size) {
        std::abort();
    }
    return 0;
}
