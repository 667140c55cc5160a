// One search over 100,000 short texts (names of the kind the user interface
// filters: instruments, presets, files), as the search field does per key
// press. Ours: the prepared term's three tests; the peers: glibc's memmem (byte
// for byte) and strcasestr (ASCII case folded) on the same texts.
//
// On a shared machine compare the minima of many short repetitions:
//   host-text-search-bench --benchmark_repetitions=20 --benchmark_report_aggregates_only=true

#include "host/platform/SearchTerm.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const std::vector<std::string>& texts()
{
    static const std::vector<std::string> all = [] {
        const char* words[] = {"Bass",  "Synth", "warm",   "Pad",  "Lead", "Kick", "snare", "Vocal", "Chop", "Loop",
                               "Deep",  "Analog", "Bright", "Dark", "Keys", "Pluck", "String", "Brass", "FX",  "Hit",
                               "Piano", "Organ", "Drum",   "Groove", "Noise"};
        std::mt19937 random(46);
        std::vector<std::string> result;
        for (int i = 0; i < 100000; ++i) {
            std::string text;
            const int count = 2 + int(random() % 4);
            for (int w = 0; w < count; ++w) {
                text += words[random() % (sizeof words / sizeof words[0])];
                text += ' ';
            }
            text += std::to_string(random() % 1000);
            result.push_back(text);
        }
        return result;
    }();
    return all;
}

struct Term {
    Term() : record(host::platform::SearchTerm::make("groove", "groove", "GROOVE")) {}
    ~Term() { host::platform::SearchTerm::destroy(record); }
    host::platform::SearchTerm* record;
};

template <class Test>
void searchAll(benchmark::State& state, Test&& test)
{
    const std::vector<std::string>& all = texts();
    for (auto _ : state) {
        int found = 0;
        for (const std::string& text : all) {
            found += test(text) ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(all.size()));
}

const uint8_t* bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

void BM_OursContained(benchmark::State& state)
{
    Term term;
    searchAll(state, [&](const std::string& t) { return term.record->isContainedIn(bytes(t), int32_t(t.size())); });
}

void BM_Memmem(benchmark::State& state)
{
    searchAll(state, [](const std::string& t) { return ::memmem(t.data(), t.size(), "groove", 6) != nullptr; });
}

void BM_OursIgnoreCase(benchmark::State& state)
{
    Term term;
    searchAll(state,
              [&](const std::string& t) { return term.record->isContainedInIgnoreCase(bytes(t), int32_t(t.size())); });
}

void BM_OursAsWord(benchmark::State& state)
{
    Term term;
    searchAll(state,
              [&](const std::string& t) { return term.record->isContainedAsWordIn(bytes(t), int32_t(t.size())); });
}

void BM_Strcasestr(benchmark::State& state)
{
    searchAll(state, [](const std::string& t) { return ::strcasestr(t.c_str(), "groove") != nullptr; });
}

BENCHMARK(BM_OursContained);
BENCHMARK(BM_Memmem);
BENCHMARK(BM_OursIgnoreCase);
BENCHMARK(BM_OursAsWord);
BENCHMARK(BM_Strcasestr);

} // namespace

BENCHMARK_MAIN();
