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
// BM_BlockLoadPair and BM_StreamPair put ours and the like-for-like peer side by side on blocks of the same
// files of 256 MB of samples per format, stereo and mono: one block at a random place (BM_BlockLoadPair), or
// runs of 16 blocks in order or at random places (BM_StreamPair, a sample streamed block by block), warm (the
// file in the page cache) and cold (its pages dropped, and none in flight, before each side's run, as for a
// sample streamed from disk that is not in memory; each side reads blocks no cold row has read, so that
// neither finds the other's blocks in a cache in front of the device; warm, each side reads blocks of its own
// as well). The peer's block is made as ours is:
// uncleared memory, silence only after the sample's end. Their ratio is the one to quote. The cold rows need
// Linux 6.5 or later (cachestat).
//
// The small files of the other rows (8 blocks each) are written to a temporary directory, fsync'ed; the large
// files of the pair rows are written once with libsndfile into QUONTA_MEDIA_BENCH_DIR when it is set (about
// 2.1 GB, kept for later runs; half a minute to write), else into the temporary directory. On a shared
// machine compare minima and medians:
//   media-bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//   QUONTA_MEDIA_BENCH_DIR=/var/tmp/media media-bench --benchmark_filter='Pair' --benchmark_repetitions=3

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
    explicit OpenedSample(const std::string& path) {
        const auto* method = dsp::AudioDecoderMethod::forFileName(base::core::String(path), true);
        engine::MedaItem* h = engine::MediaManager::requestOpenSample(base::core::String(path), 0, method);
        loader.setSample(h);
        h->releaseReference();
    }
    engine::SampleDataRangeLoader loader;
};

