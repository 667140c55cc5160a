#pragma once

// What a test's child processes leave in /dev/shm. Shared memory and named
// semaphores have machine-wide names that outlive every process, so a child
// that dies (or a parent that forgets a dead child's blocks) leaves them for
// good. A name alone does not say whose it is, and other tests run beside
// this one, so the watch samples, while the test runs, the /dev/shm entries
// that this process's descendants hold open or mapped; what is left of them
// once the children are gone was theirs and is a leftover. Names a child
// creates and removes between two samples are not seen. What this process
// holds itself is its own, though a child forked and not yet started on its
// program shares the descriptor (a lock file a test keeps open, say).
//
// Test thread only: construct before starting the children, call left()
// after they have ended. A child that holds an entry only briefly should
// hold it until awaitSeen() says the watch has seen it. A child the test
// forks itself is forked through fork(), never between two of the watch's
// allocations: it would inherit the locks the sampling thread held, in an
// allocator that is not fork-safe (a sanitizer's), and hang on its own
// first allocation.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace base::core::test {

class SharedMemoryWatch {
public:
    SharedMemoryWatch() : sampler([this] { sample(); }) {}
    ~SharedMemoryWatch() { stop(); }
    SharedMemoryWatch(const SharedMemoryWatch&) = delete;
    SharedMemoryWatch& operator=(const SharedMemoryWatch&) = delete;

    // The entries the children held that still exist, after waiting up to
    // `settle` for a child that is still ending to remove its own.
    std::vector<std::string> left(std::chrono::milliseconds settle = std::chrono::seconds(3))
    {
        stop();
        const auto limit = std::chrono::steady_clock::now() + settle;
        std::vector<std::string> remaining;
        do {
            remaining.clear();
            for (const std::string& name : seen) {
                if (std::filesystem::exists("/dev/shm/" + name)) {
                    remaining.push_back(name);
                }
            }
            if (remaining.empty()) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < limit);
        return remaining;
    }

    // Waits until the watch has seen at least `count` entries held by the
    // children, or `limit` passed; one sample walks all of /proc, which on a
    // loaded machine can take long. Tells whether it saw them.
    bool awaitSeen(std::size_t count, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return sampled.wait_for(lock, limit, [&] { return seen.size() >= count; });
    }

    // Forks this process between two samples (the sampling thread holds no
    // lock then); answers as ::fork does. The child keeps to what is safe
    // after a fork of a process with threads until it execs or exits.
    pid_t fork()
    {
        std::lock_guard<std::mutex> lock(sampling);
        return ::fork();
    }

    // Every entry seen held by a child so far (for messages).
    std::size_t seenCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }

private:
    void stop()
    {
        running = false;
        if (sampler.joinable()) {
            sampler.join();
        }
    }

    void sample()
    {
        while (running) {
            std::unique_lock<std::mutex> pass(sampling);
            std::set<ino_t> held;
            for (const pid_t pid : descendants()) {
                collectHeld(pid, held);
            }
            std::set<ino_t> own;
            collectHeld(::getpid(), own);
            for (const ino_t inode : own) {
                held.erase(inode);
            }
            const std::set<std::string> names = entriesOf(held);
            {
                std::lock_guard<std::mutex> lock(mutex);
                seen.insert(names.begin(), names.end());
            }
            pass.unlock();
            sampled.notify_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The live processes whose parent chain leads to this one.
    static std::vector<pid_t> descendants()
    {
        std::unordered_map<pid_t, pid_t> parents;
        if (DIR* proc = ::opendir("/proc")) {
            while (const dirent* entry = ::readdir(proc)) {
                const pid_t pid = pid_t(std::atol(entry->d_name));
                if (pid <= 0) {
                    continue;
                }
                std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
                std::string line;
                if (!std::getline(stat, line)) {
                    continue;
                }
                // "pid (comm) state ppid ...": comm may hold spaces and ')'.
                const std::size_t close = line.rfind(')');
                if (close == std::string::npos) {
                    continue;
                }
                std::istringstream rest(line.substr(close + 1));
                char state = 0;
                pid_t parent = 0;
                rest >> state >> parent;
                parents[pid] = parent;
            }
            ::closedir(proc);
        }
        const pid_t self = ::getpid();
        std::vector<pid_t> found;
        for (const auto& [pid, parent] : parents) {
            pid_t up = parent;
            for (int depth = 0; depth < 64 && up > 1; ++depth) {
                if (up == self) {
                    found.push_back(pid);
                    break;
                }
                const auto next = parents.find(up);
                up = next != parents.end() ? next->second : 0;
            }
        }
        return found;
    }

    // The inodes of /dev/shm files `pid` has open (a descriptor) or mapped.
    // By inode, not by path: a semaphore's creator maps a temporary file that
    // it then links to the semaphore's name, so its mapping names no entry.
    static void collectHeld(pid_t pid, std::set<ino_t>& held)
    {
        const std::string base = "/proc/" + std::to_string(pid);
        const std::string prefix = "/dev/shm/";
        if (DIR* fds = ::opendir((base + "/fd").c_str())) {
            while (const dirent* entry = ::readdir(fds)) {
                const std::string link = base + "/fd/" + entry->d_name;
                char target[4096];
                const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
                struct stat file {};
                if (length > 0 && std::string(target, std::size_t(length)).rfind(prefix, 0) == 0 &&
                    ::stat(link.c_str(), &file) == 0) {
                    held.insert(file.st_ino);
                }
            }
            ::closedir(fds);
        }
        // "address perms offset dev inode path"
        std::ifstream maps(base + "/maps");
        std::string line;
        while (std::getline(maps, line)) {
            if (line.find(" " + prefix) == std::string::npos) {
                continue;
            }
            std::istringstream fields(line);
            std::string address, perms, offset, device;
            unsigned long long inode = 0;
            if (fields >> address >> perms >> offset >> device >> inode && inode != 0) {
                held.insert(ino_t(inode));
            }
        }
    }

    // The /dev/shm entries whose inode is in `held`.
    static std::set<std::string> entriesOf(const std::set<ino_t>& held)
    {
        std::set<std::string> names;
        if (held.empty()) {
            return names;
        }
        if (DIR* shm = ::opendir("/dev/shm")) {
            while (const dirent* entry = ::readdir(shm)) {
                struct stat file {};
                const std::string name = entry->d_name;
                if (name != "." && name != ".." && ::lstat(("/dev/shm/" + name).c_str(), &file) == 0 &&
                    held.count(file.st_ino) != 0) {
                    names.insert(name);
                }
            }
            ::closedir(shm);
        }
        return names;
    }

    std::mutex mutex;
    // Held by the sampling thread through each sample.
    std::mutex sampling;
    std::condition_variable sampled;
    std::set<std::string> seen;
    std::atomic<bool> running{true};
    std::thread sampler;
};

} // namespace base::core::test
