// Loading 65536-frame blocks of stereo and mono files (WAV 16/24/float, FLAC 16) four ways, in blocks per
// second: the media manager's block load (seek + planar float reads into a fresh block), libsndfile's sf_seek +
// sf_readf_float of the same block into a reused interleaved buffer, the same libsndfile read followed by what
// a block needs on top (a fresh block and the split into planar channels), and a bare pread + conversion to
// planar floats (WAV only). The third is the like-for-like peer: it ends with the planar block the queue hands
// out. The second does less for stereo files, whose frames stay interleaved; for float32 stereo it is one copy
// out of the page cache, against that copy and the split for a block (only a mapping of the file would save
// the copy). Then the reader's readChannel of 128 and 4096 frames inside a block and across a
// block edge.
//
// BM_BlockLoadPair puts ours and the like-for-like peer side by side on each block, warm (the file in the page
// cache) and cold (its pages dropped before every load, as for a sample streamed from disk that is not in
// memory); its ratio is the one to quote. The cold rows need Linux 6.5 or later (cachestat).
//
// The files (8 blocks each) are written once to a temporary directory, on disk (fsync'ed so that the cold rows
// can drop them). On a shared machine compare minima and medians:
//   media-bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//   media-bench --benchmark_filter=BM_BlockLoadPair --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/AudioDecoderMethod.h"
#include "engine/media/MediaManager.h"
#include "support/FlacBytes.h"
#include "support/TempDir.h"
#include "support/WavBytes.h"

namespace {

// Page faults of this thread so far: a block whose memory the allocator
// handed back to the system and takes again faults every page in anew.
double threadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_minflt + usage.ru_majflt);
}

// Faults per block over a row's iterations.
class FaultCount {
public:
    FaultCount() : before(threadFaults()) {}
    void report(benchmark::State& state) const {
        state.counters["faults_per_block"] =
            state.iterations() > 0 ? (threadFaults() - before) / double(state.iterations()) : 0.0;
    }

private:
    double before;
};

constexpr uint32_t kBlocks = 8;
constexpr uint32_t kFrames = kBlocks * 65536;

struct BenchFile {
    const char* name;
    bool flac;
    uint16_t tag;
    uint16_t bits;
    uint16_t channels;
    std::string path;
    uint32_t dataOffset = 44;
};

std::vector<BenchFile>& files() {
    static base::core::test::TempDir dir;
    static std::vector<BenchFile> all = [] {
        std::vector<BenchFile> list = {
            {"wav-int16", false, 1, 16, 2, {}},      {"wav-int24", false, 1, 24, 2, {}},
            {"wav-float32", false, 3, 32, 2, {}},    {"flac-16", true, 1, 16, 2, {}},
            {"wav-int16-mono", false, 1, 16, 1, {}}, {"wav-int24-mono", false, 1, 24, 1, {}},
            {"wav-float32-mono", false, 3, 32, 1, {}}, {"flac-16-mono", true, 1, 16, 1, {}}};
        for (BenchFile& f : list) {
            dsp::test::Bytes bytes;
            std::mt19937 rng(3);
            if (f.flac) {
                dsp::test::FlacSpec spec;
                spec.bits = f.bits;
                spec.channels = f.channels;
                spec.blockSize = 4096;
                std::vector<int32_t> samples(size_t(kFrames) * f.channels);
                for (uint32_t i = 0; i < kFrames; ++i) {
                    double v = 0.5 * std::sin(i * 0.031) + 0.01 * (double(rng()) / rng.max() - 0.5);
                    samples[size_t(i) * f.channels] = int32_t(v * 32767);
                    if (f.channels == 2)
                        samples[2 * size_t(i) + 1] = int32_t(-v * 32767);
                }
                bytes = dsp::test::flacBytes(spec, samples);
            } else {
                dsp::test::WavSpec spec;
                spec.tag = f.tag;
                spec.bits = f.bits;
                spec.channels = f.channels;
                dsp::test::Bytes payload(size_t(kFrames) * f.channels * f.bits / 8);
                if (f.tag == 3) {
                    for (size_t i = 0; i < payload.size() / 4; ++i) {
                        float v = float(double(rng()) / rng.max() - 0.5);
                        std::memcpy(&payload[i * 4], &v, 4);
                    }
                } else {
                    for (uint8_t& b : payload)
                        b = uint8_t(rng());
                }
                bytes = dsp::test::wavBytes(spec, payload);
            }
            f.path = dir.file((std::string(f.name) + (f.flac ? ".flac" : ".wav")).c_str());
            dsp::test::writeFile(f.path, bytes);
            // Written back to disk, so that its pages are clean and the cold rows can drop them.
            const int fd = ::open(f.path.c_str(), O_RDONLY);
            ::fsync(fd);
            ::close(fd);
        }
        engine::MediaQueue::instance().setRunning(false);
        return list;
    }();
    return all;
}

