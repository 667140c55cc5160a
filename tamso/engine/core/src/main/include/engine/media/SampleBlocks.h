#pragma once
// engine::SampleBlocks — one opened sample's metadata and its frames cut into blocks of 65536 frames.
//
// Aims: the media side ("Media Manager" thread, or a synchronous job) loads and frees blocks; readers on the
// audio thread and on worker threads copy frames without locks or waits, and hear silence (an underrun) where
// a block is not in memory.
// Invariants: entries live in chunks of 64 that are only appended, never moved or freed before the store;
// `blockCount` is published after its entries. A block's data is freed through the manager's reader
// generations, so a reader that loaded the pointer may still copy from it.
// Life cycle: built by the service pass and attached to its handle only once its metadata is known ->
// loadWantedBlocks / releaseUnwantedBlocks per service pass -> freeAllBlocks and destruction on close.

#include "base/core/SmartPtr.h"
#include "dsp/AudioFrameReader.h"
#include "engine/dsp/SampleData.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {

class MedaItem;
class SampleBlocks;
class AudioFileBeingWrittenInfo;

constexpr std::uint32_t kSampleBlockFrames = 65536;
static_assert(kSampleBlockFrames == SampleData::kRecycledFrames, "blocks keep their memory between loads");
constexpr std::uint32_t kSampleBlockShift = 16;
constexpr std::uint32_t kBlockCacheCapacity = 512;

// One block entry. `data` holds one reference while set; written by the media side, read by anyone.
struct SampleBlock {
    std::atomic<SampleData*> data{nullptr};
    bool loaded = false;
    bool cached = false;
    SampleBlocks* store = nullptr;
    std::int32_t index = -1;
    // The block cache's links (media side only).
    SampleBlock* cachePrev = nullptr;
    SampleBlock* cacheNext = nullptr;

    // Media side. Loads the block from the store's file; an IOException or a failed allocation leaves the
    // block loaded without data and prints "IOException reading block ...".
    void load();
    // Media side. Drops the data (its memory is reclaimed once no reader can see it).
    void free();
};

// Destination of the copying reads. `frames` points into `heldBlock` or at `array`.
struct SampleReadBuffer {
    static constexpr std::uint32_t kCapacity = 32768;
    SampleReadBuffer() = default;
    ~SampleReadBuffer() { releaseHeldBlock(); }
    SampleReadBuffer(const SampleReadBuffer&) = delete;
    SampleReadBuffer& operator=(const SampleReadBuffer&) = delete;
    // Any thread. Drops the held block (the last reference frees it on this thread).
    void releaseHeldBlock() noexcept;

    float array[kCapacity] = {};
    std::uint32_t frameCount = 0;
    SampleData* heldBlock = nullptr;
    const float* frames = array;
};

class SampleBlocks {
public:
    static constexpr std::uint32_t kChunkEntries = 64;

    explicit SampleBlocks(MedaItem* owner);
    // Media side, after freeAllBlocks: releases every remaining data and the frame reader.
    ~SampleBlocks();
    SampleBlocks(const SampleBlocks&) = delete;
    SampleBlocks& operator=(const SampleBlocks&) = delete;

    // ---- media side ----
    // Reads channel count, rate and frame count through a fresh frame reader. Throws base::core::IOException,
    // also for shapes the store cannot hold (more than 24 channels, 2^32 frames or more) and for a rate outside
    // 1 Hz to 2^31 - 1 Hz (the message names the file).
    void readMetadata();
    void setFrameCount(std::uint64_t frames);
    base::core::SmartPtr<dsp::AudioFrameReader> openFrameReader();
    // A new block filled from the file (one reference held by the caller). Throws IOException, std::bad_alloc.
    SampleData* loadBlock(std::uint32_t index);
    void loadWantedBlocks();
    void releaseUnwantedBlocks();
    void freeAllBlocks();
    // Entry i (i < blockCount). Throws std::out_of_range past the chain.
    SampleBlock& entry(std::uint32_t index) const;

    // ---- reader side: any thread, no lock, no allocation (only an underrun trace with logging on) ----
    void readChannel(float* dst, std::uint32_t channel, std::int64_t position, std::uint32_t count) const;
    void readChannelToBuffer(std::uint32_t channel, std::int64_t position, std::uint32_t count,
                             SampleReadBuffer& buffer, bool& underrun) const;
    void readChannelInDirection(bool reverse, std::uint32_t channel, std::int64_t position, std::int32_t count,
                                SampleReadBuffer& buffer, bool& underrun) const;

    MedaItem* const owner;
    std::atomic<std::uint32_t> blockCount{0};
    std::uint32_t channelCount = 0;
    float sampleRate = 0;
    std::atomic<std::uint64_t> frameCount{0};
    AudioFileBeingWrittenInfo* beingWritten = nullptr;
    base::core::SmartPtr<dsp::AudioFrameReader> frameReader;

private:
    struct Chunk {
        SampleBlock entries[kChunkEntries];
        std::atomic<Chunk*> next{nullptr};
    };
    // Entry i without the range check (i < blockCount).
    SampleBlock& at(std::uint32_t index) const noexcept;
    // Fills dst as readChannel does; returns whether block b had no data (the run's first block).
    bool fill(float* dst, std::uint32_t channel, std::int64_t position, std::uint32_t count) const noexcept;

    mutable Chunk first;
};

// Any thread. Trace "READ underrun" unless held off, then hold off for five media ticks.
void reportReadUnderrun() noexcept;

} // namespace engine
