// One run of the Vamp host as its program makes it after start-up: the
// command line's input file offset (the input's first line) and decoder
// method name (its second line), the configuration file (up to the first NUL
// byte) and the input file (the rest), over the echo test plug-ins.
//
// Promises checked: the run ends with 0 or 1 and nothing escapes it; a file
// whose header gives a rate outside 1 Hz to 2^31 - 1 Hz never gets through.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "FuzzSupport.h"
#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "dsp/AudioDecoderMethod.h"
#include "vamphost/VampHost.h"

namespace {

using base::core::String;

// The run holds at most (block size + 2) frames of every file channel, and
// as many again for the plug-in's channels, whatever the rate: settings of
// huge blocks reach gigabytes, which only cost time. The fuzzer keeps to runs
// below this many samples.
constexpr std::uint64_t kMostBlockSamples = 1u << 22;

struct Paths {
    std::string configuration, input, features;
};

Paths& paths()
{
    static Paths p;
    return p;
}

// The file's rate as the decoder gives it, when it opens; and whether a run
// on it stays small.
struct Shape {
    bool opened = false;
    std::uint32_t rate = 0;
    bool small = true;
};

Shape shapeOf(const String& offsetText, const String& methodName, const vamphost::Settings& settings)
{
    Shape shape;
    std::int64_t block = 0;
    try {
        block = vamphost::requireSetting(settings, "block_size").parseInt(10);
    } catch (const base::core::Exception&) {
        return shape; // the run fails before it opens the file
    }
    const dsp::AudioDecoderMethod* method = vamphost::findAudioDecoderMethod(methodName, false);
    if (method == nullptr) {
        return shape;
    }
    try {
        const std::uint64_t offset = vamphost::parseUInt64(offsetText, 10);
        base::core::SmartPtr<dsp::AudioFrameReader> reader = method->openFile(String(paths().input.c_str()), offset);
        shape.opened = true;
        shape.rate = reader->sampleRate;
        shape.small = std::uint64_t(std::max<std::int64_t>(block, 0) + 2) * 2 *
                          std::max<std::uint32_t>(reader->channelCount, 1) <=
                      kMostBlockSamples;
        reader->close();
    } catch (const base::core::Exception&) {
        // The run meets the same failure and reports it.
    }
    return shape;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/fuzz-vamp-host-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::abort();
    }
    const std::string base = folder;
    paths() = {base + "/analysis.cfg", base + "/input", base + "/features.txt"};
    std::atexit([] {
        for (const std::string* path : {&paths().configuration, &paths().input, &paths().features}) {
            unlink(path->c_str());
        }
        std::string folder = paths().input;
        rmdir(folder.erase(folder.rfind('/')).c_str());
    });
    // Only the echo plug-ins, and none of the test's dumps.
    setenv("VAMP_PATH", QUONTA_FUZZ_VAMP_PATH, 1);
    unsetenv("QUONTA_VAMP_ECHO_DUMP");
    // The run's progress lines, one set per input.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (paths().input.empty()) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    const char* text = reinterpret_cast<const char*>(data);
    const char* nul = static_cast<const char*>(std::memchr(text, '\0', size));
    const std::size_t headSize = nul != nullptr ? std::size_t(nul - text) : size;
    const std::string head(text, headSize);
    const std::size_t firstLineEnd = head.find('\n');
    if (firstLineEnd == std::string::npos) {
        return 0;
    }
    const std::size_t secondLineEnd = head.find('\n', firstLineEnd + 1);
    if (secondLineEnd == std::string::npos) {
        return 0;
    }
    std::string offsetText = head.substr(0, firstLineEnd);
    std::string methodName = head.substr(firstLineEnd + 1, secondLineEnd - firstLineEnd - 1);
    const std::string configuration = head.substr(secondLineEnd + 1);
    const std::size_t inputStart = std::min(headSize + 1, size);
    unlink(paths().features.c_str());
    if (!quonta::fuzz::writeInputFile(paths().configuration,
                                      reinterpret_cast<const std::uint8_t*>(configuration.data()),
                                      configuration.size()) ||
        !quonta::fuzz::writeInputFile(paths().input, data + inputStart, size - inputStart)) {
        return 0;
    }

    Shape shape;
    try {
        vamphost::Settings settings;
        vamphost::parseConfiguration(configuration.data(), configuration.size(), settings);
        shape = shapeOf(String(offsetText.c_str()), String(methodName.c_str()), settings);
    } catch (const base::core::IOException&) {
        // Text that is not UTF-8: the run reports it.
    }
    const bool rateUsable = shape.rate >= 1 && shape.rate <= 0x7FFFFFFFu;
    if (shape.opened && rateUsable && !shape.small) {
        return 0;
    }

    std::string program = "QuontaVampHost";
    std::vector<char*> argv = {program.data(), paths().configuration.data(), paths().input.data(),
                               offsetText.data(), methodName.data(), paths().features.data(), nullptr};
    const int result = vamphost::runCommandLine(6, argv.data());
    if (result != 0 && result != 1) {
        std::abort();
    }
    if (shape.opened && !rateUsable && result == 0) {
        std::abort();
    }
    return 0;
}
