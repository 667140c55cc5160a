/*
 * Lets a test run a program as a separate process in a prepared folder and look at what it left
 * behind. makeInstallation lays out the folder and returns its path, runProgram starts a program
 * with a changed environment and collects exit status and output, and readFile and readLines fetch
 * files afterwards. Nothing is shared between calls except the file system and the test's own
 * environment, which is read but not changed.
 */
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace launcher::test {

struct ProgramRun {
    // Stays -1 when the pipes could not be made and nothing ran. 127 also stands for a program
    // that could not be executed, and one killed at the deadline gives 128 + 9 = 137.
    int status = -1; // exit status; 128 + signal when killed
    std::string out;
    std::string err;
};

// Runs a program with its arguments and the environment changed as given
// (an empty value removes a variable), in workingDir, capturing both output
// streams. A program still running after timeoutSeconds is killed, and so is
// one whose test is killed half-way.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment, int timeoutSeconds = 60) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // Only the first equals sign separates, so "A=b=c" is the name "A" with the value "b=c".
        const size_t equals = text.find('=');
        if (equals != std::string::npos) {
            merged[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const auto& [name, value] : environment) {
        if (value.empty()) {
            merged.erase(name);
        } else {
            merged[name] = value;
        }
    }
    std::vector<std::string> envTexts;
    for (const auto& [name, value] : merged) {
        envTexts.push_back(name + "=" + value);
    }
    // The pointers refer into envTexts, which must be complete by now: a later push_back could
    // move the strings and leave them dangling. The same holds for argTexts and argv.
    std::vector<char*> envp;
    for (std::string& text : envTexts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argTexts = {program};
    argTexts.insert(argTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argTexts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    ProgramRun run;
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) {
        return run;
    }
    // Taken before the fork for the child to compare with. The death signal only covers a parent
    // that dies after prctl, so a different parent id reveals one that died earlier.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127); // the test is gone already
        }
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    // Counts the streams not yet at their end. An end is only reported once no process holds the
    // write side, which is why the parent closed its own copies above.
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                   std::chrono::steady_clock::now())
                                 .count());
        // Killed once only; the loop then goes on to collect the output still in the pipes.
        if (wait <= 0 && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        // After the deadline the remaining time is zero or negative, and poll takes a negative
        // time as waiting without limit, hence the fixed second.
        if (::poll(fds, 2, wait > 0 ? wait : 1000) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may report POLLHUP without POLLIN; it must be read all the same, since
            // the read returning 0 is what ends the stream.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (i == 0 ? run.out : run.err).append(buffer, size_t(n));
                } else if (n == 0 || errno != EINTR) {
                    ::close(fds[i].fd);
                    // poll skips entries with a negative descriptor, so the other stream can be
                    // followed alone.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Gives the bytes unchanged, and an empty string when the file cannot be opened.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A last line without a newline still counts, "a\n" is one line, and a file that cannot be opened
// gives an empty list.
inline std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// An installation the launcher can start from: a copy of the program (its
// own path decides where the installation is) and, when asked, a Java
// runtime: a library linked in as jre/lib/server/libjvm.so, or "jre" linked
// to a whole runtime.
inline std::string makeInstallation(const std::string& root, const char* runtimeLibrary,
                                    const char* runtimeHome = nullptr) {
    namespace fs = std::filesystem;
    const std::string installation = root + "/install";
    fs::create_directories(installation + "/bin");
    fs::copy_file(QUONTA_LAUNCHER_PROGRAM, installation + "/QuontaStudio", fs::copy_options::overwrite_existing);
    // Give at most one of the two runtimes: once jre exists as a folder, linking a whole runtime
    // to that name throws. Link targets should be absolute, because a relative one is resolved
    // from the link's folder, not from the working directory.
    if (runtimeLibrary != nullptr) {
        fs::create_directories(installation + "/jre/lib/server");
        fs::create_symlink(runtimeLibrary, installation + "/jre/lib/server/libjvm.so");
    }
    if (runtimeHome != nullptr) {
        fs::create_directory_symlink(runtimeHome, installation + "/jre");
    }
    return installation;
}

} // namespace launcher::test
