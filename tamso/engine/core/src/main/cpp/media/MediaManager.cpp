/*
 * Keeps samples open and their blocks loaded through one background queue. Callers find or create
 * reference-counted handles under the media lock and post jobs; after a batch of jobs, a service
 * pass opens missing stores, loads wanted blocks and then releases unwanted ones. The last release
 * of a handle posts a close job, which detaches its store and deletes the handle. Files still
 * being recorded are tracked in a list, so that their stores can grow as blocks are reported.
 * While the queue thread is not running, a posted job runs on the caller's thread instead.
 */
#include "engine/media/MediaManager.h"

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/SmallObjectPools.h"
#include "base/core/System.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <xmmintrin.h>

namespace engine {

// ---------------------------------------------------------------------------------------------------------
// Process-wide state. The queue is declared last so that it is destroyed first: its thread must stop before
// the state it uses goes away.

namespace {

std::int64_t monotonicMillis() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A whole number gets a decimal point: 48000 becomes "48000.0".
std::string formatRate(float rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", double(rate));
    std::string s(text);
    if (s.find('.') == std::string::npos)
        s += ".0";
    return s;
}

// Incremented before use, so the first loader gets 1; a loader sets its own id to 0 when
// destroyed.
std::atomic<std::uint32_t> nextLoaderId{0};

} // namespace

// The lock covers the lists of files and handles, along with each file's user count. The open
// samples, the files being written and the primer job counter are instead used from jobs and
// service passes, without this lock.
struct MediaManager::State {
    base::core::Mutex mediaLock;
    std::vector<MediaFile*> files;
    std::vector<MedaItem*> handles;
    std::set<MedaItem*> openSamples;
    // The block cache, oldest first.
    SampleBlock* cacheHead = nullptr;
    SampleBlock* cacheTail = nullptr;
    std::size_t cacheSize = 0;
    std::vector<base::core::SmartPtr<AudioFileBeingWrittenInfo>> beingWritten;
    std::atomic<bool> loggingEnabled{false};
    std::int64_t lastTickMillis = monotonicMillis();
    std::uint64_t loadFigureAccumulator = 0;
    std::atomic<std::uint64_t> recentLoadFigure{0};
    std::atomic<std::uint64_t> loadedBytesTotal{0};
    std::atomic<std::int32_t> underrunHoldoff{0};
    std::atomic<std::int32_t> pendingPrimerCount{0};
    // Primer jobs run since the last completed service pass; that pass takes them off the pending
    // count.
    std::int32_t servicedPrimerJobs = 0;
    ReaderGenerations generations;

