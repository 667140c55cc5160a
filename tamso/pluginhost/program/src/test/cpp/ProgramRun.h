#pragma once

// Runs a program as a child with its own environment additions and standard
// input, and collects its exit code and both output streams.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace programtest {

struct ProgramRun {
    int exitCode = -1000; // -1000: ended by a signal
    std::string out;
    std::string err;
};

inline std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// arguments[0] is the program's path. environment: variables set (an empty
// value is set empty); input: the child's standard input; directory: its
// working directory (empty: this process's).
inline ProgramRun runProgram(const std::vector<std::string>& arguments,
                             const std::vector<std::pair<std::string, std::string>>& environment = {},
                             const std::string& input = std::string(), const std::string& directory = std::string())
{
    base::core::test::TempDir dir;
    const std::string inPath = dir.file("in");
    const std::string outPath = dir.file("out");
    const std::string errPath = dir.file("err");
    std::ofstream(inPath) << input;
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& [name, value] : environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        const int in = ::open(inPath.c_str(), O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ProgramRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
    run.out = readWholeFile(outPath);
    run.err = readWholeFile(errPath);
    return run;
}

} // namespace programtest
