// Writing and reading object trees in the compact binary form: a tree of
// 100,000 objects, and batches of small messages as the protocol sends them.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "WireSchema.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/CompactBinaryObjectInput.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/WriteOptions.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::CompactBinaryObjectInput;
using modrix::core::CompactBinaryObjectOutput;
using modrix::core::ReadOptions;
using modrix::core::WriteOptions;
using modrix::core::wire::Item;
using modrix::core::wire::makeItem;
using modrix::core::wire::WireModule;
using Bytes = std::vector<uint8_t>;

modrix::core::Model& model()
{
    static modrix::core::Model* const made = [] {
        auto* m = new modrix::core::Model();
        m->incrementRefCount();
        WireModule::ensureRegistered(*m);
        return m;
    }();
    return *made;
}

// 1,000 tracks of 99 items each: names, numbers, flags, and weak and shared
// references across the tree.
SmartPtr<Item> bigTree()
{
    model();
    SmartPtr<Item> root = makeItem("root");
    Item* previous = nullptr;
    Item* previousTrack = nullptr;
    for (int t = 0; t < 1000; ++t) {
        Item* track = root->add(makeItem(("t" + std::to_string(t)).c_str()).get());
        for (int i = 0; i < 99; ++i) {
            Item* item = track->add(makeItem("item").get());
            item->level = i % 100;
            item->gain = 0.5 * i;
            item->flags = {true, false, i % 2 == 0};
            item->partner = previous;
            if (i % 10 == 0 && previousTrack != nullptr) {
                item->shared = previousTrack; // not an ancestor: a shared value must not close a cycle
            }
            previous = item;
        }
        previousTrack = track;
    }
    return root;
}

Bytes write(Item* root)
{
    Bytes bytes;
    bytes.reserve(8 << 20);
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(stream.get()));
    root->write(*output, WriteOptions::nonTransientProperties);
    return bytes;
}

void WriteTreeOf100000Objects(benchmark::State& state)
{
    SmartPtr<Item> root = bigTree();
    std::size_t size = 0;
    for (auto _ : state) {
        Bytes bytes = write(root.get());
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["objects/s"] = benchmark::Counter(100001.0 * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(WriteTreeOf100000Objects)->Unit(benchmark::kMillisecond);

void ReadTreeOf100000Objects(benchmark::State& state)
{
    const Bytes bytes = write(bigTree().get());
    for (auto _ : state) {
        SmartPtr<modrix::core::ModelObject> root =
            WireModule::instance->itemClass->readObjectFromData(bytes, ReadOptions::nonTransientProperties);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["objects/s"] = benchmark::Counter(100001.0 * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(ReadTreeOf100000Objects)->Unit(benchmark::kMillisecond);

// A batch of 1,000 small messages (one object each) written one after
// another on one stream and read back by one reader, as a connection does.
void SmallMessageBatch(benchmark::State& state)
{
    model();
    std::vector<SmartPtr<Item>> messages;
    for (int i = 0; i < 1000; ++i) {
        SmartPtr<Item> message = makeItem("set");
        message->level = i % 50;
        message->gain = i * 0.25;
        messages.push_back(message);
    }
    Bytes bytes;
    for (auto _ : state) {
        bytes.clear();
        SmartPtr<base::core::VectorOutputStream> out(new base::core::VectorOutputStream(&bytes));
        SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(out.get()));
        for (const SmartPtr<Item>& message : messages) {
            message->write(*output, WriteOptions::nonTransientProperties);
        }
        SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(&bytes));
        SmartPtr<CompactBinaryObjectInput> input(
            new CompactBinaryObjectInput(in.get(), &model(), ReadOptions::nonTransientProperties));
        for (std::size_t i = 0; i < messages.size(); ++i) {
            SmartPtr<modrix::core::ModelObject> read =
                WireModule::instance->itemClass->readObject(*input, ReadOptions::nonTransientProperties);
            benchmark::DoNotOptimize(read.get());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * messages.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(SmallMessageBatch)->Unit(benchmark::kMicrosecond);

} // namespace
