#pragma once
// engine::MediaManager — the process-wide sample cache and its "Media Manager" thread.
//
// Aims: players ask for a sample handle (MedaItem) by path and byte offset and register loaders naming the
// 65536-frame blocks they need; all file work runs on one background thread fed by a lock-free job queue, so
// audio-thread readers never wait for the disk. While the queue is stopped (offline rendering) every request
// runs its job and a full service pass in the caller's thread, so it returns with the wanted blocks loaded.
// Invariants: `files` and `handles` are guarded by the media lock; `openSamples`, the stores, the block cache
// and the files being written are touched only by jobs and service passes (one thread, or the sync lock).
// Life cycle: requestOpenSample -> OpenSampleJob -> service passes (open, load, cache) -> last reference
// dropped -> requestCloseSample -> CloseSampleJob frees the handle.

#include "base/core/ConcurrentQueue.h"
#include "base/core/FileInputStream.h"
#include "base/core/Mutex.h"
#include "base/core/RefCountable.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Thread.h"
#include "dsp/AudioDecoderMethod.h"
#include "dsp/SampleDataFormat.h"
#include "engine/media/ReaderGenerations.h"
#include "engine/media/SampleBlocks.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class SampleDataLoader;

// One distinct path among the live handles.
class MediaFile {
public:
    explicit MediaFile(const base::core::String& p) : path(p) {}
    ~MediaFile() { closeStream(); }
    // Media side. The file's stream, opened on first use; prints "Error openning file ..." on the standard
    // error stream and rethrows when it cannot be opened.
    base::core::FileInputStream* getStream();
    // Media side. Closes the stream; a failed close is ignored.
    void closeStream();

    const base::core::String path;
    base::core::SmartPtr<base::core::FileInputStream> stream;
    std::int32_t userCount = 0;
};

struct SampleBlockRange {
    std::uint32_t first;
    std::uint32_t last;
};

// Blocks one loader wants: pairs of first and last block, both inclusive, stored right behind the record.
// Loaders may ask from the audio thread, so records come from the base library's small-object pools (the heap
// only for large records or before the pools exist).
struct SampleBlockRanges {
    std::uint32_t loaderId;
    std::uint32_t rangeCount;
    SampleBlockRange* ranges() noexcept { return reinterpret_cast<SampleBlockRange*>(this + 1); }
    const SampleBlockRange* ranges() const noexcept { return reinterpret_cast<const SampleBlockRange*>(this + 1); }
    // Any thread. Throws std::bad_alloc.
    static SampleBlockRanges* create(std::uint32_t loaderId, std::uint32_t rangeCount);
    // Any thread; null is ignored.
    static void destroy(SampleBlockRanges* record) noexcept;
};

// The sample handle. Created only by MediaManager::requestOpenSample, destroyed only by its close job.
class MedaItem {
public:
    // Any thread. Adds a reference.
    void addReference() noexcept { refCount.fetch_add(1); }
    // Any thread. Drops a reference and asks for the close when it was the last one.
    void releaseReference();
    // Any thread. Called by whoever dropped the count to 0; does nothing if the handle was found again.
    void requestCloseSample();

    // Media side.
    void updateSampleBlockRangesToLoad(SampleBlockRanges* record);
    void removeSampleBlockRangesToLoad(std::uint32_t loaderId, bool log);
    bool isBlockWanted(std::uint32_t index) const;
    void open();
    void doOpen();
    void close(bool closeFile);

    // Any thread: the store, or null while not opened (reads then give silence).
    SampleBlocks* blocks() const noexcept { return sampleBlocks.load(std::memory_order_acquire); }
    // A stable identity for trace lines.
    std::uint64_t identity() const noexcept { return reinterpret_cast<std::uintptr_t>(this); }
    std::string describe() const; // path + " offset " + byte offset

    std::atomic<std::int32_t> refCount{0};
    MediaFile* file = nullptr;
    std::uint64_t byteOffset = 0;
    const dsp::AudioDecoderMethod* decoderMethod = nullptr;
    std::atomic<SampleBlocks*> sampleBlocks{nullptr};
    std::vector<SampleBlockRanges*> loaderRanges;
    bool rangesChanged = false;
};

// A queued piece of media work; deleted by whoever ran execute.
class MediaQueueJob {
public:
    virtual ~MediaQueueJob() = default;
    virtual void execute() = 0;
    // Jobs are posted from any thread, the audio thread included: they come from the small-object pools.
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer, std::size_t size) noexcept;
};

// Says where readers will find a file the writer is still writing.
class AudioFileBeingWrittenPathProvider {
public:
    virtual ~AudioFileBeingWrittenPathProvider() = default;
    virtual base::core::String getPath(const base::core::String& writerPath, std::int32_t number) = 0;
};

class DirectAudioFileBeingWrittenPathProvider : public AudioFileBeingWrittenPathProvider {
public:
    base::core::String getPath(const base::core::String& writerPath, std::int32_t) override { return writerPath; }
    static DirectAudioFileBeingWrittenPathProvider& instance();
};

class AudioFileBeingWrittenInfo : public base::core::RefCountable {
public:
    std::int32_t fileId = 0;
    base::core::String path;
    std::uint32_t channelCount = 0;
    std::uint32_t sampleRate = 0;
    const dsp::SampleDataFormat* format = nullptr;
    std::uint32_t dataOffset = 0;
    std::uint64_t writtenBlockCount = 0;
    SampleBlocks* store = nullptr;
};

