// File lists other X programs offer on the clipboard and in drags: every
// path taken is absolute, holds no NUL, and reads back through the list we
// offer ourselves.

#include "host/windowsystem/UriList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view list(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> files = host::windowsystem::filesOfUriList(list);
    if (files.size() > host::windowsystem::MAX_FILES) {
        std::abort();
    }
    for (const std::string& path : files) {
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
            std::abort();
        }
    }
    if (host::windowsystem::filesOfUriList(host::windowsystem::uriListOfFiles(files)) != files) {
        std::abort();
    }
    return 0;
}
