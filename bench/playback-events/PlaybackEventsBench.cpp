// 100,000 playback records (10 % audio notes naming one of 1,000 audio files
// and onset timelines), decoded as a note clip's content does it, against a
// plain copy of the bytes and FlatBuffers verifying the same records and
// reading them into a list with the same references resolved. The resolver
// scans its 1,000 ids in order, as the document's lists are searched.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "tmo/timeline/PlaybackEventDecoding.h"

namespace {

using tmo::core::PlaybackEventList;
using tmo::core::PlaybackRecord;

// RECORDS sizes the generated buffer, the destination lists and the items count of the three
// benchmarks, so their rates compare record for record.
constexpr int RECORDS = 100000;
constexpr int REFERENCES = 1000;

// Ids run from 1000 to 7993 in steps of 7. A handle is 0x10000 plus the position, so id 1014, at
// position 2, gives 0x10002, and 0 is left free to mean not found.
struct Ids final : tmo::core::PlaybackReferenceResolver {
    std::vector<int32_t> ids;
    Ids()
    {
        for (int i = 0; i < REFERENCES; ++i) {
            ids.push_back(1000 + 7 * i);
        }
    }
    // With ids drawn evenly a hit takes about 500 comparisons. The 10,000 audio notes need two
    // lookups each, so one pass over the records makes some 10 million comparisons, a large share
    // of what the two decoding benchmarks measure.
    uint64_t find(int32_t id) const
    {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] == id) {
                return 0x10000 + i;
            }
        }
        return 0;
    }
    uint64_t audioFileHandle(int32_t id) const override { return find(id); }
    uint64_t onsetTimelineNode(int32_t id) const override { return find(id); }
};

const Ids& references()
{
    static const Ids ids;
    return ids;
}

// The fixed seed gives the same bytes in each run. Random bytes go in first and the fields with a
// meaning are written over them, so the order of the two steps matters.
std::vector<unsigned char> makeRecords()
{
    std::mt19937 random(65);
    std::vector<unsigned char> bytes(std::size_t(RECORDS) * PlaybackRecord::SIZE);
    for (int i = 0; i < RECORDS; ++i) {
        unsigned char* r = bytes.data() + std::size_t(i) * PlaybackRecord::SIZE;
        for (std::size_t b = 0; b < PlaybackRecord::SIZE; ++b) {
            r[b] = static_cast<unsigned char>(random());
        }
        const bool audio = i % 10 == 0;
        // Byte 8 is the kind of record. Every tenth is 3; the others are 2 at odd positions and 1
        // at even ones, so records 0, 1 and 2 get 3, 2 and 1.
        r[8] = audio ? 3 : static_cast<unsigned char>(1 + i % 2);
        r[9] = static_cast<unsigned char>(random() % 16);
        r[10] = static_cast<unsigned char>(random() % 128);
        if (audio) {
            // Both ids come from the same series that Ids holds, so a lookup on these records
            // finds its id.
            const int32_t file = 1000 + 7 * int32_t(random() % REFERENCES);
            const int32_t onset = 1000 + 7 * int32_t(random() % REFERENCES);
            // memcpy is used because offsets 34 and 42 need not be aligned for an int32_t. The id
            // fills the first 4 bytes of an 8-byte slot; the other 4 stay random until a handle
            // replaces the whole slot.
            std::memcpy(r + 34, &file, 4);
            std::memcpy(r + 42, &onset, 4);
        }
    }
    return bytes;
}

// Built on the first call and shared from then on. The benchmarks call it ahead of their loops, so
// generating the records is not timed.
const std::vector<unsigned char>& records()
{
    static const std::vector<unsigned char> bytes = makeRecords();
    return bytes;
}

void quiet(std::size_t, const char*, unsigned) {}

void BM_Decode(benchmark::State& state)
{
    const auto& bytes = records();
    // The list lives outside the loop, so storage it has gained can serve later iterations.
    PlaybackEventList list;
    for (auto _ : state) {
        tmo::core::decodePlaybackEvents(bytes.data(), bytes.size(), references(), list, quiet);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
}

void BM_Memcpy(benchmark::State& state)
{
    const auto& bytes = records();
    PlaybackEventList list(RECORDS);
    for (auto _ : state) {
        std::memcpy(list.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(list.data());
        // Tells the compiler that memory may be read here. Without it, repeated copies of the same
        // bytes could be dropped as having no effect.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
}

// The same records as a FlatBuffer: one table whose field 0 is a vector of
// 56-byte structs.
struct FlatRecord {
    // A bare byte array has an alignment of 1, so the raw record buffer can be viewed as an array
    // of these without moving it.
    unsigned char bytes[PlaybackRecord::SIZE];
};

std::vector<uint8_t> makeFlatBuffer()
{
    const auto& bytes = records();
    flatbuffers::FlatBufferBuilder builder(bytes.size() + 1024);
    // The vector has to be finished before StartTable, as FlatBuffers does not allow one to be
    // built inside an open table.
    auto vector = builder.CreateVectorOfStructs(reinterpret_cast<const FlatRecord*>(bytes.data()), RECORDS);
    const auto start = builder.StartTable();
    // 4 is the vtable offset of field 0: the two 16-bit sizes at the vtable's start take bytes 0
    // to 3. The reader asks for the same offset.
    builder.AddOffset(4, vector);
    builder.Finish(flatbuffers::Offset<flatbuffers::Table>(builder.EndTable(start)));
    // The builder owns its memory and is destroyed on return, so the finished bytes are copied
    // out.
    return std::vector<uint8_t>(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

void BM_FlatBuffersVerifyAndRead(benchmark::State& state)
{
    const std::vector<uint8_t> buffer = makeFlatBuffer();
    const Ids& ids = references();
    PlaybackEventList list;
    for (auto _ : state) {
        flatbuffers::Verifier verifier(buffer.data(), buffer.size());
        const auto* table = flatbuffers::GetRoot<flatbuffers::Table>(buffer.data());
        const auto* vector = table->GetPointer<const flatbuffers::Vector<const FlatRecord*>*>(4);
        // Verification belongs to the timed work and is repeated in each iteration. The checks go
        // from the table to its field and then to the vector, and the first to fail ends the run
        // with an error.
        if (!table->VerifyTableStart(verifier) || !table->VerifyOffset(verifier, 4) ||
            !verifier.VerifyVector(vector) || !verifier.EndTable()) {
            state.SkipWithError("verification failed");
            break;
        }
        list.clear();
        list.reserve(vector->size());
        for (const FlatRecord* r : *vector) {
            PlaybackRecord& out = list.emplace_back();
            std::memcpy(out.bytes, r->bytes, PlaybackRecord::SIZE);
            if (out.bytes[8] == 3) {
                int32_t file, onset;
                std::memcpy(&file, out.bytes + 34, 4);
                std::memcpy(&onset, out.bytes + 42, 4);
                // The 4-byte ids are read out before 8-byte handles take their place. The file's
                // handle covers bytes 34 to 41 and so ends just before the onset's slot at 42.
                const uint64_t fileHandle = ids.find(file), onsetNode = ids.find(onset);
                std::memcpy(out.bytes + 34, &fileHandle, 8);
                std::memcpy(out.bytes + 42, &onsetNode, 8);
            }
        }
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
}

BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_FlatBuffersVerifyAndRead)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
