#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "base/core/NamedPipe.h"

namespace base::core {

// NamedServerPipe: the server end of a pipe pair, one pipe per direction.
//
// The pipes are Unix-domain stream sockets named after the pair, in a
// directory private to the user ($XDG_RUNTIME_DIR/quonta, else
// /tmp/quonta-<uid>, mode 0700), so only the same user's processes can
// connect. Each pipe takes exactly one client.
//
// Life cycle: construct (the pipes exist from here on) -> waitForConnection on
// one thread -> NamedPipe -> release. close may come from any thread and makes
// a wait in progress throw; a closed server pipe cannot be waited on again.
class NamedServerPipe : public Object {
public:
    // Creates the requested pipes at once, outbound first. Throws IOException
    // "Could create named pipe: ...".
    NamedServerPipe(const String& name, bool withInbound, bool withOutbound);
    // Closes the connection's streams (ignoring failures) and removes the pipes.
    ~NamedServerPipe() override;

    // Waits without limit until a client has connected to every pipe, then
    // returns the connection: a little-endian 65,536-byte buffered stream per
    // direction (encoding null means UTF-8). Throws IOException "Cannot wait for
    // closed NamedPipe", "Named server pipe was closed" (close during the
    // wait) or "Failed while waiting for outbound/inbound host pipe connection: ...".
    SmartPtr<NamedPipe> waitForConnection(const TextEncoding* encoding);

    // Any thread. Disconnects the connection (NamedPipe::disconnect) and
    // makes a wait in progress throw.
    void close();

    const String& getName() const { return name; }

private:
    struct Pipe {
        int listener = -1;
        std::string path;
        bool listening = false;
    };
    int accept(Pipe& pipe, const char* failureText);
    void stopListening(Pipe& pipe);

    Pipe inbound;  // the client writes, this side reads
    Pipe outbound; // this side writes, the client reads
    bool hasOutbound;
    bool hasInbound;
    std::atomic<bool> closed{false};
    String name;
    SmartPtr<NamedPipe> connection;
    std::mutex mutex; // guards connection and the listeners' state against close
};

} // namespace base::core