    ~State() {
        // Nothing can read any more: free what is left in the order the close jobs would.
        for (MedaItem* h : std::vector<MedaItem*>(openSamples.begin(), openSamples.end())) {
            // Taking the pointer out by exchange leaves the handle without a store before the
            // store is deleted.
            if (SampleBlocks* s = h->sampleBlocks.exchange(nullptr)) {
                s->freeAllBlocks();
                delete s;
            }
        }
        generations.drain();
    }
};

MediaManager::State& MediaManager::state() {
    static State s;
    return s;
}

ReaderGenerations& MediaManager::readerGenerations() { return state().generations; }

namespace {
// Constructed at process start so that the queue outlives every user and is destroyed, its thread joined,
// before the state and the path provider its jobs still use at exit.
struct StaticInit {
    StaticInit() {
        MediaManager::state();
        DirectAudioFileBeingWrittenPathProvider::instance();
        MediaQueue::instance();
    }
} staticInit;
} // namespace

void MediaManager::setLoggingEnabled(bool enabled) noexcept { state().loggingEnabled.store(enabled); }
bool MediaManager::isLoggingEnabled() noexcept { return state().loggingEnabled.load(std::memory_order_relaxed); }
void MediaManager::trace(const std::string& line) { base::core::System::logTimestamped(base::core::String(line)); }

std::uint64_t MediaManager::getRecentLoadFigure() noexcept { return state().recentLoadFigure.load(); }
std::uint64_t MediaManager::getLoadedBytesTotal() noexcept { return state().loadedBytesTotal.load(); }
std::int32_t MediaManager::getUnderrunHoldoff() noexcept { return state().underrunHoldoff.load(); }
std::int32_t MediaManager::getPendingPrimerCount() noexcept { return state().pendingPrimerCount.load(); }
std::size_t MediaManager::getBlockCacheSize() noexcept { return state().cacheSize; }
std::size_t MediaManager::getOpenSampleCount() noexcept { return state().openSamples.size(); }

void MediaManager::noteUnderrun() noexcept {
    State& s = state();
    // Logs the first underrun of a series. Further ones within the holdoff just renew it.
    if (s.underrunHoldoff.load(std::memory_order_relaxed) <= 0 && isLoggingEnabled()) {
        // Building or writing the line may throw, which would end the program in a noexcept
        // function.
        try {
            trace("READ underrun");
        } catch (...) {
        }
    }
    // tick() takes one off at intervals of a little over 200 ms, so the holdoff lasts about a
    // second after the last underrun.
    s.underrunHoldoff.store(5, std::memory_order_relaxed);
}

void MediaManager::addLoadFigures(std::uint32_t channelCount) noexcept {
    State& s = state();
    s.loadFigureAccumulator += 2ull * kSampleBlockFrames * channelCount;
    s.loadedBytesTotal.fetch_add(4ull * kSampleBlockFrames * channelCount);
}

void MediaManager::tick() {
    State& s = state();
    std::int64_t now = monotonicMillis();
    // Called on each turn of the queue loop, but acts only when more than 200 ms have passed. The
    // figure collected over that interval is then published and restarted from zero.
    if (now - s.lastTickMillis > 200) {
        s.recentLoadFigure.store(s.loadFigureAccumulator / 5);
        s.loadFigureAccumulator = 0;
        s.lastTickMillis = now;
        std::int32_t h = s.underrunHoldoff.load(std::memory_order_relaxed);
        s.underrunHoldoff.store(std::max(0, h - 1), std::memory_order_relaxed);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Block cache (media side)

void MediaManager::removeFromBlockCache(SampleBlock* b) {
    // The block must be in the list: one with null links that is not would overwrite both head and
    // tail. This unlinks without freeing, so the caller decides what becomes of the block.
    State& s = state();
    if (b->cachePrev)
        b->cachePrev->cacheNext = b->cacheNext;
    else
        s.cacheHead = b->cacheNext;
    if (b->cacheNext)
        b->cacheNext->cachePrev = b->cachePrev;
    else
        s.cacheTail = b->cachePrev;
    b->cachePrev = b->cacheNext = nullptr;
    b->cached = false;
    --s.cacheSize;
}

void MediaManager::addToBlockCache(SampleBlock* b) {
    State& s = state();
    // At capacity the head, which is the block added longest ago, makes room. It is unlinked
    // before it is freed, so the list does not point to a freed block.
    if (s.cacheSize >= kBlockCacheCapacity) {
        SampleBlock* oldest = s.cacheHead;
        removeFromBlockCache(oldest);
        oldest->free();
    }
    b->cachePrev = s.cacheTail;
    b->cacheNext = nullptr;
    if (s.cacheTail)
        s.cacheTail->cacheNext = b;
    else
        s.cacheHead = b;
    s.cacheTail = b;
    b->cached = true;
    ++s.cacheSize;
}

void MediaManager::removeStoreFromBlockCache(SampleBlocks* store) {
    State& s = state();
    for (SampleBlock* b = s.cacheHead; b;) {
        // Read before the removal, which clears the links of the block. The entire list is walked
        // because blocks of different stores are mixed in it.
        SampleBlock* next = b->cacheNext;
        if (b->store == store)
            removeFromBlockCache(b);
        b = next;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Media file

base::core::FileInputStream* MediaFile::getStream() {
    // Opened on first use and kept until closeStream(); the returned pointer stays owned by this
    // file.
    if (stream)
        return stream.get();
    if (MediaManager::isLoggingEnabled())
        MediaManager::trace("Openning media file " + path.toStdString());
    try {
        base::core::SmartPtr<base::core::FileInputStream> s(new base::core::FileInputStream(path));
        s->open();
        // Assigned after open() has succeeded, so a failure leaves no stream behind and the next
        // call tries again.
        stream = s;
    } catch (const base::core::IOException& e) {
        std::string line = "Error openning file " + path.toStdString() + ": " + e.getMessage().toStdString() + "\n";
        base::core::System::err()->write(line.data(), line.size());
        base::core::System::err()->flush();
        throw;
    }
    return stream.get();
}

void MediaFile::closeStream() {
    if (MediaManager::isLoggingEnabled())
        MediaManager::trace("Closing media file " + path.toStdString());
    if (stream) {
        try {
            stream->close();
        } catch (const base::core::IOException&) {
        }
        // Dropped even if closing failed, so a later getStream() opens the file anew.
        stream = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Jobs

void* MediaQueueJob::operator new(std::size_t size) { return base::core::allocateSmallObject(size); }
// The virtual destructor makes the size passed here that of the derived job, matching the size it
// was allocated with.
void MediaQueueJob::operator delete(void* pointer, std::size_t size) noexcept {
    base::core::freeSmallObject(size, pointer);
}

// Header and ranges share one allocation. The ranges are not filled in here; the caller must write
// all of them before handing the record on.
SampleBlockRanges* SampleBlockRanges::create(std::uint32_t loaderId, std::uint32_t rangeCount) {
    void* memory = base::core::allocateSmallObject(sizeof(SampleBlockRanges) + sizeof(SampleBlockRange) * rangeCount);
    auto* record = static_cast<SampleBlockRanges*>(memory);
    record->loaderId = loaderId;
    record->rangeCount = rangeCount;
    return record;
}

// The allocation size is worked out again from the range count, so that count must not change
// during the record's life. Null is accepted.
void SampleBlockRanges::destroy(SampleBlockRanges* record) noexcept {
    if (record)
        base::core::freeSmallObject(sizeof(SampleBlockRanges) + sizeof(SampleBlockRange) * record->rangeCount, record);
}

namespace {

class OpenSampleJob : public MediaQueueJob {
public:
    explicit OpenSampleJob(MedaItem* h) : handle(h) {}
    void execute() override { MediaManager::openSample(handle); }
    MedaItem* handle;
};

class CloseSampleJob : public MediaQueueJob {
public:
    // The flag is decided under the media lock when the job is posted, since the file has left the
    // list by the time it runs.
    CloseSampleJob(MedaItem* h, bool c) : handle(h), closeFile(c) {}
    void execute() override { MediaManager::closeSample(handle, closeFile); }
    MedaItem* handle;
    bool closeFile;
};

class UpdateSampleBlockRangesToLoadJob : public MediaQueueJob {
public:
    UpdateSampleBlockRangesToLoadJob(MedaItem* h, SampleBlockRanges* r, bool p) : handle(h), record(r), isPrimer(p) {}
    // Frees a record that was not handed over, as when the job is deleted without having run.
    ~UpdateSampleBlockRangesToLoadJob() override { SampleBlockRanges::destroy(record); }
    void execute() override {
        if (isPrimer)
            MediaManager::state().servicedPrimerJobs += 1;
        handle->updateSampleBlockRangesToLoad(record);
        // The handle owns the record now; clearing the pointer keeps the destructor from freeing
        // it a second time.
        record = nullptr;
    }
    MedaItem* handle;
    SampleBlockRanges* record;
    bool isPrimer;
};

class RemoveSampleBlockRangesToLoadJob : public MediaQueueJob {
public:
    RemoveSampleBlockRangesToLoadJob(MedaItem* h, std::uint32_t id) : handle(h), loaderId(id) {}
    void execute() override { handle->removeSampleBlockRangesToLoad(loaderId, true); }
    MedaItem* handle;
    std::uint32_t loaderId;
};

class StartedWritingAudioFileJob : public MediaQueueJob {
public:
    void execute() override {
        base::core::SmartPtr<AudioFileBeingWrittenInfo> info(new AudioFileBeingWrittenInfo());
        info->fileId = fileId;
        // The real path is worked out when the job runs, not when it is posted, so the provider
        // has to live until then.
        info->path = provider ? provider->getPath(path, pathNumber) : path;
        info->channelCount = std::uint32_t(channelCount);
        info->sampleRate = std::uint32_t(sampleRate);
        info->format = format;
        info->dataOffset = dataOffset;
        MediaManager::startedWriting(info.get());
    }
    std::int32_t fileId = 0;
    base::core::String path;
    std::int32_t pathNumber = 0;
    AudioFileBeingWrittenPathProvider* provider = nullptr;
    std::int32_t channelCount = 0;
    std::int32_t sampleRate = 0;
    const dsp::SampleDataFormat* format = nullptr;
    std::uint32_t dataOffset = 0;
};

class UpdateWrittenBlockCountForAudioFileJob : public MediaQueueJob {
public:
    UpdateWrittenBlockCountForAudioFileJob(std::int32_t id, std::uint64_t n) : fileId(id), count(n) {}
    void execute() override {
        AudioFileBeingWrittenInfo* info = MediaManager::findBeingWrittenById(fileId);
        // The file may have finished already, or its start was not announced; the count is then
        // ignored.
        if (!info)
            return;
        // Kept in the record even when no store is attached, because a sample opened later takes
        // its first length from it.
        info->writtenBlockCount = count;
        if (SampleBlocks* store = info->store) {
            if (MediaManager::isLoggingEnabled())
                MediaManager::trace("Update written block count for file: " + store->owner->file->path.toStdString() +
                                    " to " + std::to_string(count));
            store->setFrameCount(count * kSampleBlockFrames);
        }
    }
    std::int32_t fileId;
    std::uint64_t count;
};

class FinishedWritingAudioFileJob : public MediaQueueJob {
public:
    FinishedWritingAudioFileJob(std::int32_t id, std::uint64_t n) : fileId(id), frameCount(n) {}
    void execute() override { MediaManager::finishedWriting(fileId, frameCount); }
    std::int32_t fileId;
    std::uint64_t frameCount;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Handles

std::string MedaItem::describe() const { return file->path.toStdString() + " offset " + std::to_string(byteOffset); }

void MedaItem::releaseReference() {
    // fetch_sub returns the value before the subtraction, so exactly one caller sees the count
    // reach zero.
    if (refCount.fetch_sub(1) - 1 == 0)
        requestCloseSample();
}

void MedaItem::requestCloseSample() {
    MediaManager::State& s = MediaManager::state();
    std::lock_guard<base::core::Mutex> guard(s.mediaLock);
    // A handle found and released again before this close took the lock has been closed already: look it up
    // by identity before touching it.
    auto it = std::find(s.handles.begin(), s.handles.end(), this);
    if (it == s.handles.end())
        return;
    // Between the drop to zero and this lock, a request may have found the handle in the list and
    // taken a new reference. It then stays open, and the new holder's release will close it.
    if (refCount.load() > 0)
        return;
    if (MediaManager::isLoggingEnabled())
        MediaManager::trace("MedaItem::requestCloseSample " + describe());
    s.handles.erase(it);
    // The count is of handles, not of references. With the last one gone the file leaves the list,
    // so a later request for the same path makes a new file object while the close job deletes
    // this one.
    const bool lastUser = --file->userCount == 0;
    if (lastUser)
        s.files.erase(std::find(s.files.begin(), s.files.end(), file));
    // Posted with the lock still held. A new request for the same sample needs that lock, so its
    // open job is queued after this close.
    MediaQueue::instance().post(new CloseSampleJob(this, lastUser));
}

bool MedaItem::isBlockWanted(std::uint32_t i) const {
    // Both ends of a range count: 3...5 wants blocks 3, 4 and 5. One loader asking for a block is
    // enough.
    for (const SampleBlockRanges* r : loaderRanges)
        for (std::uint32_t k = 0; k < r->rangeCount; ++k)
            if (r->ranges()[k].first <= i && i <= r->ranges()[k].last)
                return true;
    return false;
}

// Takes ownership of the record. An earlier record of the same loader is destroyed first, so a
// loader has at most one entry and its new ranges replace the old ones completely.
void MedaItem::updateSampleBlockRangesToLoad(SampleBlockRanges* record) {
    for (auto it = loaderRanges.begin(); it != loaderRanges.end(); ++it) {
        if ((*it)->loaderId == record->loaderId) {
            SampleBlockRanges::destroy(*it);
            loaderRanges.erase(it);
            break;
        }
    }
    loaderRanges.push_back(record);
    if (MediaManager::isLoggingEnabled()) {
        std::string text = "updateSampleBlockRangesToLoad sample=" + std::to_string(identity()) +
                           ", loader=" + std::to_string(record->loaderId) + ", ranges=[";
        for (std::uint32_t i = 0; i < record->rangeCount; ++i) {
            if (i)
                text += ", ";
            text += std::to_string(record->ranges()[i].first) + "..." + std::to_string(record->ranges()[i].last);
        }
        text += "], num loaders=" + std::to_string(loaderRanges.size());
        MediaManager::trace(text);
    }
    // Nothing is loaded here; the next service pass acts on this flag and clears it.
    rangesChanged = true;
}

// Removing a loader that has no entry changes nothing and does not trigger a service of the
// ranges.
void MedaItem::removeSampleBlockRangesToLoad(std::uint32_t loaderId, bool log) {
    bool removed = false;
    for (auto it = loaderRanges.begin(); it != loaderRanges.end(); ++it) {
        if ((*it)->loaderId == loaderId) {
            SampleBlockRanges::destroy(*it);
            loaderRanges.erase(it);
            removed = true;
            break;
        }
    }
    if (log && MediaManager::isLoggingEnabled())
        MediaManager::trace("removeSampleBlockRangesToLoad sample=" + std::to_string(identity()) + ", loader=" +
                            std::to_string(loaderId) + ", num loaders=" + std::to_string(loaderRanges.size()));
    if (removed)
        rangesChanged = true;
}

void MedaItem::open() {
    // Opening itself does no more than log; the service pass calls doOpen() for a handle that has
    // no store yet.
    if (MediaManager::isLoggingEnabled())
        MediaManager::trace("Sample::open " + describe());
}

void MedaItem::doOpen() {
    if (MediaManager::isLoggingEnabled())
        MediaManager::trace("Sample::doOpen " + describe());
    // A file still being recorded can be matched only by a handle at offset zero. Its channel
    // count, rate and length come from the writer's record, and no metadata is read.
    if (byteOffset == 0) {
        if (AudioFileBeingWrittenInfo* info = MediaManager::findBeingWrittenByPath(file->path)) {
            auto* store = new SampleBlocks(this);
            store->channelCount = info->channelCount;
            store->sampleRate = float(info->sampleRate);
            store->setFrameCount(info->writtenBlockCount * kSampleBlockFrames);
            // The store and the record point at each other. Whichever goes first must clear the
            // other's pointer, as close() and finishedWriting() do.
            store->beingWritten = info;
            info->store = store;
            // Published last, with release order, so a reader that acquires the pointer also sees
            // the fields set above.
            sampleBlocks.store(store, std::memory_order_release);
            if (MediaManager::isLoggingEnabled())
                MediaManager::trace("Initialized audio file that is being written " + file->path.toStdString() +
                                    " sample rate " + formatRate(store->sampleRate) + " channel count " +
                                    std::to_string(store->channelCount) + " frame count " +
                                    std::to_string(store->frameCount.load()));
            return;
        }
    }
    // The store is attached only once its metadata is known, so no reader ever sees a store that dies here.
    auto* store = new SampleBlocks(this);
    try {
        store->readMetadata();
    } catch (const base::core::IOException& e) {
        if (MediaManager::isLoggingEnabled())
            MediaManager::trace("Error reading metadata for file " + describe() + ": " + e.getMessage().toStdString());
        // The handle is left without a store, so the next service pass will try to open it again.
        delete store;
        return;
    } catch (...) {
        delete store;
        throw;
    }
    sampleBlocks.store(store, std::memory_order_release);
}

void MedaItem::close(bool closeFile) {
    if (MediaManager::isLoggingEnabled())
        MediaManager::trace("Sample::close " + describe());
    // The exchange detaches the store first, so later lookups through the handle find none.
    if (SampleBlocks* store = sampleBlocks.exchange(nullptr, std::memory_order_acq_rel)) {
        store->freeAllBlocks();
        // Breaks the link from the writer's side, so that a later block count does not reach a
        // retired store.
        if (store->beingWritten && store->beingWritten->store == store)
            store->beingWritten->store = nullptr;
        store->beingWritten = nullptr;
        store->frameReader = nullptr;
        // Deletion is handed to the reader generations instead of done here, as a reader may have
        // fetched the pointer before the exchange.
        MediaManager::readerGenerations().retire([store] { delete store; });
    }
    if (closeFile) {
        file->closeStream();
        delete file;
        file = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Manager

MedaItem* MediaManager::requestOpenSample(const base::core::String& path, std::uint64_t byteOffset,
                                          const dsp::AudioDecoderMethod* method) {
    // Returns a handle carrying a reference that the caller must release. The open job may still
    // be waiting, so the handle can be without a store at first.
    State& s = state();
    std::lock_guard<base::core::Mutex> guard(s.mediaLock);
    MediaFile* file = nullptr;
    for (MediaFile* f : s.files)
        if (f->path.equals(path)) {
            file = f;
            break;
        }
    if (!file) {
        file = new MediaFile(path);
        s.files.push_back(file);
    }
    // File and offset alone identify a handle. The decoder method is not compared, so an existing
    // handle keeps the one it was created with.
    for (MedaItem* h : s.handles)
        if (h->file == file && h->byteOffset == byteOffset) {
            h->addReference();
            return h;
        }
    auto* h = new MedaItem();
    h->file = file;
    h->byteOffset = byteOffset;
    h->decoderMethod = method;
    ++file->userCount;
    s.handles.push_back(h);
    // Taken before the job is posted, so the handle already has its owner if the job runs at once
    // on this thread.
    h->addReference();
    MediaQueue::instance().post(new OpenSampleJob(h));
    return h;
}

void MediaManager::openSample(MedaItem* handle) {
    if (isLoggingEnabled())
        trace("MediaManager::openSample " + handle->describe());
    // Membership in this set is what brings the handle into the service passes.
    state().openSamples.insert(handle);
    handle->open();
}

void MediaManager::closeSample(MedaItem* handle, bool closeFile) {
    // The handle must go last: closing still uses its file, and its remaining range records are
    // freed from its own list.
    handle->close(closeFile);
    state().openSamples.erase(handle);
    for (SampleBlockRanges* r : handle->loaderRanges)
        SampleBlockRanges::destroy(r);
    delete handle;
}

void MediaManager::requestUpdateSampleBlockRangesToLoad(MedaItem* handle, SampleDataLoader& loader) {
    const std::uint32_t n = loader.rangeCount();
    if (n == 0) {
        // An empty set of ranges becomes a removal. The exchange lets one removal through per
        // registration, so repeated calls post nothing more.
        if (loader.registered.exchange(false))
            MediaQueue::instance().post(new RemoveSampleBlockRangesToLoadJob(handle, loader.loaderId));
        return;
    }
    // The ranges are copied now, so the loader may change or disappear while the job waits.
    SampleBlockRanges* record = SampleBlockRanges::create(loader.loaderId, n);
    for (std::uint32_t i = 0; i < n; ++i)
        record->ranges()[i] = {std::uint32_t(loader.rangeStart(i)), std::uint32_t(loader.rangeEnd(i))};
    loader.registered.store(true);
    const bool primer = loader.isPrimer();
    // Raised before posting, so the service pass cannot subtract this primer before it has been
    // counted.
    if (primer)
        state().pendingPrimerCount.fetch_add(1);
    MediaQueue::instance().post(new UpdateSampleBlockRangesToLoadJob(handle, record, primer));
}

void MediaManager::requestRemoveSampleBlockRangesToLoad(MedaItem* handle, SampleDataLoader& loader) {
    if (loader.registered.exchange(false))
        MediaQueue::instance().post(new RemoveSampleBlockRangesToLoadJob(handle, loader.loaderId));
}

void MediaManager::serviceSampleLoaders() {
    State& s = state();
    for (MedaItem* h : s.openSamples) {
        // A handle without a store is opened and loaded whether or not its ranges changed. If
        // opening fails there is still no store, and loading is skipped.
        if (!h->blocks()) {
            h->doOpen();
            if (SampleBlocks* store = h->blocks())
                store->loadWantedBlocks();
        } else if (h->rangesChanged) {
            h->blocks()->loadWantedBlocks();
        }
    }
    // Shutting down: what is left (ranges still marked changed) waits for a later pass.
    if (MediaQueue::instance().isQuitting())
        return;
    // Releasing is a second pass, run after the loads of all the samples. The change flags have to
    // survive until here, because both passes look at them.
    for (MedaItem* h : s.openSamples) {
        if (h->blocks() && h->rangesChanged)
            h->blocks()->releaseUnwantedBlocks();
        h->rangesChanged = false;
    }
    // Primers leave the pending count only after their blocks have been through a load pass. If 5
    // are pending and the jobs of 3 have run, 2 remain.
    s.pendingPrimerCount.fetch_sub(s.servicedPrimerJobs);
    s.servicedPrimerJobs = 0;
    s.generations.collect();
}

void MediaManager::notifyStartedWritingAudioFile(std::int32_t fileId, const base::core::String& path,
                                                 std::int32_t pathNumber, AudioFileBeingWrittenPathProvider* provider,
                                                 std::int32_t channelCount, std::int32_t sampleRate,
                                                 const dsp::SampleDataFormat* format, std::uint32_t dataOffset) {
    auto* job = new StartedWritingAudioFileJob();
    job->fileId = fileId;
    job->path = path;
    job->pathNumber = pathNumber;
    job->provider = provider;
    job->channelCount = channelCount;
    job->sampleRate = sampleRate;
    job->format = format;
    job->dataOffset = dataOffset;
    MediaQueue::instance().post(job);
}

void MediaManager::notifyWrittenBlockCount(std::int32_t fileId, std::uint64_t writtenBlockCount) {
    MediaQueue::instance().post(new UpdateWrittenBlockCountForAudioFileJob(fileId, writtenBlockCount));
}

void MediaManager::notifyFinishedWritingAudioFile(std::int32_t fileId, std::uint64_t frameCount) {
    MediaQueue::instance().post(new FinishedWritingAudioFileJob(fileId, frameCount));
}

void MediaManager::startedWriting(AudioFileBeingWrittenInfo* info) {
    // The list holds its own reference, which keeps the record alive after the job that made it is
    // gone.
    state().beingWritten.emplace_back(info);
}

AudioFileBeingWrittenInfo* MediaManager::findBeingWrittenByPath(const base::core::String& path) {
    for (auto& info : state().beingWritten)
        if (info->path.equals(path))
            return info.get();
    return nullptr;
}

AudioFileBeingWrittenInfo* MediaManager::findBeingWrittenById(std::int32_t fileId) {
    for (auto& info : state().beingWritten)
        if (info->fileId == fileId)
            return info.get();
    return nullptr;
}

void MediaManager::finishedWriting(std::int32_t fileId, std::uint64_t frameCount) {
    auto& list = state().beingWritten;
    for (auto it = list.begin(); it != list.end(); ++it) {
        AudioFileBeingWrittenInfo* info = it->get();
        if (info->fileId != fileId)
            continue;
        if (SampleBlocks* store = info->store) {
            if (isLoggingEnabled())
                trace("Finished writing file: " + store->owner->file->path.toStdString() + " to " +
                      std::to_string(frameCount));
            // The exact frame count replaces the earlier length, which was a multiple of the block
            // size.
            store->setFrameCount(frameCount);
            // Both links are cleared before the record is erased, since the store may outlive it.
            store->beingWritten = nullptr;
            info->store = nullptr;
        }
        list.erase(it);
        return;
    }
}

DirectAudioFileBeingWrittenPathProvider& DirectAudioFileBeingWrittenPathProvider::instance() {
    static DirectAudioFileBeingWrittenPathProvider provider;
    return provider;
}

// ---------------------------------------------------------------------------------------------------------
// Queue

MediaQueue::MediaQueue() : queue("MediaQueue", 65536), wake(0) {}

MediaQueue& MediaQueue::instance() {
    static MediaQueue q;
    return q;
}

MediaQueue::~MediaQueue() { shutdown(); }

void MediaQueue::post(MediaQueueJob* job) {
    // The usual path takes no lock. The flag is read again after the push because the thread may
    // have stopped in between, leaving nobody to run the job.
    if (running.load()) {
        queue.push(job);
        // A stop that cleared `running` after our check has drained already; run what it missed here.
        if (!running.load())
            drainSynchronously();
        return;
    }
    std::lock_guard<base::core::RecursiveMutex> guard(syncLock);
    // The thread may have been started while this call waited for the lock; the job then belongs
    // in the queue.
    if (running.load()) {
        queue.push(job);
        return;
    }
    // With no thread running, the job and its service pass finish before post() returns. The lock
    // is recursive, so a job run here can itself post.
    job->execute();
    delete job;
    MediaManager::serviceSampleLoaders();
}

bool MediaQueue::drainOnce() {
    bool ran = false;
    void* p = nullptr;
    // A shutdown leaves the rest to the caller, which runs it once the thread has ended.
    while (!quit.load() && queue.tryPop(p)) {
        auto* job = static_cast<MediaQueueJob*>(p);
        try {
            job->execute();
        } catch (...) {
            // A throwing job has already left the queue, so it must be deleted here before the
            // exception goes on.
            delete job;
            throw;
        }
        delete job;
        ran = true;
    }
    return ran;
}

bool MediaQueue::drainSynchronously(bool service) {
    std::lock_guard<base::core::RecursiveMutex> guard(syncLock);
    // While the thread runs, the queue is its to drain; the check is made under the lock that
    // starting and stopping also take.
    if (running.load())
        return false;
    bool ran = drainOnce();
    if (ran && service)
        MediaManager::serviceSampleLoaders();
    return ran;
}

void MediaQueue::runLoop() {
    // The floating-point control word belongs to the thread. The guard below puts the old one back
    // on every way out, exceptions included.
    const unsigned int saved = _mm_getcsr();
    // Flush-to-zero, denormals-are-zero, all exceptions masked, round to nearest.
    _mm_setcsr((saved & ~0x6000u) | 0x8040u | 0x1F80u);
    struct Restore {
        unsigned int word;
        ~Restore() { _mm_setcsr(word); }
    } restore{saved};
    while (!quit.load()) {
        // post() does not release this semaphore, so a pushed job is picked up when the wait of
        // about 10 ms runs out. stopThread() does release it, to end the wait early.
        wake.acquireUntil(base::core::System::currentTimeNanos(true) + 10'000'000);
        if (drainOnce())
            MediaManager::serviceSampleLoaders();
        MediaManager::tick();
        if (stopWhenEmpty.load() && queue.size() == 0)
            break;
    }
}

void MediaQueue::setRunning(bool run) {
    if (run == running.load())
        return;
    if (run) {
        std::lock_guard<base::core::RecursiveMutex> guard(syncLock);
        // Cleared before the thread starts, because a flag left from an earlier stop would end its
        // loop at once.
        quit.store(false);
        stopWhenEmpty.store(false);
        thread = new base::core::LambdaThread("Media Manager", base::core::Thread::ThreadPriority::Normal,
                                              [this] { runLoop(); });
        // Set under the lock and before the start, so jobs posted from here on are queued for the
        // new thread.
        running.store(true);
        thread->start();
        return;
    }
    stopThread(true);
}

void MediaQueue::shutdown() { stopThread(false); }

// With `drainFirst` the thread empties the queue before it ends. Without it, the thread stops
// after the job in hand, and the rest run on the calling thread with no service pass.
void MediaQueue::stopThread(bool drainFirst) {
    if (thread) {
        if (drainFirst)
            stopWhenEmpty.store(true);
        else
            quit.store(true);
        wake.release();
        thread->join();
        thread = nullptr;
    }
    {
        std::lock_guard<base::core::RecursiveMutex> guard(syncLock);
        // Cleared after the join, so up to that point other threads push to the queue; later posts
        // run their jobs themselves.
        running.store(false);
        // Must be reset before the drain below, whose loop would otherwise stop without running a
        // job.
        quit.store(false);
    }
    // Jobs pushed while the thread was ending, or left behind by a shutdown, run now, exactly once.
    drainSynchronously(drainFirst);
}

// ---------------------------------------------------------------------------------------------------------
// Loaders

SampleDataLoader::SampleDataLoader() : loaderId(++nextLoaderId) {}

SampleDataLoader::~SampleDataLoader() {
    detach();
    loaderId = 0;
}

void SampleDataLoader::detach() {
    if (!sample)
        return;
    MedaItem* old = sample;
    // Posted before the reference is released. That release may post the job that deletes the
    // handle, and the removal, which uses the handle, has to be ahead of it.
    MediaManager::requestRemoveSampleBlockRangesToLoad(old, *this);
    sample = nullptr;
    old->releaseReference();
    clearRanges();
}

void SampleDataLoader::setSample(MedaItem* handle) {
    // Setting the same sample again neither adds a reference nor posts a job.
    if (handle == sample)
        return;
    detach();
    if (handle) {
        // The loader holds its own reference until detach(), so the caller may release its one
        // afterwards.
        handle->addReference();
        sample = handle;
        MediaManager::requestUpdateSampleBlockRangesToLoad(handle, *this);
    }
}

// Detaches while the derived part still exists; the base destructor then finds no sample and its
// own call does nothing.
SampleDataRangeLoader::~SampleDataRangeLoader() { detach(); }

void SampleDataRangeLoader::setBlockRange(std::int32_t first, std::int32_t last) {
    // Stored even when no sample is set; setSample() sends the range along when one arrives.
    firstBlock = first;
    lastBlock = last;
    if (sample)
        MediaManager::requestUpdateSampleBlockRangesToLoad(sample, *this);
}

} // namespace engine