class MediaManager {
public:
    // Any thread. The handle for (path, byteOffset) with one reference for the caller; the first request's
    // decoder method stays.
    static MedaItem* requestOpenSample(const base::core::String& path, std::uint64_t byteOffset,
                                       const dsp::AudioDecoderMethod* method);
    // Any thread (the audio thread included). Tells the manager the loader's current ranges.
    static void requestUpdateSampleBlockRangesToLoad(MedaItem* handle, SampleDataLoader& loader);
    static void requestRemoveSampleBlockRangesToLoad(MedaItem* handle, SampleDataLoader& loader);
    // Writer threads. Announces a file being written (the recorder's files carry their data at 80).
    static void notifyStartedWritingAudioFile(std::int32_t fileId, const base::core::String& path,
                                              std::int32_t pathNumber, AudioFileBeingWrittenPathProvider* provider,
                                              std::int32_t channelCount, std::int32_t sampleRate,
                                              const dsp::SampleDataFormat* format, std::uint32_t dataOffset);
    static void notifyWrittenBlockCount(std::int32_t fileId, std::uint64_t writtenBlockCount);
    static void notifyFinishedWritingAudioFile(std::int32_t fileId, std::uint64_t frameCount);

    // Media side: the service pass.
    static void serviceSampleLoaders();

    static void setLoggingEnabled(bool enabled) noexcept;
    static bool isLoggingEnabled() noexcept;
    static void trace(const std::string& line);

    // Statistics for the status report (plain snapshots).
    static std::uint64_t getRecentLoadFigure() noexcept;
    static std::uint64_t getLoadedBytesTotal() noexcept;
    static std::int32_t getUnderrunHoldoff() noexcept;
    static std::int32_t getPendingPrimerCount() noexcept;
    static std::size_t getBlockCacheSize() noexcept;
    static std::size_t getOpenSampleCount() noexcept;

    // Internal to the media lot.
    struct State;
    static State& state();
    static ReaderGenerations& readerGenerations();
    static void noteUnderrun() noexcept;
    static void addLoadFigures(std::uint32_t channelCount) noexcept;
    static void addToBlockCache(SampleBlock* block);
    static void removeFromBlockCache(SampleBlock* block);
    static void removeStoreFromBlockCache(SampleBlocks* store);
    static void openSample(MedaItem* handle);
    static void closeSample(MedaItem* handle, bool closeFile);
    static void tick();
    static AudioFileBeingWrittenInfo* findBeingWrittenByPath(const base::core::String& path);
    static AudioFileBeingWrittenInfo* findBeingWrittenById(std::int32_t fileId);
    static void startedWriting(AudioFileBeingWrittenInfo* info);
    static void finishedWriting(std::int32_t fileId, std::uint64_t frameCount);
};

// The job queue and its "Media Manager" thread (one per process).
class MediaQueue {
public:
    static MediaQueue& instance();
    ~MediaQueue();

    // Any thread. The posting rule: queued while running, else run at once with a service pass.
    void post(MediaQueueJob* job);
    // Engine thread. Starts the thread, or stops it after it has drained the queue.
    void setRunning(bool run);
    // Engine shutdown: stops the thread after the job or block load in hand; the jobs still queued then run in
    // the caller, exactly once, without loading blocks (nothing will play them; a later start loads what is
    // still wanted).
    void shutdown();
    bool isRunning() const noexcept { return running.load(); }
    // Media thread: asked to end at once; a service pass stops between block loads.
    bool isQuitting() const noexcept { return quit.load(std::memory_order_relaxed); }

private:
    MediaQueue();
    friend class MediaQueueThreadAccess;
    void runLoop();
    // Runs queued jobs in this thread under the sync lock, then a service pass when asked; true when one ran.
    bool drainSynchronously(bool service = true);
    bool drainOnce();
    void stopThread(bool drainFirst);

    base::core::ConcurrentQueue queue;
    base::core::SmartPtr<base::core::Thread> thread;
    std::atomic<bool> running{false};
    std::atomic<bool> quit{false};
    std::atomic<bool> stopWhenEmpty{false};
    base::core::Semaphore wake;
    base::core::RecursiveMutex syncLock;
};

// A player's loader: names the blocks of its sample that must be in memory.
class SampleDataLoader {
public:
    SampleDataLoader();
    virtual ~SampleDataLoader();
    SampleDataLoader(const SampleDataLoader&) = delete;
    SampleDataLoader& operator=(const SampleDataLoader&) = delete;

    // True only for the document's primers (counted as pending primer requests).
    virtual bool isPrimer() const { return false; }
    virtual std::uint32_t rangeCount() const { return 0; }
    virtual std::int32_t rangeStart(std::uint32_t) const { return -1; }
    virtual std::int32_t rangeEnd(std::uint32_t) const { return -1; }
    virtual void clearRanges() {}

    // Owner thread. Attaches the loader to handle (or detaches with null), holding one reference.
    void setSample(MedaItem* handle);

    std::uint32_t loaderId;
    MedaItem* sample = nullptr;
    std::atomic<bool> registered{false};

protected:
    void detach();
};

// A loader with one range of blocks; firstBlock -1 means none.
class SampleDataRangeLoader : public SampleDataLoader {
public:
    ~SampleDataRangeLoader() override;
    std::uint32_t rangeCount() const override { return firstBlock >= 0 ? 1 : 0; }
    std::int32_t rangeStart(std::uint32_t) const override { return firstBlock; }
    std::int32_t rangeEnd(std::uint32_t) const override { return lastBlock; }
    void clearRanges() override {
        firstFrame = endFrame = 0;
        firstBlock = lastBlock = -1;
    }
    // Owner thread. Sets the range and tells the manager.
    void setBlockRange(std::int32_t first, std::int32_t last);

    std::uint64_t firstFrame = 0;
    std::uint64_t endFrame = 0;
    std::int32_t firstBlock = -1;
    std::int32_t lastBlock = -1;
};

} // namespace engine
