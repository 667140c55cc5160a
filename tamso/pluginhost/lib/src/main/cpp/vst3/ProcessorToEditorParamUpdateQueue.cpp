#include "plugin/vst3/ProcessorToEditorParamUpdateQueue.h"

#include <algorithm>

namespace plugin::vst3 {

namespace {

// Values travel to the editor side in single precision.
double narrowed(double value)
{
    return static_cast<double>(static_cast<float>(value));
}

} // namespace

void SmallProcessorToEditorParamUpdateQueue::resize(std::uint32_t newCount)
{
    count = newCount;
    pending = 0;
    publishedMask = 0;
    published.exchange(0);
}

void SmallProcessorToEditorParamUpdateQueue::set(std::uint32_t index, double value)
{
    values[index].store(value, std::memory_order_relaxed);
    pending |= std::uint64_t{1} << index;
}

void SmallProcessorToEditorParamUpdateQueue::publish()
{
    if (published.load(std::memory_order_acquire) != 0 || pending == 0) {
        return;
    }
    publishedMask = pending;
    pending = 0;
    published.exchange(1);
}

void SmallProcessorToEditorParamUpdateQueue::consume(void* context, Callback callback)
{
    std::uint64_t mask = publishedMask;
    while (mask != 0) {
        const int bit = __builtin_ctzll(mask);
        mask &= mask - 1;
        callback(context, static_cast<std::uint32_t>(bit), narrowed(values[bit].load(std::memory_order_relaxed)));
    }
    publishedMask = 0;
    published.exchange(0);
}

void MediumProcessorToEditorParamUpdateQueue::resize(std::uint32_t newCount)
{
    count = static_cast<std::uint16_t>(newCount);
    words = static_cast<std::uint16_t>((newCount + 63) / 64);
    if (newCount == 0) {
        values.reset();
        pendingWords.reset();
        publishedWords.reset();
    } else {
        values.reset(new std::atomic<double>[newCount]());
        pendingWords.reset(new std::uint64_t[words]());
        publishedWords.reset(new std::uint64_t[words]());
    }
    pendingSummary = 0;
    publishedSummary = 0;
    published.exchange(0);
}

void MediumProcessorToEditorParamUpdateQueue::set(std::uint32_t index, double value)
{
    values[index].store(value, std::memory_order_relaxed);
    pendingWords[index / 64] |= std::uint64_t{1} << (index % 64);
    pendingSummary |= std::uint64_t{1} << (index / 64);
}

void MediumProcessorToEditorParamUpdateQueue::publish()
{
    if (published.load(std::memory_order_acquire) != 0 || pendingSummary == 0) {
        return;
    }
    std::swap(pendingWords, publishedWords);
    publishedSummary = pendingSummary;
    pendingSummary = 0;
    std::fill(pendingWords.get(), pendingWords.get() + words, 0);
    published.exchange(1);
}

void MediumProcessorToEditorParamUpdateQueue::consume(void* context, Callback callback)
{
    std::uint64_t summary = publishedSummary;
    while (summary != 0) {
        const int word = __builtin_ctzll(summary);
        summary &= summary - 1;
        std::uint64_t mask = publishedWords[word];
        publishedWords[word] = 0;
        while (mask != 0) {
            const int bit = __builtin_ctzll(mask);
            mask &= mask - 1;
            const std::uint32_t index = static_cast<std::uint32_t>(word * 64 + bit);
            callback(context, index, narrowed(values[index].load(std::memory_order_relaxed)));
        }
    }
    publishedSummary = 0;
    published.exchange(0);
}

void SlowProcessorToEditorParamUpdateQueue::resize(std::uint32_t newCount)
{
    count = newCount;
    published.exchange(0);
}

void SlowProcessorToEditorParamUpdateQueue::set(std::uint32_t index, double value)
{
    for (auto& entry : pending) {
        if (entry.first == index) {
            entry.second = value;
            return;
        }
    }
    pending.emplace_back(index, value);
}

void SlowProcessorToEditorParamUpdateQueue::publish()
{
    if (published.load(std::memory_order_acquire) != 0 || pending.empty()) {
        return;
    }
    std::swap(pending, publishedList);
    pending.clear();
    published.exchange(1);
}

void SlowProcessorToEditorParamUpdateQueue::consume(void* context, Callback callback)
{
    for (const auto& entry : publishedList) {
        callback(context, entry.first, entry.second);
    }
    publishedList.clear();
    published.exchange(0);
}

std::unique_ptr<ProcessorToEditorParamUpdateQueue> createParamUpdateQueue(std::uint32_t count)
{
    std::unique_ptr<ProcessorToEditorParamUpdateQueue> queue;
    if (count < 64) {
        queue.reset(new SmallProcessorToEditorParamUpdateQueue());
    } else if (count < 4096) {
        queue.reset(new MediumProcessorToEditorParamUpdateQueue());
    } else if (count < 262144) {
        queue.reset(new SlowProcessorToEditorParamUpdateQueue());
    } else {
        return queue;
    }
    queue->resize(count);
    return queue;
}

void ensureParamUpdateQueue(std::unique_ptr<ProcessorToEditorParamUpdateQueue>& queue, std::uint32_t count)
{
    if (queue) {
        const std::uint64_t c = queue->capacity();
        if (c >= count && count >= c / 64) {
            queue->resize(count);
            return;
        }
    }
    queue = createParamUpdateQueue(count);
}

} // namespace plugin::vst3
