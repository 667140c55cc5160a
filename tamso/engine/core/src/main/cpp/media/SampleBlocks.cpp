/*
 * Keeps a sample's decoded audio in fixed-size blocks that can be loaded and freed while they are
 * being read. readMetadata() sets channels, rate and size, loadWantedBlocks() decodes what the
 * owner wants, and the read methods copy frames out or lend a whole block. Entries sit in a chain
 * of chunks that grows without moving, so an entry's address stays valid. Data pointers are
 * swapped atomically and the old block's reference is dropped through the reader generations,
 * which is why reads run inside a ReaderSection.
 */
#include "engine/media/SampleBlocks.h"

#include "base/core/BaseOffsetInputStream.h"
#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "dsp/UncompressedAudioFrameReader.h"
#include "engine/media/MediaManager.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace engine {

namespace {

// Gives whole rates a decimal part: 44100 becomes "44100.0", while 22050.5 stays as it is.
std::string formatRate(float rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", double(rate));
    std::string s(text);
    if (s.find('.') == std::string::npos)
        s += ".0";
    return s;
}

void printLine(base::core::OutputStream* stream, const std::string& line) {
    std::string text = line + "\n";
    stream->write(text.data(), text.size());
    stream->flush();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Entries

void SampleReadBuffer::releaseHeldBlock() noexcept {
    // The buffer owns a reference of its own, so it can drop it directly without going through the
    // reader generations.
    if (heldBlock) {
        heldBlock->decrementRefCount();
        heldBlock = nullptr;
    }
    // frames may point into the block just given up, so it must go back to the buffer's own array.
    frames = array;
}

void SampleBlock::load() {
    MedaItem* owner = store->owner;
    if (MediaManager::isLoggingEnabled())
        MediaManager::trace("Load block " + std::to_string(index) + " from " + owner->describe());
    try {
        SampleData* d = store->loadBlock(std::uint32_t(index));
        MediaManager::addLoadFigures(store->channelCount);
        // The new block is visible to readers from here on. A reader may have picked up the old
        // pointer just before the swap, so its reference is retired rather than dropped at once.
        SampleData* old = data.exchange(d, std::memory_order_acq_rel);
        if (old)
            MediaManager::readerGenerations().retire([old] { old->decrementRefCount(); });
    } catch (const base::core::IOException& e) {
        printLine(base::core::System::out(), "IOException reading block " + std::to_string(index) + " from " +
                                                 owner->file->path.toStdString() + ": " +
                                                 e.getMessage().toStdString());
    } catch (const std::bad_alloc& e) {
        // Running out of memory fails this block only; the media thread keeps serving.
        printLine(base::core::System::out(), "IOException reading block " + std::to_string(index) + " from " +
                                                 owner->file->path.toStdString() + ": " + e.what());
    }
    // Set after a failure too, so loadWantedBlocks() does not retry a bad block on each pass;
    // free() clears the flag and allows another attempt. Until then a block without data reads as
    // silence and counts as an underrun.
    loaded = true;
}

void SampleBlock::free() {
    if (MediaManager::isLoggingEnabled())
        MediaManager::trace("Free block " + std::to_string(index) + " for " + store->owner->describe());
    // Null goes in first, so later readers find no block, while those already holding the pointer
    // keep it valid until the retired action runs.
    SampleData* old = data.exchange(nullptr, std::memory_order_acq_rel);
    if (old)
        MediaManager::readerGenerations().retire([old] { old->decrementRefCount(); });
    loaded = false;
}

// ---------------------------------------------------------------------------------------------------------
// Store

SampleBlocks::SampleBlocks(MedaItem* o) : owner(o) {}

SampleBlocks::~SampleBlocks() {
    // The chain is collected first so that chunks can be deleted from last to first. The first
    // chunk is a member of the store, so only its entries are released. References are dropped
    // immediately here, not retired, so no read may still be running.
    Chunk* c = first.next.load();
    std::vector<Chunk*> chain;
    while (c) {
        chain.push_back(c);
        c = c->next.load();
    }
    auto releaseEntries = [](Chunk& chunk) {
        for (auto& e : chunk.entries)
            if (SampleData* d = e.data.exchange(nullptr))
                d->decrementRefCount();
    };
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        releaseEntries(**it);
        delete *it;
    }
    releaseEntries(first);
    // Clears the back pointer only if it still refers to this store, so the recording is not left
    // pointing at a destroyed object.
    if (beingWritten && beingWritten->store == this)
        beingWritten->store = nullptr;
}

// Does no checking: the index must be below a blockCount the caller has loaded, which guarantees
// that the chunks up to it exist.
SampleBlock& SampleBlocks::at(std::uint32_t index) const noexcept {
    Chunk* c = &first;
    while (index >= kChunkEntries) {
        c = c->next.load(std::memory_order_acquire);
        index -= kChunkEntries;
    }
    return c->entries[index];
}

// Checked variant of at(). It throws when the chunk does not exist, but does not compare with
// blockCount, so an index past the count within an existing chunk still returns an entry.
SampleBlock& SampleBlocks::entry(std::uint32_t index) const {
    Chunk* c = &first;
    while (index >= kChunkEntries) {
        c = c->next.load(std::memory_order_acquire);
        if (!c)
            throw std::out_of_range("GrowableChunkedArray get out of range");
        index -= kChunkEntries;
    }
    return c->entries[index];
}

void SampleBlocks::setFrameCount(std::uint64_t frames) {
    frameCount.store(frames, std::memory_order_release);
    // Rounds up to whole blocks: with 65536 frames per block, 65536 frames need one block and
    // 65537 need two. Zero is handled apart because frames - 1 would wrap around.
    const std::uint32_t n = frames == 0 ? 0 : std::uint32_t(((frames - 1) >> kSampleBlockShift) + 1);
    const std::uint32_t have = blockCount.load(std::memory_order_relaxed);
    // The block count only grows; a smaller frame count leaves the existing entries in place.
    if (n > have) {
        Chunk* c = &first;
        std::uint32_t capacity = kChunkEntries;
        while (capacity < n) {
            Chunk* next = c->next.load();
            if (!next) {
                next = new Chunk();
                c->next.store(next, std::memory_order_release);
            }
            c = next;
            capacity += kChunkEntries;
        }
        // Entries get their store and index before the count is published, so a reader that
        // acquires the new count finds both the chunks and the entries ready.
        for (std::uint32_t i = have; i < n; ++i) {
            SampleBlock& e = at(i);
            e.store = this;
            e.index = std::int32_t(i);
        }
        blockCount.store(n, std::memory_order_release);
    }
    if (beingWritten)
        owner->rangesChanged = true;
}

base::core::SmartPtr<dsp::AudioFrameReader> SampleBlocks::openFrameReader() {
    base::core::InputStream* s = owner->file->getStream();
    // A file still being recorded is read from where its sample data begins, using the format held
    // by the recording instead of a decoder. channelCount and sampleRate must therefore already be
    // set on this store in that case.
    std::uint64_t base = beingWritten ? beingWritten->dataOffset : owner->byteOffset;
    // The media file's stream is always the plain file stream, so the offset applies to it directly.
    base::core::SmartPtr<base::core::InputStream> stream(new base::core::BaseOffsetInputStream(s, base, false));
    if (!beingWritten)
        return owner->decoderMethod->createFrameReader(stream.get());
    if (MediaManager::isLoggingEnabled())
        MediaManager::trace("Opened audio file that is being recorded: " + owner->file->path.toStdString());
    // Bytes per frame across all channels: 3 bytes per sample in stereo gives 6.
    const std::uint32_t blockAlign = beingWritten->format->bytesPerSample * channelCount;
    return base::core::SmartPtr<dsp::AudioFrameReader>(new dsp::UncompressedAudioFrameReader(
        channelCount, std::uint32_t(sampleRate), false, 0, stream.get(), *beingWritten->format, blockAlign,
        kSampleBlockFrames));
}

void SampleBlocks::readMetadata() {
    auto reader = openFrameReader();
    const std::uint32_t channels = reader->channelCount;
    const std::uint64_t frames = reader->getFrameCount();
    // A block holds at most 24 channel arrays, and block starts are 32-bit frame numbers.
    if (channels > SampleData::kMaxEntries) {
        reader->close();
        throw base::core::IOException("Unsupported channel count " + std::to_string(channels));
    }
    // Exactly 2^32 frames still passes, as the last block then starts at 4294901760, which fits in
    // 32 bits.
    if (frames > (std::uint64_t(1) << 32)) {
        reader->close();
        throw base::core::IOException("Unsupported frame count " + std::to_string(frames));
    }
    // No audio runs at 0 Hz or at 2^31 Hz and beyond: such a rate is a corrupt header, and a block's rate is a
    // signed 32-bit number.
    const std::uint32_t rate = reader->sampleRate;
    if (rate < 1 || rate > std::uint32_t(INT32_MAX)) {
        reader->close();
        throw base::core::IOException("Unsupported sample rate " + std::to_string(rate) + " Hz in " +
                                      owner->file->path.toStdString());
    }
    // Fields are assigned only after all checks, so a rejected file leaves the store as it was.
    // The channel count comes before setFrameCount(), whose release of blockCount makes it visible
    // to readers.
    channelCount = channels;
    sampleRate = float(reader->sampleRate);
    setFrameCount(frames);
    reader->close();
    if (MediaManager::isLoggingEnabled())
        MediaManager::trace("Read metadata for audio file " + owner->file->path.toStdString() + " sample rate " +
                            formatRate(sampleRate) + " channel count " + std::to_string(channelCount) +
                            " frame count " + std::to_string(frames));
}

SampleData* SampleBlocks::loadBlock(std::uint32_t index) {
    // Opened on first use and kept, so later blocks only need a seek.
    if (!frameReader)
        frameReader = openFrameReader();
    if (channelCount > SampleData::kMaxEntries)
        throw base::core::IOException("Unsupported channel count " + std::to_string(channelCount));
    // Rates just below 2^31 round up to 2^31 as a float; the block's rate stays within 32 bits.
    const std::int32_t blockRate = sampleRate >= 2147483648.0f ? INT32_MAX : std::int32_t(sampleRate);
    base::core::SmartPtr<SampleData> d(
        new SampleData(blockRate, kSampleBlockFrames, channelCount, 1, SampleData::FramesUncleared{}));
    const std::uint32_t start = index * kSampleBlockFrames;
    // With 100000 frames, block 1 starts at 65536 and ends at 100000, so 34464 frames are read and
    // the remaining 31072 become silence. An index past the end reads nothing.
    const std::uint64_t end = std::min<std::uint64_t>(frameCount.load(), std::uint64_t(start) + kSampleBlockFrames);
    const std::uint32_t toRead = end > start ? std::uint32_t(end - start) : 0;
    if (toRead > 0) {
        frameReader->seek(start);
        std::uint32_t done = 0;
        // The reader may deliver fewer frames than asked, so reading goes on at the offset reached
        // so far. Zero frames would loop forever and is treated as a premature end; the smart
        // pointer then releases the partial block.
        while (done < toRead) {
            std::uint32_t got = frameReader->readSomePlanarFloatFrames(d->channelData, done, toRead - done);
            if (got == 0)
                throw base::core::EOSException("block ends early");
            done += got;
        }
    }
    // Frames past the sample's end are silence.
    for (std::uint32_t c = 0; c < channelCount; ++c)
        std::memset(d->channelData[c] + toRead, 0, std::size_t(kSampleBlockFrames - toRead) * sizeof(float));
    SampleData* raw = d.get();
    // This reference passes to the caller, and keeps the block alive when the local smart pointer
    // lets go on return.
    raw->incrementRefCount();
    return raw;
}

void SampleBlocks::loadWantedBlocks() {
    const std::uint32_t n = blockCount.load();
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!owner->isBlockWanted(i))
            continue;
        // Checked before each wanted block, since decoding many of them could hold up shutdown.
        if (MediaQueue::instance().isQuitting())
            return;
        SampleBlock& b = at(i);
        // A wanted block leaves the cache with its data intact, so it needs no second decode.
        if (b.cached)
            MediaManager::removeFromBlockCache(&b);
        if (!b.loaded)
            b.load();
    }
}

