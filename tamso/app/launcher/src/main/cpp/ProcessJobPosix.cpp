/*
 * Ends the processes descended from this one when it exits, using the Linux child subreaper
 * setting and the parent links in /proc. becomeJobRoot has to run first, so that orphaned
 * descendants become children of this process instead of escaping; endJob then kills and reaps in
 * rounds.
 */
#include "launcher/ProcessJob.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace launcher {

namespace {

// Parent of every process, read from /proc/<pid>/stat (the command name in
// parentheses may hold spaces, so the fields after its last ')' are used).
std::map<pid_t, pid_t> readParents() {
    std::map<pid_t, pid_t> parents;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return parents;
    }
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Entries that are not purely a number are not processes.
        if (end == entry->d_name || *end != '\0') {
            continue;
        }
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text;
        std::getline(stat, text);
        const size_t close = text.rfind(')');
        // In "12 (sh) S 7 ..." the last ')' is at 6, so the parent's id starts at 6 + 4 = 10. A
        // process that ended meanwhile gives an empty line and is skipped.
        if (close == std::string::npos || close + 4 >= text.size()) {
            continue;
        }
        // ") S ppid ..."
        const long parent = std::strtol(text.c_str() + close + 4, nullptr, 10);
        parents[pid_t(pid)] = pid_t(parent);
    }
    ::closedir(proc);
    return parents;
}

// Climbs from each process towards the root. The depth limit ends the climb even if the links,
// read one after another while processes change, form a loop.
std::vector<pid_t> descendantsOf(pid_t root) {
    const std::map<pid_t, pid_t> parents = readParents();
    std::vector<pid_t> result;
    for (const auto& [pid, parent] : parents) {
        pid_t ancestor = parent;
        for (int depth = 0; depth < 64 && ancestor > 1; ++depth) {
            if (ancestor == root) {
                result.push_back(pid);
                break;
            }
            auto found = parents.find(ancestor);
            ancestor = found == parents.end() ? 0 : found->second;
        }
    }
    return result;
}

} // namespace

void becomeJobRoot() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The static makes the registration happen once, however often this is called.
    static const bool registered = [] {
        std::atexit(endJob);
        return true;
    }();
    (void)registered;
}

void endJob() {
    const pid_t self = ::getpid();
    // Killed children's own children are handed to us (we are their reaper),
    // so repeat until nothing is left.
    for (int round = 0; round < 16; ++round) {
        const std::vector<pid_t> descendants = descendantsOf(self);
        for (pid_t pid : descendants) {
            ::kill(pid, SIGKILL);
        }
        bool reaped = false;
        for (;;) {
            // After a kill this blocks until no child is left; when no descendants were found it
            // merely collects children that have already ended.
            const pid_t pid = ::waitpid(-1, nullptr, descendants.empty() ? WNOHANG : 0);
            if (pid > 0) {
                reaped = true;
                continue;
            }
            if (pid < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        // Done when a round found nothing to kill and nothing to reap.
        if (descendants.empty() && !reaped) {
            return;
        }
    }
}

} // namespace launcher
