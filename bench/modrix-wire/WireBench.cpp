// Writing and reading object trees in the compact binary form: a tree of
// 100,000 objects, and batches of small messages as the protocol sends them.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BigWireTree.h"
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

using wirebench::bigTree;
using wirebench::model;

// Serialises item trees into byte vectors and parses them back, timing each direction separately
// for one big tree and both together for a batch of small messages. The two tree benchmarks share
// this helper, which layers a compact binary output over a stream that points at a local vector,
// so the vector must outlive both. Reading goes through the item class of WireModule::instance,
// with the option that matches the one used for writing.
Bytes write(Item* root)
{
    Bytes bytes;
    // Room for 8,388,608 bytes up front, so the vector does not regrow and copy below that size.
    // The allocation recurs on every call and is part of the timed write.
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
    // kIsRate divides the total by the measured time: ten passes in one second report 1,000,010
    // objects/s.
    state.counters["objects/s"] = benchmark::Counter(100001.0 * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(WriteTreeOf100000Objects)->Unit(benchmark::kMillisecond);

void ReadTreeOf100000Objects(benchmark::State& state)
{
    // The temporary pointer from bigTree() lives until the end of this full expression, so the raw
    // pointer stays valid throughout the write.
    const Bytes bytes = write(bigTree().get());
    for (auto _ : state) {
        // root goes out of scope at the end of each pass, so letting go of the tree is timed along
        // with reading it.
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
        // Varies the content between messages: number 73 gets level 23 and gain 18.25.
        message->level = i % 50;
        message->gain = i * 0.25;
        messages.push_back(message);
    }
    Bytes bytes;
    for (auto _ : state) {
        // Empties the vector but keeps its capacity, so later passes append without regrowing it.
        // This has to precede the new output, or the reader would start on the previous pass's
        // bytes.
        bytes.clear();
        SmartPtr<base::core::VectorOutputStream> out(new base::core::VectorOutputStream(&bytes));
        SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(out.get()));
        for (const SmartPtr<Item>& message : messages) {
            message->write(*output, WriteOptions::nonTransientProperties);
        }
        SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(&bytes));
        SmartPtr<CompactBinaryObjectInput> input(
            new CompactBinaryObjectInput(in.get(), &model(), ReadOptions::nonTransientProperties));
        // The loop is bounded by the number of messages written, not by an end-of-stream test, so
        // both loops must cover the same vector.
        for (std::size_t i = 0; i < messages.size(); ++i) {
            SmartPtr<modrix::core::ModelObject> read =
                WireModule::instance->itemClass->readObject(*input, ReadOptions::nonTransientProperties);
            benchmark::DoNotOptimize(read.get());
        }
    }
    // A message written and read back counts as one item, and its bytes count once.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * messages.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(SmallMessageBatch)->Unit(benchmark::kMicrosecond);

} // namespace