void SampleBlocks::releaseUnwantedBlocks() {
    const std::uint32_t n = blockCount.load();
    for (std::uint32_t i = 0; i < n; ++i) {
        SampleBlock& b = at(i);
        // Unwanted blocks go to the cache still loaded rather than being freed, so they can be
        // taken back cheaply. The cached test stops a block from being added twice.
        if (b.loaded && !b.cached && !owner->isBlockWanted(i))
            MediaManager::addToBlockCache(&b);
    }
}

void SampleBlocks::freeAllBlocks() {
    // Must come first, so the cache holds no entry of this store while its blocks are freed.
    MediaManager::removeStoreFromBlockCache(this);
    const std::uint32_t n = blockCount.load();
    for (std::uint32_t i = 0; i < n; ++i) {
        SampleBlock& b = at(i);
        if (b.loaded)
            b.free();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Readers

void reportReadUnderrun() noexcept { MediaManager::noteUnderrun(); }

// Copies a run that may begin before the sample or run past its end, writing silence wherever
// there is no data. The caller must be inside a ReaderSection, so loaded pointers stay valid, and
// count must not exceed one block, so that the run touches two blocks at most.
bool SampleBlocks::fill(float* dst, std::uint32_t channel, std::int64_t p, std::uint32_t count) const noexcept {
    const std::uint32_t off = std::uint32_t(p & 0xFFFF);
    const std::uint32_t endOff = off + count;
    const std::int32_t b = std::int32_t(std::uint32_t(std::uint64_t(p >> kSampleBlockShift)));
    // Acquired before channelCount is read, pairing with the release in setFrameCount().
    const std::uint32_t n = blockCount.load(std::memory_order_acquire);
    const bool channelOk = channel < channelCount;
    // The run starts before frame 0 and reaches into block 0. For p = -100 and count = 300, the
    // offset is 65436 and endOff 65736, so k is 200: 100 frames of silence, then 200 from the
    // start of block 0.
    if (b == -1 && endOff > kSampleBlockFrames) {
        const std::uint32_t k = endOff - kSampleBlockFrames;
        std::memset(dst, 0, sizeof(float) * (count - k));
        if (n == 0 || !channelOk) {
            std::memset(dst + count - k, 0, sizeof(float) * k);
            return false;
        }
        SampleData* d = at(0).data.load(std::memory_order_acquire);
        if (d) {
            std::memcpy(dst + count - k, d->channelData[channel], sizeof(float) * k);
            return false;
        }
        std::memset(dst + count - k, 0, sizeof(float) * k);
        reportReadUnderrun();
        return true;
    }
    // Positions outside the sample and unknown channels are plain silence, not an underrun,
    // because there is no block to wait for.
    if (b < 0 || std::uint32_t(b) >= n || !channelOk) {
        std::memset(dst, 0, sizeof(float) * count);
        return false;
    }
    SampleData* d = at(std::uint32_t(b)).data.load(std::memory_order_acquire);
    if (!d) {
        std::memset(dst, 0, sizeof(float) * count);
        reportReadUnderrun();
        return true;
    }
    if (endOff <= kSampleBlockFrames) {
        std::memcpy(dst, d->channelData[channel] + off, sizeof(float) * count);
        return false;
    }
    // The run crosses into the next block: offset 65500 with count 100 takes 36 frames here and 64
    // from the start of the next one.
    const std::uint32_t second = endOff - kSampleBlockFrames;
    const std::uint32_t firstPart = count - second;
    std::memcpy(dst, d->channelData[channel] + off, sizeof(float) * firstPart);
    if (std::uint32_t(b) + 1 >= n) {
        std::memset(dst + firstPart, 0, sizeof(float) * second);
        return false;
    }
    SampleData* next = at(std::uint32_t(b) + 1).data.load(std::memory_order_acquire);
    if (next) {
        std::memcpy(dst + firstPart, next->channelData[channel], sizeof(float) * second);
    } else {
        std::memset(dst + firstPart, 0, sizeof(float) * second);
        reportReadUnderrun();
    }
    return false;
}

void SampleBlocks::readChannel(float* dst, std::uint32_t channel, std::int64_t p, std::uint32_t count) const {
    // A longer request is cut to one block, and the rest of dst is left untouched.
    count = std::min(count, kSampleBlockFrames);
    ReaderSection section(MediaManager::readerGenerations());
    fill(dst, channel, p, count);
}

// Points the buffer straight at block memory when it can, and otherwise copies through fill().
// underrun is only ever set, never cleared, so a caller can gather it over several calls but must
// reset it itself. Callers should use buf.frameCount, as count may have been cut to the buffer's
// capacity.
void SampleBlocks::readChannelToBuffer(std::uint32_t channel, std::int64_t p, std::uint32_t count,
                                       SampleReadBuffer& buf, bool& underrun) const {
    count = std::min(count, SampleReadBuffer::kCapacity);
    ReaderSection section(MediaManager::readerGenerations());
    const std::uint32_t off = std::uint32_t(p & 0xFFFF);
    const std::int64_t b = p >> kSampleBlockShift;
    const std::uint32_t n = blockCount.load(std::memory_order_acquire);
    if (b >= 0 && b < std::int64_t(n) && off + count <= kSampleBlockFrames && channel < channelCount) {
        SampleData* d = at(std::uint32_t(b)).data.load(std::memory_order_acquire);
        if (d) {
            // The whole run lies in one block: hand out the block itself, kept alive by the buffer.
            if (buf.heldBlock != d) {
                // The reference is taken while the section still protects the pointer, so the
                // block outlives the section. If the buffer already holds this block, its existing
                // reference is enough.
                d->incrementRefCount();
                buf.releaseHeldBlock();
                buf.heldBlock = d;
            }
            // Set after releaseHeldBlock(), which resets frames to the array.
            buf.frames = d->channelData[channel] + off;
            buf.frameCount = count;
            return;
        }
    }
    if (fill(buf.array, channel, p, count))
        underrun = true;
    buf.releaseHeldBlock();
    buf.frames = buf.array;
    buf.frameCount = count;
}

void SampleBlocks::readChannelInDirection(bool reverse, std::uint32_t channel, std::int64_t p, std::int32_t count,
                                          SampleReadBuffer& buf, bool& underrun) const {
    // A negative count is treated as an empty run.
    const std::uint32_t c = count < 0 ? 0 : std::uint32_t(count);
    if (!reverse) {
        readChannelToBuffer(channel, p, c, buf, underrun);
        return;
    }
    readChannelToBuffer(channel, std::int64_t(frameCount.load(std::memory_order_acquire)) - p - count - 1, c, buf,
                        underrun);
    const std::uint32_t m = buf.frameCount;
    // A held block is shared with other readers and must not be reordered in place, so its frames
    // are copied backwards into the array, and only then is the block released. Frames already in
    // the array are simply reversed there.
    if (buf.heldBlock) {
        for (std::uint32_t i = 0; i < m; ++i)
            buf.array[i] = buf.frames[m - 1 - i];
        buf.releaseHeldBlock();
        buf.frames = buf.array;
    } else {
        std::reverse(buf.array, buf.array + m);
    }
}

} // namespace engine
