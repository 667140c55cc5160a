/*
 * Connects both ends of named pipes inside one process. The server must exist before a client
 * connects; waitForConnection then hands out the server's end, even when the client came first.
 * The streams are buffered, so a write is followed by a flush before the other end can count on
 * the bytes. Closing the server also ends reads and writes on the connection it handed out, and
 * the tests with threads do this while a call is in progress.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "base/core/Exception.h"
#include "base/core/NamedPipe.h"
#include "base/core/NamedServerPipe.h"
#include "base/core/StringBuilder.h"
#include "IoTestSupport.h"

using namespace base::core;
using iotest::messageOf;

namespace {

// True once the thread blocks in accept, the wait for a client. Where the
// kernel does not show the call, a sleeping thread is taken for it.
bool isWaitingForClient(pid_t tid) {
    // The syscall file begins with the number of the call in which the thread is blocked. For a
    // running thread it holds a word instead, the number does not parse, and the state in the stat
    // file decides.
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::ifstream syscall(task + "/syscall");
    long number = -1;
    if (syscall >> number) {
        return number == SYS_accept4 || number == SYS_accept;
    }
    std::ifstream stat(task + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread's name stands in parentheses and may itself contain spaces and parentheses, so
    // the last closing one is sought. The state letter follows after one space: in "12 (a) b) S"
    // it is the S, two places on.
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

} // namespace

TEST(NamedPipe, ClientConnectedBeforeTheWaitIsAcceptedAndStreamsAreLittleEndian) {
    const String name(iotest::uniqueName("pipe"));
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(name, true, true));
    // Connecting does not need a thread that is already waiting, which lets one thread play both
    // sides here.
    SmartPtr<NamedPipe> client = NamedPipe::connect(name, nullptr, true, true);
    SmartPtr<NamedPipe> connection = server->waitForConnection(nullptr);

    connection->getOutputStream()->writeInt32(0x01020304);
    connection->getOutputStream()->writeString(String("\xC3\xA9"));
    connection->getOutputStream()->flush();
    // Four bytes for the integer, four that precede the string's text and two for its one
    // character make 10.
    EXPECT_EQ(client->getInputStream()->available(), 10u) << "what waits can be read without blocking";
    uint8_t bytes[10];
    client->getInputStream()->readFully(bytes, 10);
    EXPECT_EQ(client->getInputStream()->available(), 0u);
    // The integer goes out lowest byte first. The next four bytes, read the same way, are
    // 0x80000001, and then U+00E9 follows as 00 E9, highest byte first, unlike the integers.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 10),
              (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0x01, 0x00, 0x00, 0x80, 0x00, 0xE9}));

    client->getOutputStream()->writeInt32(7);
    client->getOutputStream()->flush();
    EXPECT_EQ(connection->getInputStream()->readInt32(), 7);
}

TEST(NamedPipe, ConnectWithoutServerFailsAtOnce) {
    const String name(iotest::uniqueName("absent"));
    EXPECT_EQ(messageOf([&] { NamedPipe::connect(name, nullptr, true, true); }),
              String("Could open named pipe handle on client: No such file or directory"));
}

TEST(NamedPipe, SecondClientOfATakenPipeIsRefused) {
    const String name(iotest::uniqueName("taken"));
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(name, true, true));
    SmartPtr<NamedPipe> first = NamedPipe::connect(name, nullptr, true, true);
    SmartPtr<NamedPipe> connection = server->waitForConnection(nullptr);
    // Only the start of the message is compared, so the system's reason for the refusal is left
    // open.
    const String message = messageOf([&] { NamedPipe::connect(name, nullptr, true, true); });
    EXPECT_EQ(message.toStdString().rfind("Could open named pipe handle on client: ", 0), 0u) << message.toStdString();
}

TEST(NamedPipe, ServerCloseEndsTheClientsReads) {
    const String name(iotest::uniqueName("close"));
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(name, true, true));
    SmartPtr<NamedPipe> client = NamedPipe::connect(name, nullptr, true, true);
    // The returned connection is not kept; the client's reads are ended through the server alone.
    server->waitForConnection(nullptr);
    server->close();
    EXPECT_EQ(messageOf([&] { client->getInputStream()->readByte(); }), String("End of stream: Broken pipe"));
    EXPECT_EQ(messageOf([&] { server->waitForConnection(nullptr); }), String("Cannot wait for closed NamedPipe"));
}

TEST(NamedPipe, CloseFromAnotherThreadEndsTheWait) {
    const String name(iotest::uniqueName("wait"));
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(name, true, true));
    std::atomic<pid_t> waiter{0};
    String message;
    std::thread thread([&] {
        // The kernel's thread id names the folder under /proc/self/task, which std::thread::id
        // does not give. Zero means that the thread has not got this far.
        waiter = pid_t(::syscall(SYS_gettid));
        message = messageOf([&] { server->waitForConnection(nullptr); });
    });
    // Closing before the thread blocks would give "Cannot wait for closed NamedPipe" instead of
    // the message for an interrupted wait. The loop gives up after 10000 rounds of at least 1 ms,
    // about ten seconds, and closes anyway, so the test does not wait here for ever.
    for (int i = 0; i < 10000 && (waiter == 0 || !isWaitingForClient(waiter)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server->close();
    // The message is a plain String written by the other thread, so it may be read only after the
    // join.
    thread.join();
    EXPECT_EQ(message, String("Named server pipe was closed"));
    EXPECT_EQ(messageOf([&] { server->waitForConnection(nullptr); }), String("Cannot wait for closed NamedPipe"));
    EXPECT_EQ(messageOf([&] { NamedPipe::connect(name, nullptr, true, true); }),
              String("Could open named pipe handle on client: No such file or directory"))
        << "a closed server removes its pipes";
}

// The plug-in host's proxy closes its server pipes from whichever thread
// learns of the host's death, while its reply thread is inside a read and
// another thread may be writing a request. Both end with an exception; the
// descriptors are not given back while the calls are inside them, and the
// writer's buffer stays its own (ThreadSanitizer reported both before).
TEST(NamedPipe, ServerClosedFromAnotherThreadEndsTheReadAndTheWriteInProgress) {
    const String name(iotest::uniqueName("busy"));
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(name, true, true));
    SmartPtr<NamedPipe> client = NamedPipe::connect(name, nullptr, true, true);
    SmartPtr<NamedPipe> connection = server->waitForConnection(nullptr);
    std::atomic<int> written{0};
    String readEnd;
    String writeEnd;
    // Blocks from the start, since the client sends nothing.
    std::thread reader([&] { readEnd = messageOf([&] { connection->getInputStream()->readInt32(); }); });
    std::thread writer([&] {
        writeEnd = messageOf([&] {
            // The client never reads: the writes block once the socket is full.
            for (;;) {
                // fetch_add returns the value before the addition, so the first integer sent is 0,
                // which the last check expects.
                connection->getOutputStream()->writeInt32(written.fetch_add(1));
                connection->getOutputStream()->flush();
            }
        });
    });
    // A hundred integers show that the writer is under way; the pause after the loop gives it time
    // to fill the socket and block.
    while (written.load() < 100) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server->close();
    reader.join();
    writer.join();
    EXPECT_EQ(readEnd.toStdString().rfind("End of stream: ", 0), 0u) << readEnd.toStdString();
    EXPECT_EQ(writeEnd.toStdString().rfind("Error writing to named pipe: ", 0), 0u) << writeEnd.toStdString();
    EXPECT_EQ(client->getInputStream()->readInt32(), 0) << "what was sent before the close arrives";
}

TEST(NamedPipe, ServerRefusesNamesOutsideItsDirectory) {
    // The name would lead out of the directory in which the pipes live, so the constructor throws
    // and no server comes into being.
    EXPECT_EQ(messageOf([&] { NamedServerPipe(String("../x"), true, true); }),
              String("Could create named pipe: Invalid argument"));
}

TEST(NamedPipe, OneDirectionOnly) {
    const String name(iotest::uniqueName("one"));
    // The flags describe directions of the pipe, not the streams of the end they are passed to:
    // the same false and true leave the server without an input stream and the client without an
    // output stream.
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(name, false, true));
    SmartPtr<NamedPipe> client = NamedPipe::connect(name, nullptr, false, true);
    SmartPtr<NamedPipe> connection = server->waitForConnection(nullptr);
    EXPECT_EQ(connection->getInputStream(), nullptr);
    EXPECT_EQ(client->getOutputStream(), nullptr);
    connection->getOutputStream()->writeByte(9);
    connection->getOutputStream()->flush();
    EXPECT_EQ(client->getInputStream()->readByte(), 9);
}

// The wait a paced reader sleeps in instead of the read: it must end for
// bytes in the socket, for bytes the buffer holds already (the socket is
// empty then), and for a writer that has gone, on both ends of a pair;
// otherwise it ends when the time is up.
TEST(NamedPipe, WaitForInputEndsForBytesBufferedBytesOrAGoneWriterElseWhenTheTimeIsUp) {
    const String name(iotest::uniqueName("pipe"));
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(name, true, true));
    SmartPtr<NamedPipe> client = NamedPipe::connect(name, nullptr, true, true);
    SmartPtr<NamedPipe> connection = server->waitForConnection(nullptr);
    for (NamedPipe* reader : {client.get(), connection.get()}) {
        NamedPipe* writer = reader == client.get() ? connection.get() : client.get();
        const auto begin = std::chrono::steady_clock::now();
        // The time is given in nanoseconds: 3000000 are 3 ms, the least that must have passed by
        // the next check.
        EXPECT_FALSE(reader->waitForInput(3000000));
        EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(3));
        writer->getOutputStream()->writeInt32(1);
        writer->getOutputStream()->writeInt32(2);
        writer->getOutputStream()->flush();
        // The bytes are already flushed, so there is something to end this wait, for which no time
        // limit is set.
        EXPECT_TRUE(reader->waitForInput(-1));
        EXPECT_EQ(reader->getInputStream()->readInt32(), 1) << "the buffer took both";
        EXPECT_TRUE(reader->waitForInput(0)) << "the second is in the buffer, not in the socket";
        EXPECT_EQ(reader->getInputStream()->readInt32(), 2);
        EXPECT_FALSE(reader->waitForInput(0));
        std::thread late([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            writer->getOutputStream()->writeInt32(3);
            writer->getOutputStream()->flush();
        });
        // The 30 seconds are only an upper bound. The write, after about 2 ms, is what should end
        // the wait.
        EXPECT_TRUE(reader->waitForInput(std::int64_t{30} * 1000000000));
        late.join();
        EXPECT_EQ(reader->getInputStream()->readInt32(), 3);
    }
    client->getOutputStream()->close();
    // True does not promise bytes: a gone writer also ends the wait, and the read that follows
    // throws.
    EXPECT_TRUE(connection->waitForInput(std::int64_t{30} * 1000000000)) << "the writer has gone";
    EXPECT_THROW(connection->getInputStream()->readInt32(), EOSException);
    // A pipe without an input stream has nothing to wait for and must answer false.
    SmartPtr<NamedPipe> outputOnly(new NamedPipe(nullptr, nullptr, name));
    EXPECT_FALSE(outputOnly->waitForInput(0));
}