struct OpenedSample {
    explicit OpenedSample(const BenchFile& f) {
        const auto* method = dsp::AudioDecoderMethod::forFileName(base::core::String(f.path), true);
        engine::MedaItem* h = engine::MediaManager::requestOpenSample(base::core::String(f.path), 0, method);
        loader.setSample(h);
        h->releaseReference();
    }
    engine::SampleDataRangeLoader loader;
};

void BM_OursBlockLoad(benchmark::State& state) {
    const BenchFile& f = files()[size_t(state.range(0))];
    state.SetLabel(f.name);
    OpenedSample s(f);
    engine::SampleBlocks* store = s.loader.sample->blocks();
    uint32_t block = 0;
    const FaultCount faults;
    for (auto _ : state) {
        engine::SampleData* d = store->loadBlock(block);
        benchmark::DoNotOptimize(d->channelData[1][100]);
        d->decrementRefCount();
        block = (block + 3) % kBlocks;
    }
    faults.report(state);
    state.SetItemsProcessed(state.iterations());
}

void BM_SndfileBlockLoad(benchmark::State& state) {
    const BenchFile& f = files()[size_t(state.range(0))];
    state.SetLabel(f.name);
    SF_INFO info{};
    SNDFILE* sf = sf_open(f.path.c_str(), SFM_READ, &info);
    std::vector<float> out(65536 * 2);
    uint32_t block = 0;
    const FaultCount faults;
    for (auto _ : state) {
        sf_seek(sf, sf_count_t(block) * 65536, SEEK_SET);
        sf_count_t n = sf_readf_float(sf, out.data(), 65536);
        benchmark::DoNotOptimize(n);
        block = (block + 3) % kBlocks;
    }
    sf_close(sf);
    faults.report(state);
    state.SetItemsProcessed(state.iterations());
}

// The peer's block load: libsndfile's read of the block, then what a block needs on top of it (a fresh block
// and the split into planar channels).
void sndfilePlanarBlock(SNDFILE* sf, const SF_INFO& info, uint32_t block, std::vector<float>& out) {
    engine::SampleData d(info.samplerate, engine::kSampleBlockFrames, uint32_t(info.channels), 1);
    sf_seek(sf, sf_count_t(block) * 65536, SEEK_SET);
    if (info.channels == 1) {
        // Mono needs no split: straight into the block.
        benchmark::DoNotOptimize(sf_readf_float(sf, d.channelData[0], 65536));
    } else {
        const sf_count_t n = sf_readf_float(sf, out.data(), 65536);
        const float* __restrict in = out.data();
        float* __restrict left = d.channelData[0];
        float* __restrict right = d.channelData[1];
        for (sf_count_t i = 0; i < n; ++i) {
            left[i] = in[2 * i];
            right[i] = in[2 * i + 1];
        }
    }
    benchmark::DoNotOptimize(d.channelData[info.channels - 1][100]);
}

void BM_SndfilePlanarBlockLoad(benchmark::State& state) {
    const BenchFile& f = files()[size_t(state.range(0))];
    state.SetLabel(f.name);
    SF_INFO info{};
    SNDFILE* sf = sf_open(f.path.c_str(), SFM_READ, &info);
    std::vector<float> out(65536 * 2);
    uint32_t block = 0;
    const FaultCount faults;
    for (auto _ : state) {
        sndfilePlanarBlock(sf, info, block, out);
        block = (block + 3) % kBlocks;
    }
    sf_close(sf);
    faults.report(state);
    state.SetItemsProcessed(state.iterations());
}

// Drops a file's pages from the page cache, and waits until none is left. A page still being read in (the
// read-ahead of the load before, past its block) is neither dropped nor shown by mincore, and would both keep
// the device busy and make a later block partly warm; the kernel's page cache statistics (cachestat) count it.
class ColdFile {
public:
    explicit ColdFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY)) {}
    ~ColdFile() { ::close(fd); }
    ColdFile(const ColdFile&) = delete;
    ColdFile& operator=(const ColdFile&) = delete;

    bool drop() const {
        for (int attempt = 0; attempt < 100000; ++attempt) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            const long cached = cachedPages();
            if (cached == 0)
                return true;
            if (cached < 0)
                return false;
            ::usleep(20);
        }
        return false;
    }

private:
    // Pages of the file in the page cache, including those still being read; -1 when it cannot be told.
    long cachedPages() const {
        struct Range {
            uint64_t offset;
            uint64_t length;
        } range{0, 0};
        struct Stat {
            uint64_t cache, dirty, writeback, evicted, recentlyEvicted;
        } stat{};
        // The system call has no library wrapper here yet.
        constexpr long kCachestat = 451;
        if (::syscall(kCachestat, fd, &range, &stat, 0) != 0)
            return -1;
        return long(stat.cache);
    }

    int fd;
};

