#pragma once
// Test support: runs the real QuontaVampHost (or the SDK's simple host) as a child with a private plug-in
// path, writes test audio through libsndfile, and reads feature lines back as numbers.

#include "support/TempDir.h"

#include <sndfile.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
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

// Runs `arguments` (the first the program) in `dir` with VAMP_PATH set to the tests' plug-in folders and the
// echo plug-ins' dump file in `dir`; waits for it and returns its exit code and output.
inline ChildResult runChild(const std::vector<std::string>& arguments, const base::core::test::TempDir& dir) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("VAMP_PATH=", 0) != 0 && entry.rfind("QUONTA_VAMP_ECHO_DUMP=", 0) != 0)
            environment.push_back(entry);
    }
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

    const std::string outPath = dir.file("child.out"), errPath = dir.file("child.err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ChildResult result;
    if (failed != 0)
        return result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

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
