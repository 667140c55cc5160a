#pragma once

#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace base::core {

class TextEncoding;

// One connected pipe pair: a buffered little-endian input stream and output
// stream of 65,536 bytes each (a direction not asked for is null). The streams
// are used by one reading and one writing thread. Releasing it closes both,
// ignoring failures, so releasing a broken connection never throws.
class NamedPipe : public Object {
public:
    NamedPipe(BufferedInputStream* input, BufferedOutputStream* output, const String& name);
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

private:
    SmartPtr<BufferedInputStream> input;
    SmartPtr<BufferedOutputStream> output;
    String name;
};

} // namespace base::core
