#pragma once

#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace base::core {

class TextEncoding;
class NamedPipeInputStream;
class NamedPipeOutputStream;

// One connected pipe pair: a buffered little-endian input stream and output
// stream of 65,536 bytes each (a direction not asked for is null). The streams
// are used by one reading and one writing thread. Releasing it closes both,
// ignoring failures, so releasing a broken connection never throws.
class NamedPipe : public Object {
public:
    // source and sink, when given, are the pipe ends under input and output;
    // waitForInput needs the source, disconnect both.
    NamedPipe(BufferedInputStream* input, BufferedOutputStream* output, const String& name,
              NamedPipeInputStream* source = nullptr, NamedPipeOutputStream* sink = nullptr);
    ~NamedPipe() override;

    // The client end, used by the process that the pipe server started: opens
    // name + "-to-client" for reading (withInput) and name + "-from-client" for
    // writing (withOutput). Does not wait: throws IOException "Could open named
    // pipe handle on client: ..." at once when the server has no such pipe or
    // its one instance is taken. Encoding null means UTF-8.
    static SmartPtr<NamedPipe> connect(const String& name, const TextEncoding* encoding, bool withOutput,
                                       bool withInput);

    BufferedInputStream* getInputStream() const { return input.get(); }
    BufferedOutputStream* getOutputStream() const { return output.get(); }
    const String& getName() const { return name; }

    // Waits at most timeoutNanos (below 0: without limit) until a read of the
    // input would not block: bytes are buffered or waiting, or the writer has
    // gone (the read then throws). False when the time passed first, or when
    // the pipe has no input or no known source. A reading thread's call.
    bool waitForInput(std::int64_t timeoutNanos);

    // Any thread: closes the pipe ends under the buffers, ignoring failures,
    // so that a read or write in progress on another thread ends with an
    // exception. The buffers stay their threads' own: bytes not yet sent
    // are dropped, and the owner's own release closes them as usual.
    void disconnect();

private:
    SmartPtr<BufferedInputStream> input;
    SmartPtr<BufferedOutputStream> output;
    String name;
    NamedPipeInputStream* source; // owned by input
    NamedPipeOutputStream* sink;  // owned by output
};

} // namespace base::core