void BM_OursBlockLoad(benchmark::State& state) {
    const BenchFile& f = files()[size_t(state.range(0))];
    state.SetLabel(f.name);
    OpenedSample s(f.path);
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

// The peer's block load: libsndfile's read of the block, then what a block needs on top of it (a block of
// uncleared memory, the split into planar channels, and silence after the sample's end), as the store makes it.
void sndfilePlanarBlock(SNDFILE* sf, const SF_INFO& info, uint32_t block, std::vector<float>& out) {
    engine::SampleData d(info.samplerate, engine::kSampleBlockFrames, uint32_t(info.channels), 1,
                         engine::SampleData::FramesUncleared{});
    sf_seek(sf, sf_count_t(block) * 65536, SEEK_SET);
    sf_count_t n = 0;
    if (info.channels == 1) {
        // Mono needs no split: straight into the block.
        n = sf_readf_float(sf, d.channelData[0], 65536);
    } else {
        n = sf_readf_float(sf, out.data(), 65536);
        const float* __restrict in = out.data();
        float* __restrict left = d.channelData[0];
        float* __restrict right = d.channelData[1];
        for (sf_count_t i = 0; i < n; ++i) {
            left[i] = in[2 * i];
            right[i] = in[2 * i + 1];
        }
    }
    n = std::max<sf_count_t>(n, 0);
    for (int c = 0; c < info.channels; ++c)
        std::memset(d.channelData[c] + n, 0, size_t(65536 - n) * sizeof(float));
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

// The files of the pair rows: 256 MB of samples per format, stereo and mono, so that a row reads a
// small part of each and a cold block is a read from the device (not from a cache in front of it that a small
// file would sit in). Written once with libsndfile into QUONTA_MEDIA_BENCH_DIR when that is set (and kept
// there for later runs), else into a temporary directory.
struct LargeFile {
    const char* name;
    int format;
    int channels;
    sf_count_t frames;
    std::string path;
};

constexpr sf_count_t kLargeBytes = sf_count_t(256) << 20;

bool hasFrames(const std::string& path, sf_count_t frames) {
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    if (!sf)
        return false;
    sf_close(sf);
    return info.frames == frames;
}

void writeLargeFile(const LargeFile& f) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = f.channels;
    info.format = f.format;
    SNDFILE* sf = sf_open(f.path.c_str(), SFM_WRITE, &info);
    if (!sf) {
        std::fprintf(stderr, "cannot write %s: %s\n", f.path.c_str(), sf_strerror(nullptr));
        std::exit(1);
    }
    std::mt19937 rng(7);
    const bool flac = (f.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    std::vector<float> chunk(size_t(65536) * size_t(f.channels));
    for (sf_count_t done = 0; done < f.frames; done += 65536) {
        const sf_count_t n = std::min<sf_count_t>(65536, f.frames - done);
        for (sf_count_t i = 0; i < n * f.channels; ++i) {
            const double noise = double(rng()) / rng.max() - 0.5;
            // FLAC gets audio-like material (it packs noise no better than WAV); WAV gets noise, which any
            // converter has to treat as it treats music.
            chunk[size_t(i)] =
                flac ? float(0.5 * std::sin(double(done + i / f.channels) * 0.031) + 0.01 * noise) : float(noise);
        }
        sf_writef_float(sf, chunk.data(), n);
    }
    sf_close(sf);
}

std::vector<LargeFile>& largeFiles() {
    static base::core::test::TempDir temp;
    static std::vector<LargeFile> all = [] {
        const char* kept = std::getenv("QUONTA_MEDIA_BENCH_DIR");
        const std::string dir = kept && *kept ? std::string(kept) : temp.path();
        const int wav = SF_FORMAT_WAV;
        std::vector<LargeFile> list = {
            {"wav-int16", wav | SF_FORMAT_PCM_16, 2, kLargeBytes / 4, {}},
            {"wav-int24", wav | SF_FORMAT_PCM_24, 2, kLargeBytes / 6, {}},
            {"wav-float32", wav | SF_FORMAT_FLOAT, 2, kLargeBytes / 8, {}},
            {"flac-16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, kLargeBytes / 2, {}},
            {"wav-int16-mono", wav | SF_FORMAT_PCM_16, 1, kLargeBytes / 2, {}},
            {"wav-int24-mono", wav | SF_FORMAT_PCM_24, 1, kLargeBytes / 3, {}},
            {"wav-float32-mono", wav | SF_FORMAT_FLOAT, 1, kLargeBytes / 4, {}},
            {"flac-16-mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, kLargeBytes, {}}};
        for (LargeFile& f : list) {
            const bool flac = (f.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
            f.path = dir + "/large-" + f.name + (flac ? ".flac" : ".wav");
            if (!hasFrames(f.path, f.frames))
                writeLargeFile(f);
            const int fd = ::open(f.path.c_str(), O_RDONLY);
            ::fsync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
        engine::MediaQueue::instance().setRunning(false);
        return list;
    }();
    return all;
}

// The blocks of a large file that no cold row has read yet in this program, so that the second side of a pair
// does not find the first side's blocks in a cache in front of the device, nor a later row an earlier row's.
// Starts afresh (from another seed each run) once most blocks are taken.
class UnreadBlocks {
public:
    explicit UnreadBlocks(uint32_t count) : read(count), rng(std::random_device()()) {}

    // A run of `run` unread blocks, one after another or at random places.
    void take(std::vector<uint32_t>& blocks, bool sequential) {
        const uint32_t run = uint32_t(blocks.size());
        const uint32_t count = uint32_t(read.size());
        for (int attempt = 0;; ++attempt) {
            if (left < count / 4 + 2 * run || attempt == 10000) {
                std::fill(read.begin(), read.end(), false);
                left = count;
            }
            const uint32_t first = uint32_t(rng() % (count - run + 1));
            for (uint32_t k = 0; k < run; ++k)
                blocks[k] = sequential ? first + k : uint32_t(rng() % count);
            std::vector<uint32_t> sorted = blocks;
            std::sort(sorted.begin(), sorted.end());
            if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end() ||
                std::any_of(sorted.begin(), sorted.end(), [this](uint32_t b) { return bool(read[b]); }))
                continue;
            for (const uint32_t b : blocks)
                read[b] = true;
            left -= run;
            return;
        }
    }

private:
    std::vector<bool> read;
    size_t left = read.size();
    std::mt19937 rng;
};

UnreadBlocks& unreadBlocks(const LargeFile& f) {
    static std::vector<std::unique_ptr<UnreadBlocks>> all(largeFiles().size());
    std::unique_ptr<UnreadBlocks>& u = all[size_t(&f - largeFiles().data())];
    if (!u)
        u = std::make_unique<UnreadBlocks>(uint32_t(uint64_t(f.frames) >> 16));
    return *u;
}

// Reads the whole file through the page cache, so that a warm row finds every page there.
void warmUp(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> scratch(size_t(1) << 20);
    while (::read(fd, scratch.data(), scratch.size()) > 0) {
    }
    ::close(fd);
}

// Ours against the like-for-like peer (libsndfile + split) on blocks of the same large file, in turn within
// each iteration (which side goes first alternates). An iteration is a run of blocks: one block at a random
// place (the block rows), or 16 blocks one after another or in a random order (the streaming rows). Cold: each
// side reads a run of its own, of blocks no cold row has read before; the file's pages are dropped before each
// side's run, and no page of it is cached or in flight when the run starts; within a run each side has the
// read-ahead it set off itself. Warm: the whole file is in the page cache, and each side reads a run of its
// own too, so that neither copies blocks the other has just brought into the processor's caches.
// The time is ours per run. The counters give each side's minimum and median per block in microseconds, and
// ratio: the median over iterations of the peer's time over ours (above 1: ours is faster),
// which a burst of other work on the machine's disk or processors moves less than it moves either time.
void blockLoadPair(benchmark::State& state, uint32_t run, bool sequential) {
    using Clock = std::chrono::steady_clock;
    const LargeFile& f = largeFiles()[size_t(state.range(0))];
    const bool cold = state.range(1) != 0;
    state.SetLabel(std::string(f.name) + (cold ? " cold" : " warm") +
                   (run == 1 ? "" : sequential ? " sequential" : " random"));
    if (!cold)
        warmUp(f.path);
    OpenedSample s(f.path);
    engine::SampleBlocks* store = s.loader.sample->blocks();
    SF_INFO info{};
    SNDFILE* sf = sf_open(f.path.c_str(), SFM_READ, &info);
    std::vector<float> out(65536 * 2);
    const ColdFile file(f.path);
    const uint32_t blockCount = uint32_t(uint64_t(f.frames) >> 16);
    std::mt19937 rng(11);
    std::vector<uint32_t> runs[2] = {std::vector<uint32_t>(run), std::vector<uint32_t>(run)};
    // Warm, the two sides stream from places half the file apart.
    uint32_t next[2] = {uint32_t(rng() % blockCount), 0};
    next[1] = (next[0] + blockCount / 2) % blockCount;
    std::vector<double> ours;
    std::vector<double> peer;
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        if (cold) {
            unreadBlocks(f).take(runs[0], sequential);
            unreadBlocks(f).take(runs[1], sequential);
        } else {
            for (int side = 0; side < 2; ++side)
                for (uint32_t& b : runs[side])
                    b = sequential ? next[side]++ % blockCount : uint32_t(rng() % blockCount);
        }
        double times[2] = {};
        bool dropped = true;
        for (int turn = 0; turn < 2; ++turn) {
            const bool runOurs = (turn == 0) == oursFirst;
            if (cold && !file.drop()) {
                dropped = false;
                break;
            }
            const Clock::time_point start = Clock::now();
            for (const uint32_t b : runs[runOurs ? 0 : 1]) {
                if (runOurs) {
                    engine::SampleData* d = store->loadBlock(b);
                    benchmark::DoNotOptimize(d->channelData[d->channels - 1][100]);
                    d->decrementRefCount();
                } else {
                    sndfilePlanarBlock(sf, info, b, out);
                }
            }
            times[runOurs ? 0 : 1] = std::chrono::duration<double>(Clock::now() - start).count();
        }
        if (!dropped) {
            state.SkipWithError("the page cache keeps the file (needs cachestat, Linux 6.5)");
            break;
        }
        state.SetIterationTime(times[0]);
        ours.push_back(times[0] * 1e6 / run);
        peer.push_back(times[1] * 1e6 / run);
        ratios.push_back(times[0] > 0 ? times[1] / times[0] : 0.0);
        oursFirst = !oursFirst;
    }
    sf_close(sf);
    if (cold)
        file.drop();
    state.counters["ours_min_us"] = minimum(ours);
    state.counters["ours_med_us"] = median(ours);
    state.counters["sndfile_min_us"] = minimum(peer);
    state.counters["sndfile_med_us"] = median(peer);
    state.counters["ratio"] = median(ratios);
    state.SetItemsProcessed(int64_t(state.iterations()) * run);
}

void BM_BlockLoadPair(benchmark::State& state) { blockLoadPair(state, 1, false); }

void BM_StreamPair(benchmark::State& state) { blockLoadPair(state, 16, state.range(2) != 0); }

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
    OpenedSample s(files()[2].path);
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
// Cold rows run a fixed number of runs, so that they read a small part of each file.
const auto kMinimum = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
BENCHMARK(BM_BlockLoadPair)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0}})
    ->UseManualTime()
    ->ComputeStatistics("min", kMinimum)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockLoadPair)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {1}})
    ->Iterations(100)
    ->UseManualTime()
    ->ComputeStatistics("min", kMinimum)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamPair)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0}, {1, 0}})
    ->UseManualTime()
    ->ComputeStatistics("min", kMinimum)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamPair)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {1}, {1, 0}})
    ->Iterations(10)
    ->UseManualTime()
    ->ComputeStatistics("min", kMinimum)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreadConvertBlockLoad)->DenseRange(0, 2)->DenseRange(4, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reader)->Args({128, 0})->Args({128, 1})->Args({4096, 0})->Args({4096, 1});

BENCHMARK_MAIN();