double median(std::vector<double> v) {
    if (v.empty())
        return 0.0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double minimum(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

// Ours against the like-for-like peer (libsndfile + split) on the same block, in turn within each iteration
// (which goes first alternates), with the page cache dropped before each load (cold) or left warm. The time
// is ours per block. The counters give each side's minimum and median per block in microseconds, and ratio:
// the median over iterations of the peer's time over ours (above 1: ours is faster), which a burst of other
// work on the machine's disk or processors moves less than it moves either time.
void BM_BlockLoadPair(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const BenchFile& f = files()[size_t(state.range(0))];
    const bool cold = state.range(1) != 0;
    state.SetLabel(std::string(f.name) + (cold ? " cold" : " warm"));
    OpenedSample s(f);
    engine::SampleBlocks* store = s.loader.sample->blocks();
    SF_INFO info{};
    SNDFILE* sf = sf_open(f.path.c_str(), SFM_READ, &info);
    std::vector<float> out(65536 * 2);
    const ColdFile file(f.path);
    std::vector<double> ours;
    std::vector<double> peer;
    std::vector<double> ratios;
    ours.reserve(1 << 16);
    peer.reserve(1 << 16);
    ratios.reserve(1 << 16);
    uint32_t block = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double times[2] = {};
        bool dropped = true;
        for (int turn = 0; turn < 2; ++turn) {
            const bool runOurs = (turn == 0) == oursFirst;
            if (cold && !file.drop()) {
                dropped = false;
                break;
            }
            const Clock::time_point start = Clock::now();
            if (runOurs) {
                engine::SampleData* d = store->loadBlock(block);
                benchmark::DoNotOptimize(d->channelData[d->channels - 1][100]);
                d->decrementRefCount();
            } else {
                sndfilePlanarBlock(sf, info, block, out);
            }
            times[runOurs ? 0 : 1] = std::chrono::duration<double>(Clock::now() - start).count();
        }
        if (!dropped) {
            state.SkipWithError("the page cache keeps the file (needs cachestat, Linux 6.5)");
            break;
        }
        state.SetIterationTime(times[0]);
        if (ours.size() < ours.capacity()) {
            ours.push_back(times[0] * 1e6);
            peer.push_back(times[1] * 1e6);
            ratios.push_back(times[0] > 0 ? times[1] / times[0] : 0.0);
        }
        oursFirst = !oursFirst;
        block = (block + 3) % kBlocks;
    }
    sf_close(sf);
    state.counters["ours_min_us"] = minimum(ours);
    state.counters["ours_med_us"] = median(ours);
    state.counters["sndfile_min_us"] = minimum(peer);
    state.counters["sndfile_med_us"] = median(peer);
    state.counters["ratio"] = median(ratios);
    state.SetItemsProcessed(state.iterations());
}

void BM_PreadConvertBlockLoad(benchmark::State& state) {
    const BenchFile& f = files()[size_t(state.range(0))];
    state.SetLabel(f.name);
    int fd = ::open(f.path.c_str(), O_RDONLY);
    const uint32_t bytesPerSample = f.bits / 8;
    std::vector<uint8_t> raw(size_t(65536) * f.channels * bytesPerSample);
    std::vector<float> left(65536), right(65536);
    uint32_t block = 0;
    const FaultCount faults;
    for (auto _ : state) {
        ssize_t got = ::pread(fd, raw.data(), raw.size(), off_t(f.dataOffset) + off_t(block) * off_t(raw.size()));
        benchmark::DoNotOptimize(got);
        const uint8_t* p = raw.data();
        for (uint32_t i = 0; i < 65536; ++i) {
            for (float* out : {&left[i], &right[i]}) {
                if (out == &right[i] && f.channels == 1)
                    break;
                if (f.tag == 3) {
                    std::memcpy(out, p, 4);
                } else if (bytesPerSample == 2) {
                    *out = float(int16_t(p[0] | p[1] << 8)) * (1.0f / 32768);
                } else {
                    *out = float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) *
                           (1.0f / 8388608);
                }
                p += bytesPerSample;
            }
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        block = (block + 3) % kBlocks;
    }
    ::close(fd);
    faults.report(state);
    state.SetItemsProcessed(state.iterations());
}

void BM_Reader(benchmark::State& state) {
    const uint32_t count = uint32_t(state.range(0));
    const bool acrossEdge = state.range(1) != 0;
    OpenedSample s(files()[2]);
    s.loader.setBlockRange(0, kBlocks - 1);
    engine::SampleBlocks* store = s.loader.sample->blocks();
    std::vector<float> out(count);
    const int64_t position = acrossEdge ? 65536 - count / 2 : 1000;
    for (auto _ : state) {
        store->readChannel(out.data(), 1, position, count);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    s.loader.setSample(nullptr);
}

} // namespace

BENCHMARK(BM_OursBlockLoad)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SndfileBlockLoad)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SndfilePlanarBlockLoad)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockLoadPair)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0, 1}})
    ->UseManualTime()
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreadConvertBlockLoad)->DenseRange(0, 2)->DenseRange(4, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reader)->Args({128, 0})->Args({128, 1})->Args({4096, 0})->Args({4096, 1});

BENCHMARK_MAIN();
