// Readouts across processes: a child process plays the user interface. It
// makes the shared-memory chunk and its records, takes the lightweight
// scope's frames (resetting the handshake) and reads the meter and the note
// observer while this process feeds them a ramp, a square, a sine and notes.
// Every frame it takes must be whole; a second scope record that it never
// resets must hold exactly the first frame; nothing may remain in /dev/shm.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ReadoutFixtures.h"
#include "base/core/SharedMemory.h"
#include "tmo/resource/EngineSharedMemoryManager.h"
#include "tmo/analysis/LightweightOscilloscopeAtom.h"
#include "tmo/analysis/LightweightOscilloscopeNode.h"
#include "tmo/analysis/NoteObserverAtom.h"
#include "tmo/analysis/NoteObserverAtomNode.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/analysis/VuMeterAtom.h"
#include "tmo/analysis/VuMeterNode.h"

namespace tmo::core {
namespace {

// Runs a feeder and a reader in two processes over one chunk of shared memory. The forked child
// creates the chunk, fills in the record sizes and column counts and only then sends the name
// through a pipe. The parent opens the chunk by that name, points four nodes at its records and
// runs them block by block. The first byte of a scope record passes each frame over: the child
// reads at 2 and stores 0 to ask for the next. FRAMES_TAKEN tells the parent when to stop, DONE
// tells the child, and the findings come back through the pipe.
constexpr uint32_t CHUNK_BYTES = 16384;
constexpr uint32_t DONE = 0;          // uint32: the feeding process has stopped
constexpr uint32_t FRAMES_TAKEN = 4;  // uint32: frames the reader took so far
constexpr uint32_t METER = 64;        // headers
// Each record is an 8-byte size word followed by its data, and the offsets leave room for both:
// the scope ends at 128 + 8 + 1040 = 1176, below 1280, and the unread one at 2328, below 2432.
constexpr uint32_t SCOPE = 128;
constexpr uint32_t UNREAD_SCOPE = 1280;
constexpr uint32_t NOTES = 2432;
constexpr uint32_t COLUMNS = 64;
// 16 bytes of state and counts, then for each column a minimum and a maximum float for each of two
// signals: 16 + 2 x 8 x 64 = 1040.
constexpr uint32_t SCOPE_BYTES = 16 + 2 * 8 * COLUMNS;

// Crosses the pipe as raw bytes, which works because both ends are the same program after a fork;
// it must stay free of pointers and owning members.
struct ReaderResult {
    uint32_t framesTaken = 0;
    uint32_t tornFrames = 0;
    uint32_t badLevels = 0;
    uint32_t unreadHandshake = 0;
    uint32_t unreadColumns = 0;
    char name[128] = {};
};

// Acquire makes what the other process wrote before its release store visible to the reads that
// follow. The const is cast away only to form the atomic_ref; nothing is written.
template <class T>
T load(const uint8_t* at)
{
    return std::atomic_ref<T>(*reinterpret_cast<T*>(const_cast<uint8_t*>(at))).load(std::memory_order_acquire);
}
// Release keeps the reads and writes made before it from moving past it, so a flag stored this way
// is seen only once the work before it is done.
template <class T>
void store(uint8_t* at, T value)
{
    std::atomic_ref<T>(*reinterpret_cast<T*>(at)).store(value, std::memory_order_release);
}
float floatAt(const uint8_t* at)
{
    float value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The child: makes the chunk, sends its name, reads until told to stop,
// sends what it found, removes the chunk. Uses nothing but its own memory,
// the chunk and the pipes.
[[noreturn]] void playUserInterface(int toParent)
{
    ReaderResult result;
    {
        // The chunk lives in the inner block so that it is released before the result is sent.
        // `_exit` runs no destructors and would not release it.
        auto chunk = base::core::SharedMemory::createWithUniqueName(CHUNK_BYTES);
        auto* base = static_cast<uint8_t*>(chunk->getDataPointer());
        for (auto [header, size] : {std::pair{METER, 24u}, std::pair{SCOPE, SCOPE_BYTES},
                                    std::pair{UNREAD_SCOPE, SCOPE_BYTES}, std::pair{NOTES, 2080u}}) {
            // The sizes must be in place before the name goes out, because the parent resolves its
            // records as soon as it has the name.
            const uint64_t word = size;
            std::memcpy(base + header, &word, sizeof word);
        }
        store<uint32_t>(base + SCOPE + 8 + 4, COLUMNS);
        store<uint32_t>(base + UNREAD_SCOPE + 8 + 4, COLUMNS);
        const std::string chunkName = chunk->getName().toStdString();
        // Copying one byte less than the zeroed array holds keeps the name terminated even when it
        // is cut short.
        std::strncpy(result.name, chunkName.c_str(), sizeof result.name - 1);
        if (write(toParent, result.name, sizeof result.name) != sizeof result.name) {
            _exit(2);
        }

        const uint8_t* scope = base + SCOPE + 8;
        float lastSeen = -1.0f;
        bool stopping = false;
        while (true) {
            // Read before the records, so that whatever was written ahead of the flag is still
            // picked up by the next pass.
            const bool done = load<uint32_t>(base + DONE) != 0;
            if (load<uint8_t>(scope) == 2) {
                const uint32_t columns = load<uint32_t>(scope + 8);
                // The count is checked before it bounds the loop; a torn count could otherwise
                // lead the reads past the record.
                bool whole = columns >= 1 && columns <= COLUMNS;
                float previous = -1.0f;
                for (uint32_t c = 0; whole && c < columns; ++c) {
                    const uint8_t* column = scope + 16 + 16 * c;
                    const float rampMin = floatAt(column), rampMax = floatAt(column + 4);
                    const float squareMin = floatAt(column + 8), squareMax = floatAt(column + 12);
                    // The ramp only grows; the square is +-0.5.
                    whole = rampMin <= rampMax && rampMin >= previous && std::fabs(squareMin) == 0.5f &&
                            std::fabs(squareMax) == 0.5f;
                    previous = rampMax;
                }
                // The ramp must not fall back between frames either, so an older frame showing up
                // again counts as torn.
                whole = whole && previous >= lastSeen;
                lastSeen = previous;
                result.tornFrames += whole ? 0 : 1;
                ++result.framesTaken;
                store<uint32_t>(base + FRAMES_TAKEN, result.framesTaken);
                // Must come last: once the byte is 0 the node may write the next frame over the
                // columns just read.
                store<uint8_t>(base + SCOPE + 8, 0);
            }
            const uint8_t* meter = base + METER + 8;
            for (uint32_t offset = 0; offset < 20; offset += 4) {
                const float level = floatAt(meter + offset);
                // Written as a negation so that NaN counts as bad too. The small excess over 1
                // leaves room for rounding at the peak of the sine; the float at 16 is exempt from
                // the range.
                if (offset != 16 && !(level >= 0.0f && level <= 1.0001f)) {
                    ++result.badLevels;
                }
            }
            if (stopping) {
                break;
            }
            // Leaves one full pass after DONE is seen, so a frame finished just before the flag is
            // still checked.
            stopping = done;
        }
        result.unreadHandshake = load<uint8_t>(base + UNREAD_SCOPE + 8);
        result.unreadColumns = load<uint32_t>(base + UNREAD_SCOPE + 8 + 8);
    }
    const ssize_t sent = write(toParent, &result, sizeof result);
    close(toParent);
    // Ends the child without the exit handlers and test teardown it inherited from the parent. The
    // codes tell the failures apart: 2 for the name, 3 for the result.
    _exit(sent == sizeof result ? 0 : 3);
}

// A pipe may hand over fewer bytes than asked for, so it reads on until the count is met. End of
// file or an error returns false, which is how a child that died early is noticed.
bool readAll(int fd, void* into, size_t bytes)
{
    auto* at = static_cast<uint8_t*>(into);
    while (bytes > 0) {
        const ssize_t got = read(fd, at, bytes);
        if (got <= 0) {
            return false;
        }
        at += got;
        bytes -= size_t(got);
    }
    return true;
}

TEST(ReadoutsCrossProcess, AReaderInAnotherProcessTakesWholeFrames)
{
    test::engineModel();
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Forks before the client and the nodes exist, so the child inherits none of them.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        playUserInterface(pipeFds[1]);
    }
    // While the parent held its own write end open, a dead child would never give end of file and
    // `readAll` would hang.
    close(pipeFds[1]);
    ReaderResult result;
    // Also serves as the start signal: it blocks until the child has made the chunk and filled in
    // its headers.
    ASSERT_TRUE(readAll(pipeFds[0], result.name, sizeof result.name));
    const std::string name = result.name;

    {
        base::core::SmartPtr<base::core::SharedMemoryClient> client(new base::core::SharedMemoryClient());
        client->openSharedMemory(base::core::String(name.c_str()), CHUNK_BYTES);
        // Has to precede the resolve calls below, which turn bare offsets into records of this
        // client's chunk.
        setSharedMemoryClient(client);
        auto* chunk = static_cast<uint8_t*>(sharedMemoryClient()->getBase(0));

        // Size 0 leaves the helper without a record in the fixture's own memory; the shared one is
        // set below.
        test::Readout<VuMeterNode> meter(m.vuMeterAtomClass.get(), 0);
        test::Readout<LightweightOscilloscopeNode> scope(m.lightweightOscilloscopeAtomClass.get(), 0);
        test::Readout<LightweightOscilloscopeNode> unread(m.lightweightOscilloscopeAtomClass.get(), 0);
        test::Readout<NoteObserverAtomNode> notes(m.noteObserverAtomClass.get(), 0);
        meter.setRecord(resolveSharedMemoryRecord(int32_t(METER)));
        scope.setRecord(resolveSharedMemoryRecord(int32_t(SCOPE)));
        unread.setRecord(resolveSharedMemoryRecord(int32_t(UNREAD_SCOPE)));
        notes.setRecord(resolveSharedMemoryRecord(int32_t(NOTES)));
        ASSERT_EQ(meter.node->getRecord().size, 24u);

        // Chunks of 128 frames: one column each (128 samples per column).
        test::AudioInput sine(128, 2), ramp(128, 1), square(128, 1);
        engine::EventOutport noteInput(12, 8);
        meter.sendInt(VuMeterNode::CHANNELS_MESSAGE, 2);
        meter.node->connectInport(0, &sine.port);
        for (auto* s : {&scope, &unread}) {
            s->sendInt(LightweightOscilloscopeNode::SIGNALS_MESSAGE, 2);
            s->node->connectInport(0, &ramp.port);
            s->node->connectInport(1, &square.port);
        }
        notes.node->connectInport(0, &noteInput);
        // Looking starts only after records, signal counts and ports are set. The list type is
        // spelled out because the four node classes have just this base in common here.
        for (auto* looked : std::initializer_list<engine::Processable*>{meter.node, scope.node, unread.node, notes.node}) {
            engine::Arguments yes;
            yes.addBool(true);
            looked->processMessage(0, &yes);
        }

        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        uint32_t chunkIndex = 0;
        // Stops after 200 frames taken, or after 60 seconds if the reader stalls, and then the
        // check on `framesTaken` fails instead of the test hanging.
        while (load<uint32_t>(chunk + FRAMES_TAKEN) < 200 && std::chrono::steady_clock::now() < limit) {
            std::vector<float> samples(256);
            for (uint32_t j = 0; j < 128; ++j) {
                // The running sample index keeps the sine continuous from block to block; both
                // channels get the same value.
                samples[2 * j] = samples[2 * j + 1] = float(std::sin(0.05 * double(chunkIndex * 128 + j)));
            }
            sine.set(samples);
            // The ramp is constant within a block and equals its number, so in block 7 both
            // minimum and maximum are 7 and the reader can tell the order of columns.
            ramp.setCompressed({float(chunkIndex)});
            square.setCompressed({chunkIndex % 2 == 0 ? 0.5f : -0.5f});
            noteInput.getBuffer()->clear();
            engine::NoteEvent event{};
            event.type = chunkIndex % 2 == 0 ? engine::NoteEvent::noteOn : engine::NoteEvent::noteOff;
            event.key = int32_t(chunkIndex % 128);
            event.velocity = 0.5f;
            noteInput.getBuffer()->append(event);
            // Raises the readout tick in every third block only, so the nodes also run through
            // blocks without one.
            const engine::Context context = test::blockContext(128, chunkIndex % 3 == 0);
            ASSERT_TRUE(meter.run(context));
            ASSERT_TRUE(scope.run(context));
            ASSERT_TRUE(unread.run(context));
            ASSERT_TRUE(notes.run(context));
            ++chunkIndex;
        }
        // Must come before the read below: the child sends its result only after it has seen the
        // flag, so the other order would block for good.
        store<uint32_t>(chunk + DONE, 1);
        ASSERT_TRUE(readAll(pipeFds[0], &result, sizeof result));
        // Empties the records while the chunk is still mapped, so that no node points into it when
        // the nodes are destroyed at the end of the block.
        for (auto* s : {&scope, &unread}) {
            s->setRecord({});
        }
        meter.setRecord({});
        notes.setRecord({});
        setSharedMemoryClient(nullptr);
    }
    close(pipeFds[0]);
    int status = 0;
    // Waiting for the child to end makes the look into /dev/shm below meaningful, since nothing of
    // it can still be running.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_GE(result.framesTaken, 200u);
    EXPECT_EQ(result.tornFrames, 0u);
    EXPECT_EQ(result.badLevels, 0u);
    // More than 200 blocks ran against this record, so a state of 2 with a single column shows
    // that the node wrote nothing further while the byte was not reset.
    EXPECT_EQ(result.unreadHandshake, 2u) << "the record nobody reset holds its frame";
    EXPECT_EQ(result.unreadColumns, 1u) << "exactly the first frame (one column)";
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + name));
}

} // namespace
} // namespace tmo::core
