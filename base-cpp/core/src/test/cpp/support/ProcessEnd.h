#pragma once

// Watching other processes end without polling, for the checks that a test
// killed half-way takes everything it started with it: a process descriptor
// (pidfd) becomes readable once its process has ended, whoever its parent is
// and whether or not it has been reaped yet.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace base::core::test {

// A running process as /proc lists it.
struct ProcessEntry {
    pid_t pid;
    pid_t parent;
    std::string command;
};

inline std::vector<ProcessEntry> listedProcesses()
{
    std::vector<ProcessEntry> listed;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
                continue;
            }
            // "pid (comm) state ppid ...": the name may hold spaces and ')'.
            std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
            std::string line;
            std::getline(in, line);
            const std::size_t open = line.find('('), close = line.rfind(')');
            if (open != std::string::npos && close != std::string::npos && close + 4 < line.size()) {
                listed.push_back({pid_t(std::atol(entry->d_name)), pid_t(std::atol(line.c_str() + close + 4)),
                                  line.substr(open + 1, close - open - 1)});
            }
        }
        ::closedir(dir);
    }
    return listed;
}

// Every process below `root` (children, theirs, ...).
inline std::vector<pid_t> descendantsOf(pid_t root)
{
    std::map<pid_t, pid_t> parents;
    for (const ProcessEntry& process : listedProcesses()) {
        parents[process.pid] = process.parent;
    }
    std::vector<pid_t> found;
    for (const auto& [pid, parent] : parents) {
        pid_t above = parent;
        for (int depth = 0; depth < 64 && above > 1; ++depth) {
            if (above == root) {
                found.push_back(pid);
                break;
            }
            const auto next = parents.find(above);
            above = next == parents.end() ? 0 : next->second;
        }
    }
    return found;
}

// Descriptors of processes, taken while they run, so that their ends can be
// awaited after the processes that knew them are gone (a pid alone may be
// reused once reaped).
class ProcessEnds {
public:
    explicit ProcessEnds(const std::vector<pid_t>& pids)
    {
        for (pid_t pid : pids) {
            const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
            if (fd >= 0) {
                watched.push_back({pid, fd});
            } // else ended and reaped already
        }
    }
    ~ProcessEnds()
    {
        for (const Watched& w : watched) {
            ::close(w.fd);
        }
    }
    ProcessEnds(const ProcessEnds&) = delete;
    ProcessEnds& operator=(const ProcessEnds&) = delete;

    // Waits until every watched process has ended (a zombie counts), at most
    // `patience`; answers those still running then.
    std::vector<pid_t> awaitAll(std::chrono::milliseconds patience) const
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::vector<Watched> open = watched;
        while (!open.empty()) {
            std::vector<pollfd> fds;
            for (const Watched& w : open) {
                fds.push_back({w.fd, POLLIN, 0});
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Wakes as soon as any one ends; the rest are waited for again.
            const int ready = ::poll(fds.data(), fds.size(), int(std::max<long long>(0, left.count())));
            if (ready < 0 && errno != EINTR) {
                break;
            }
            std::vector<Watched> still;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if ((fds[i].revents & POLLIN) == 0) {
                    still.push_back(open[i]);
                }
            }
            open = still;
            if (ready == 0) {
                break; // the patience ran out
            }
        }
        std::vector<pid_t> running;
        for (const Watched& w : open) {
            running.push_back(w.pid);
        }
        return running;
    }

private:
    struct Watched {
        pid_t pid;
        int fd;
    };
    std::vector<Watched> watched;
};

// A forked stand-in for a test that will be killed half-way: `body(tell)`
// runs in the child with what it starts still in scope; `tell(line)` hands
// the parent one line and then waits to be killed, so nothing unwinds. The
// parent gets the child's pid and its line (empty when the child ended
// without telling).
struct ToldByChild {
    pid_t pid;
    std::string line;
};

template <class Body>
ToldByChild forkChildThatTellsALine(Body body)
{
    int told[2];
    if (::pipe(told) != 0) {
        return {-1, ""};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(told[0]);
        const int out = told[1];
        body([out](std::string line) {
            line += "\n";
            (void)!::write(out, line.data(), line.size());
            for (;;) {
                ::pause();
            }
        });
        ::_exit(1);
    }
    ::close(told[1]);
    std::string line;
    char c;
    while (child > 0 && ::read(told[0], &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    ::close(told[0]);
    return {child, line};
}

} // namespace base::core::test
