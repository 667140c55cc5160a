#pragma once
// Test support: runs the real QuontaVampHost (or the SDK's simple host) as a child with a private plug-in
// path, writes test audio through libsndfile, and reads feature lines back as numbers.

#include "support/TempDir.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace vamphost::test {

struct ChildResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// How a child runs: by default with VAMP_PATH naming the tests' plug-in folders; `systemPluginPath` leaves
// VAMP_PATH out and points HOME at the test's folder, so that the child searches only the folders it finds
// itself. A non-zero `addressSpaceBytes` limits the child's address space (RLIMIT_AS).
struct ChildSetup {
    bool systemPluginPath = false;
    std::uint64_t addressSpaceBytes = 0;
};

// Runs `arguments` (the first the program) in `dir` with the echo plug-ins' dump file in `dir`; waits for it
// and returns its exit code and output.
inline ChildResult runChild(const std::vector<std::string>& arguments, const base::core::test::TempDir& dir,
                            const ChildSetup& setup = {}) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("VAMP_PATH=", 0) != 0 && entry.rfind("QUONTA_VAMP_ECHO_DUMP=", 0) != 0 &&
            (!setup.systemPluginPath || entry.rfind("HOME=", 0) != 0))
            environment.push_back(entry);
    }
    if (setup.systemPluginPath)
        environment.push_back("HOME=" + dir.path());
    else
        environment.push_back(std::string("VAMP_PATH=") + QUONTA_VAMP_TEST_PATH);
    environment.push_back("QUONTA_VAMP_ECHO_DUMP=" + dir.file("echo.dump"));
    std::vector<char*> envp, argv;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Everything the child needs is made before the fork: after it, only calls safe in a forked child.
    const std::string outPath = dir.file("child.out"), errPath = dir.file("child.err");
    const std::string& folder = dir.path();
    const rlimit limit{rlim_t(setup.addressSpaceBytes), rlim_t(setup.addressSpaceBytes)};
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(folder.c_str()) != 0 ||
            (setup.addressSpaceBytes != 0 && setrlimit(RLIMIT_AS, &limit) != 0))
            _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ChildResult result;
    if (pid < 0)
        return result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

// The echo plug-ins' dump: the initialise record and one record per process call.
struct Dump {
    float rate = 0;
    std::uint32_t channels = 0, step = 0, block = 0;
    struct Call {
        int sec, nsec;
        std::vector<std::vector<float>> channels;
    };
    std::vector<Call> calls;

    explicit Dump(const std::string& bytes) {
        std::size_t at = 0;
        auto take = [&](void* out, std::size_t n) {
            if (at + n > bytes.size())
                throw std::runtime_error("short dump");
            std::memcpy(out, bytes.data() + at, n);
            at += n;
        };
        while (at < bytes.size()) {
            const char kind = bytes[at++];
            if (kind == 'I') {
                std::uint32_t numbers[3];
                take(&rate, 4);
                take(numbers, sizeof numbers);
                channels = numbers[0], step = numbers[1], block = numbers[2];
            } else {
                Call call;
                std::int32_t time[2];
                take(time, sizeof time);
                call.sec = time[0], call.nsec = time[1];
                call.channels.assign(channels, std::vector<float>(block));
                for (auto& channel : call.channels)
                    take(channel.data(), block * sizeof(float));
                calls.push_back(std::move(call));
            }
        }
    }
};

// Writes interleaved frames as a sound file of the given libsndfile format.
inline void writeSound(const std::string& path, int format, int rate, int channels, const std::vector<float>& frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error(std::string("cannot write ") + path + ": " + sf_strerror(nullptr));
    sf_writef_float(file, frames.data(), sf_count_t(frames.size() / std::size_t(channels)));
    sf_close(file);
}

// Quiet noise (-40 dB) with a sharp decaying noise burst starting at each of `times`.
inline std::vector<float> burstSignal(int rate, double seconds, const std::vector<double>& times, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> signal(std::size_t(rate * seconds));
    for (float& s : signal)
        s = 0.01f * uniform(random);
    for (double t : times) {
        const std::size_t start = std::size_t(t * rate);
        for (std::size_t j = 0; j < std::size_t(rate / 10) && start + j < signal.size(); ++j)
            signal[start + j] += 0.8f * float(std::exp(-double(j) / (rate / 60.0))) * uniform(random);
    }
    return signal;
}

// A feature line read back: its time in seconds and its values (our file: "t:v... label"; the simple host's:
// "t: v v ...").
struct Line {
    double time = 0;
    std::vector<double> values;
};

inline std::vector<Line> parseLines(const std::string& text, bool simpleHost) {
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        if (raw.empty())
            continue;
        Line line;
        const std::size_t colon = raw.find(':');
        line.time = std::stod(raw.substr(0, colon));
        if (colon != std::string::npos) {
            std::istringstream values(raw.substr(colon + 1));
            if (simpleHost) {
                double v;
                while (values >> v)
                    line.values.push_back(v);
            } else {
                std::string first;
                values >> first; // one value per line in the files compared
                line.values.push_back(std::stod(first));
            }
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace vamphost::test
