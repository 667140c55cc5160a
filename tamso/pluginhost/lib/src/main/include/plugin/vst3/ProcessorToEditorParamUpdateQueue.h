#pragma once

// The hand-over of parameter values from the audio side to the main thread:
// a set of changed parameters (the latest value of each), published once
// per block by the producer and consumed by the main thread's idle pass.
// Three variants trade memory against speed by parameter count.
//
// Threads: one producer (set, publish) and one consumer (consume) at a time,
// no locks; the published flag, written with atomic exchanges, is the only
// hand-over. Small and Medium allocate nothing after resize.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace plugin::vst3 {

class ProcessorToEditorParamUpdateQueue {
public:
    using Callback = void (*)(void* context, std::uint32_t index, double value);

    virtual ~ProcessorToEditorParamUpdateQueue() = default;
    virtual std::uint64_t capacity() const = 0;
    // Owner, main thread, while nothing processes. Throws std::bad_alloc.
    virtual void resize(std::uint32_t count) = 0;
    // Producer. index below the count.
    virtual void set(std::uint32_t index, double value) = 0;
    // Producer: nothing while a publication waits or nothing is pending.
    virtual void publish() = 0;
    // Consumer, when isPublished: every published entry, then idle again.
    virtual void consume(void* context, Callback callback) = 0;
    bool isPublished() const { return published.load(std::memory_order_acquire) != 0; }

protected:
    std::atomic<std::uint32_t> published{0};
};

class SmallProcessorToEditorParamUpdateQueue final : public ProcessorToEditorParamUpdateQueue {
public:
    std::uint64_t capacity() const override { return 64; }
    void resize(std::uint32_t count) override;
    void set(std::uint32_t index, double value) override;
    void publish() override;
    void consume(void* context, Callback callback) override;

private:
    std::uint32_t count = 0;
    // Shared by both sides: the consumer may read a value set after the
    // publication (always the latest), so each is read and written whole.
    std::atomic<double> values[64] = {};
    std::uint64_t pending = 0;
    std::uint64_t publishedMask = 0;
};

class MediumProcessorToEditorParamUpdateQueue final : public ProcessorToEditorParamUpdateQueue {
public:
    std::uint64_t capacity() const override { return 4096; }
    void resize(std::uint32_t count) override;
    void set(std::uint32_t index, double value) override;
    void publish() override;
    void consume(void* context, Callback callback) override;

private:
    std::uint16_t count = 0;
    std::uint16_t words = 0;
    std::unique_ptr<std::atomic<double>[]> values;
    std::uint64_t pendingSummary = 0;
    std::unique_ptr<std::uint64_t[]> pendingWords;
    std::uint64_t publishedSummary = 0;
    std::unique_ptr<std::uint64_t[]> publishedWords;
};

class SlowProcessorToEditorParamUpdateQueue final : public ProcessorToEditorParamUpdateQueue {
public:
    std::uint64_t capacity() const override { return ~std::uint64_t{0}; }
    void resize(std::uint32_t count) override;
    // Searches and may grow the pending list: for very large counts only.
    void set(std::uint32_t index, double value) override;
    void publish() override;
    void consume(void* context, Callback callback) override;

private:
    std::uint32_t count = 0;
    std::vector<std::pair<std::uint32_t, double>> pending;
    std::vector<std::pair<std::uint32_t, double>> publishedList;
};

// Small below 64, Medium below 4096, Slow up to 262143, else null; resized to count.
std::unique_ptr<ProcessorToEditorParamUpdateQueue> createParamUpdateQueue(std::uint32_t count);
// Keeps the queue when its capacity c satisfies c >= count >= c / 64 (resized), else replaces it.
void ensureParamUpdateQueue(std::unique_ptr<ProcessorToEditorParamUpdateQueue>& queue, std::uint32_t count);

} // namespace plugin::vst3
