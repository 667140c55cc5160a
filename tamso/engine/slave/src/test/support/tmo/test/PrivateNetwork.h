#pragma once

// PrivateNetwork: moves the calling thread into a network namespace of its
// own with only the loopback interface, up, for tests that start network
// tempo sessions (their discovery multicasts on every interface that is up,
// which must never reach the machine's network). Threads and child processes
// started by this thread while it lives inherit the namespace; the destructor
// moves the thread back to the namespace it came from.
//
// Without the right to create namespaces `available()` is false, and the test
// reports itself skipped.

namespace tmo::test {

class PrivateNetwork {
public:
    PrivateNetwork();
    ~PrivateNetwork();
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    bool available() const noexcept { return entered; }

private:
    int previous = -1;
    bool entered = false;
};

} // namespace tmo::test
