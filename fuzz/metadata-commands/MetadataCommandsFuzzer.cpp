// The metadata service's command reader, fed a command stream as the user
// interface's connection feeds it, with the test plug-in format only. The
// input: a 16-bit big-endian length and that many bytes of the test
// preset-discovery library's script, then operations that build the command
// stream (each one byte, then its data):
//   0 command 1: API type byte (raw), library index byte
//   1 command 2: library index byte
//   2 command 3: preset path (length byte + bytes, raw), library index byte,
//     file type id (length byte + bytes, raw)
//   3 command 4
//   4 a command byte the service does not know (raw, taken as is unless 1-4)
//   5 the stream ends inside a command: a command byte 1-3 and 0-3 raw bytes
// Library paths come from a fixed table (the two test libraries, one that
// does not exist, one spelled differently), so that nothing else is loaded.
// Commands 1 run on the host's main thread as the product queues them.
// Invariants: the reader ends only with the end command or an IOException
// (the end of the stream) or a PluginException (an unknown API type).

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "plugin/FakePluginApi.h"
#include "plugin/PluginApi.h"
#include "plugin/PluginHost.h"
#include "pluginhost/PluginMetadataCommandThread.h"

using namespace base::core;

namespace {

void (*setScript)(const char*) = nullptr;

const std::string& libraryPath(std::uint8_t index)
{
    static const std::string paths[] = {
        QUONTA_TEST_PRESET_DISCOVERY_LIBRARY,
        QUONTA_TEST_PLUGIN_LIBRARY,
        "/nonexistent/library.so",
        std::string(QUONTA_TEST_PRESET_DISCOVERY_LIBRARY).insert(1, "/"),
    };
    return paths[index % 4];
}

struct Builder {
    std::vector<std::uint8_t> bytes;
    void byte(std::uint8_t b) { bytes.push_back(b); }
    void string(const std::string& text)
    {
        const auto n = static_cast<std::uint32_t>(text.size());
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(n >> shift));
        }
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
};

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string text()
    {
        std::size_t n = byte();
        n = std::min(n, size - at);
        std::string t(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return t;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    void* library = ::dlopen(QUONTA_TEST_PRESET_DISCOVERY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::abort();
    }
    setScript = reinterpret_cast<void (*)(const char*)>(::dlsym(library, "quonta_test_preset_discovery_set_script"));
    // Held for the whole run: a library the host frees would otherwise leave
    // libFuzzer reading the coverage counters of unmapped code.
    if (::dlopen(QUONTA_TEST_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL) == nullptr) {
        std::abort();
    }
    plugin::fake::registerFakePluginApi();
    for (std::int32_t type : {0, 1, 2}) {
        plugin::unregisterPluginApi(type);
    }
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (setScript == nullptr) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    if (size < 2) {
        return 0;
    }
    const std::size_t scriptLength = std::min<std::size_t>(size - 2, std::size_t{data[0]} << 8 | data[1]);
    const std::string script(reinterpret_cast<const char*>(data + 2), scriptLength);
    if (script.find("append") != std::string::npos) {
        return 0; // the test library's file writer is for tests, not for the fuzzer
    }
    setScript(script.c_str());
    Reader ops{data + 2 + scriptLength, size - 2 - scriptLength};
    Builder stream;
    while (ops.more()) {
        const std::uint8_t op = ops.byte() % 6;
        if (op == 0) {
            stream.byte(1);
            stream.byte(ops.byte());
            stream.string(libraryPath(ops.byte()));
        } else if (op == 1) {
            stream.byte(2);
            stream.string(libraryPath(ops.byte()));
        } else if (op == 2) {
            stream.byte(3);
            stream.string(ops.text());
            stream.string(libraryPath(ops.byte()));
            stream.string(ops.text());
        } else if (op == 3) {
            stream.byte(4);
        } else if (op == 4) {
            const std::uint8_t command = ops.byte();
            stream.byte(command >= 1 && command <= 4 ? 0 : command);
        } else {
            stream.byte(static_cast<std::uint8_t>(1 + ops.byte() % 3));
            const std::uint8_t tail = ops.byte() % 4;
            for (std::uint8_t i = 0; i < tail; ++i) {
                stream.byte(ops.byte());
            }
            break;
        }
    }
    SmartPtr<plugin::PluginHost> host(new plugin::PluginHost(true));
    std::vector<std::uint8_t> answers;
    VectorOutputStream out(&answers);
    MemoryInputStream in(stream.bytes.data(), stream.bytes.size());
    SmartPtr<pluginhost::PluginMetadataCommandThread> thread(
        new pluginhost::PluginMetadataCommandThread(*host, in, out));
    try {
        thread->serveCommands();
    } catch (const IOException&) {
    } catch (const plugin::PluginException&) {
    }
    host->runPendingActions();
    thread = nullptr;
    host->unloadAllPlugins();
    return 0;
}
