// Audio clips against their library counterparts, on a shared machine best
// compared by minima:
//   audio-clips-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Read/<ratio>: the raw worker's interpolating read (16 taps, the half-band
// decimator above 1.2) of a stereo source at 0.91875 (44.1 to 48 kHz), 1.5
// and 2.5 source frames per output frame, against SRC_SINC_FASTEST and
// SOXR_QQ at the same ratios; the counter is nanoseconds per stereo output
// frame.
//
// Clips64: 64 raw clips of 44.1 kHz float WAV files played at 48 kHz, each
// through its own stretch engine (tasks run at once, as offline) from the
// media manager's blocks, summed in blocks of 256; against 64 libsndfile
// handles read with sf_readf_float and resampled with SRC_SINC_FASTEST into
// the same sum. The counter is seconds of the 64-clip mix per CPU second.

#include <benchmark/benchmark.h>

#include <samplerate.h>
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dsp/AudioDecoderMethod.h"
#include "engine/core/Context.h"
#include "engine/media/MediaManager.h"
#include "support/TempDir.h"
#include "tmo/timestretch/BackgroundProcessingTimeStretchEngine.h"
#include "tmo/timestretch/RawTimeStretchWorkers.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr uint32_t BLOCK = 256;
// 1048576 frames, about 23.8 s at 44.1 kHz.
constexpr int64_t SOURCE_FRAMES = 1 << 20;

// A source of two tones with noise, interleaved or per channel.
struct Source {
    std::vector<float> left, right, interleaved;
};

// Built on the first call and kept until the program ends, so pointers into its vectors stay valid
// for every benchmark.
const Source& source()
{
    static const Source s = [] {
        Source made;
        uint32_t seed = 7;
        for (int64_t i = 0; i < SOURCE_FRAMES; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits of the seed fit a float exactly and give a value from -0.5 up to
            // but not including 0.5; scaled by 0.02, the noise stays within 0.01 of the tone. The
            // seed is unsigned, so its overflow wraps and the sequence is the same in each run.
            const float noise = float(seed >> 8) / float(1 << 24) - 0.5f;
            const float l = float(0.4 * std::sin(2 * PI * 440 * double(i) / 44100)) + 0.02f * noise;
            const float r = float(0.3 * std::sin(2 * PI * 1250 * double(i) / 44100)) - 0.02f * noise;
            made.left.push_back(l);
            made.right.push_back(r);
            made.interleaved.push_back(l);
            made.interleaved.push_back(r);
        }
        return made;
    }();
    return s;
}

// Hands out the source in place, as the engine's reader hands out the
// block store's frames; starts over at the end.
class MemoryReader final : public tmo::core::TimeStretchReader {
public:
    // Gives pointers into the source without copying. A request that would cross the end isn't
    // split: at position 1048500, 256 frames don't fit, so the read starts again at 0 and the last
    // 76 frames are left out. A request must not be longer than SOURCE_FRAMES.
    bool read(uint32_t frames, const float** left, const float** right) override
    {
        const Source& s = source();
        if (position + frames > SOURCE_FRAMES) {
            position = 0;
        }
        *left = s.left.data() + position;
        *right = s.right.data() + position;
        position += frames;
        return true;
    }
    int64_t nextBoundary(int64_t, int64_t, int32_t) override { return NO_BOUNDARY; }
    // Moves on without a check of the end; the next read sees a position that is too far and
    // starts over.
    void skip(int64_t frames) override { position += frames; }

    int64_t position = 0;
};

const double RATIOS[] = {0.91875, 1.5, 2.5};

// Given to ComputeStatistics, which calls it with one value per repetition and reports the result
// as "min"; the list must not be empty.
double smallest(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

// The argument is an index into RATIOS, since benchmark arguments are integers; DenseRange(0, 2)
// covers its three entries, so a new ratio needs a wider range in all three Read benchmarks.
void Read(benchmark::State& state)
{
    const double ratio = RATIOS[state.range(0)];
    MemoryReader reader;
    // A source rate above the engine's, so the raw worker interpolates.
    tmo::core::RawTimeStrechWorker worker(2, 44100, 48000, INT64_MAX / 4, 0, 0);
    worker.setup();
    std::vector<float> ring(4096, 0.0f);
    int64_t frames = 0;
    for (auto _ : state) {
        // Only the output description is made anew on each pass. Worker, reader and ring carry
        // over, so reading goes on through the source from block to block.
        tmo::core::StretchOutput out;
        out.ringSize = int32_t(ring.size());
        out.ring = ring.data();
        out.volume = out.gain1 = out.gain2 = {1, 0};
        worker.process(&reader, &out, BLOCK, 0, float(ratio), 0, 0);
        benchmark::DoNotOptimize(ring.data());
        frames += BLOCK;
    }
    // kIsRate divides the value by the elapsed seconds and kInvert flips the result, which leaves
    // seconds / (frames * 1e-9). A million frames in 0.01 s give 0.01 / 0.001 = 10 ns per frame.
    state.counters["ns_per_frame"] = benchmark::Counter(double(frames) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel("ratio " + std::to_string(ratio));
}
BENCHMARK(Read)->DenseRange(0, 2)->ComputeStatistics("min", smallest);

void ReadSrcSincFastest(benchmark::State& state)
{
    const double ratio = RATIOS[state.range(0)];
    int error = 0;
    SRC_STATE* src = src_new(SRC_SINC_FASTEST, 2, &error);
    const Source& s = source();
    std::vector<float> out(BLOCK * 2);
    long at = 0;
    int64_t frames = 0;
    // Rounded up so that a block of input suffices for BLOCK output frames: 256 * 0.91875 = 235.2
    // becomes 236. What the resampler leaves unused is offered again, because the position moves
    // only by input_frames_used.
    const long in = long(std::ceil(BLOCK * ratio));
    for (auto _ : state) {
        if (at + in > SOURCE_FRAMES) {
            at = 0;
        }
        SRC_DATA data{};
        data.data_in = s.interleaved.data() + 2 * at;
        data.input_frames = in;
        data.data_out = out.data();
        data.output_frames = BLOCK;
        // libsamplerate wants output rate over input rate, the inverse of the ratios here: 0.91875
        // becomes about 1.088.
        data.src_ratio = 1.0 / ratio;
        src_process(src, &data);
        at += data.input_frames_used;
        // Counts the frames really made, since the converter may return fewer than BLOCK, for
        // instance while its filter fills at the start.
        frames += data.output_frames_gen;
        benchmark::DoNotOptimize(out.data());
    }
    src_delete(src);
    state.counters["ns_per_frame"] = benchmark::Counter(double(frames) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel("ratio " + std::to_string(ratio));
}
BENCHMARK(ReadSrcSincFastest)->DenseRange(0, 2)->ComputeStatistics("min", smallest);

void ReadSoxrQQ(benchmark::State& state)
{
    const double ratio = RATIOS[state.range(0)];
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_QQ, 0);
    soxr_error_t error = nullptr;
    // soxr takes the input rate and then the output rate, so ratio to 1.0 means ratio source
    // frames for each output frame, without the inversion that libsamplerate needs.
    soxr_t soxr = soxr_create(ratio, 1.0, 2, &error, &io, &quality, nullptr);
    const Source& s = source();
    std::vector<float> out(BLOCK * 2 * 2);
    size_t at = 0;
    int64_t frames = 0;
    // Here the input is fixed and the output varies: 235 frames at 0.91875 make about 255.8 on
    // average. That is why out has room for 2 * BLOCK stereo frames and the counter adds up what
    // was made.
    const auto in = size_t(std::lround(BLOCK * ratio));
    for (auto _ : state) {
        if (at + in > size_t(SOURCE_FRAMES)) {
            at = 0;
        }
        size_t used = 0;
        size_t made = 0;
        soxr_process(soxr, s.interleaved.data() + 2 * at, in, &used, out.data(), BLOCK * 2, &made);
        at += used;
        frames += int64_t(made);
        benchmark::DoNotOptimize(out.data());
    }
    soxr_delete(soxr);
    state.counters["ns_per_frame"] = benchmark::Counter(double(frames) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel("ratio " + std::to_string(ratio));
}
BENCHMARK(ReadSoxrQQ)->DenseRange(0, 2)->ComputeStatistics("min", smallest);

// ---- 64 clips ----

constexpr int CLIPS = 64;
constexpr int64_t CLIP_FRAMES = 3 * 44100;
// 141952 frames. The mixing loops round this up to 555 whole blocks, or 142080 frames, which is
// still less than the 144000 that a three-second clip lasts at 48 kHz.
constexpr int64_t OUTPUT_FRAMES = 3 * 48000 - 2048; // inside every clip

// Keeps the directory object alive as long as the paths that point into it.
struct ClipFiles {
    base::core::test::TempDir directory;
    std::vector<std::string> paths;
};

const ClipFiles& clipFiles()
{
    static ClipFiles files;
    // This static exists for its initialiser, which writes the files on the first call only; both
    // clip benchmarks then share them. It fills files in place, so it must come after that
    // declaration.
    static const bool written = [] {
        ClipFiles& made = files;
        const Source& s = source();
        for (int c = 0; c < CLIPS; ++c) {
            const std::string path = made.directory.file(("clip" + std::to_string(c) + ".wav").c_str());
            SF_INFO info{};
            info.samplerate = 44100;
            info.channels = 2;
            info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
            SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
            // Each file starts elsewhere in the source.
            sf_writef_float(file, s.interleaved.data() + 2 * (c * 4096), CLIP_FRAMES);
            sf_close(file);
            made.paths.push_back(path);
        }
        return true;
    }();
    (void)written;
    return files;
}

// Opens the samples once, outside the timing, but builds and configures 64 new stretch engines in
// each iteration, so their setup is part of the measured time.
void Clips64(benchmark::State& state)
{
    const ClipFiles& files = clipFiles();
    // Without the media thread every request runs at once, as offline.
    engine::MediaQueue::instance().setRunning(false);
    // Lives on the stack while installed globally, so it has to be uninstalled before this
    // function returns.
    tmo::core::StretchTaskRunner runner;
    runner.offline = true;
    runner.blockSize = BLOCK;
    tmo::core::StretchTaskRunner::install(&runner);
    std::vector<engine::MedaItem*> samples;
    for (const std::string& path : files.paths) {
        // Takes the first registered decoder, so at least one must be registered. The reference
        // held for each sample is released after the loop.
        samples.push_back(engine::MediaManager::requestOpenSample(base::core::String(path.c_str()), 0,
                                                                  dsp::AudioDecoderMethod::getRegisteredMethods()[0]));
    }
    engine::Context context;
    context.chunkLength = BLOCK;
    context.sampleRate = 48000;
    std::vector<float> mix(BLOCK * 2);
    int64_t frames = 0;
    for (auto _ : state) {
        std::vector<base::core::SmartPtr<tmo::core::BackgroundProcessingTimeStretchEngine>> engines;
        for (engine::MedaItem* sample : samples) {
            base::core::SmartPtr<tmo::core::BackgroundProcessingTimeStretchEngine> engine(
                new tmo::core::BackgroundProcessingTimeStretchEngine(48000));
            engine->setLookahead(1024);
            engine->setAlgorithm(0, 1);
            engine->setSample(sample, false, 10.0f, 0.0f);
            engine->setPlayPosition(0, 0);
            engines.push_back(engine);
        }
        for (int64_t done = 0; done < OUTPUT_FRAMES; done += BLOCK) {
            // Counts from 1 and rises by one per block; it starts again with each iteration,
            // together with the new engines.
            context.chunkCount = uint64_t(done / BLOCK) + 1;
            // The engines add to the mix, so the last block's sum has to be cleared first.
            std::fill(mix.begin(), mix.end(), 0.0f);
            for (auto& engine : engines) {
                engine->process(&context, mix.data(), 0, BLOCK, true);
            }
            benchmark::DoNotOptimize(mix.data());
        }
        // Each engine is stopped while the vector still holds it; the references go at the end of
        // the iteration.
        for (auto& engine : engines) {
            engine->stop(nullptr);
        }
        frames += OUTPUT_FRAMES;
    }
    // Comes after the loop, because every iteration sets the same samples on its new engines.
    for (engine::MedaItem* sample : samples) {
        sample->releaseReference();
    }
    tmo::core::StretchTaskRunner::install(nullptr);
    // Seconds of mixed audio, divided by the measured time through kIsRate. One iteration makes
    // about 2.96 s, so 10 ms per iteration reads as about 296.
    state.counters["x_realtime"] = benchmark::Counter(double(frames) / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(Clips64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", smallest);

// The same mix as Clips64, made by pulling: each clip reads from its file only when its resampler
// has used up what it held. Files and resamplers are opened once, outside the timing.
void Clips64SndfileSrc(benchmark::State& state)
{
    const ClipFiles& files = clipFiles();
    // A handle, its resampler and the frames read but not yet resampled.
    struct Clip {
        SNDFILE* file = nullptr;
        SRC_STATE* src = nullptr;
        std::vector<float> read = std::vector<float>(BLOCK * 2);
        // offset is the first frame in read not yet resampled and held the number left from there.
        // Both count stereo frames, hence the factor 2 on pointers.
        long offset = 0;
        long held = 0;
    };
    std::vector<Clip> clips(files.paths.size());
    for (std::size_t c = 0; c < clips.size(); ++c) {
        SF_INFO info{};
        clips[c].file = sf_open(files.paths[c].c_str(), SFM_READ, &info);
        int error = 0;
        clips[c].src = src_new(SRC_SINC_FASTEST, 2, &error);
    }
    std::vector<float> mix(BLOCK * 2);
    std::vector<float> out(BLOCK * 2);
    int64_t frames = 0;
    for (auto _ : state) {
        for (Clip& clip : clips) {
            // Rewinds the file, clears the filter's history and drops frames held from before, so
            // each iteration starts from the same state.
            sf_seek(clip.file, 0, SEEK_SET);
            src_reset(clip.src);
            clip.offset = clip.held = 0;
        }
        for (int64_t done = 0; done < OUTPUT_FRAMES; done += BLOCK) {
            std::fill(mix.begin(), mix.end(), 0.0f);
            for (Clip& clip : clips) {
                long made = 0;
                // One read seldom matches one block. 256 source frames make about 279 output
                // frames, so a block uses about 235 and leaves some 21 held; the next block takes
                // those first and then reads again.
                while (made < long(BLOCK)) {
                    if (clip.held == 0) {
                        clip.held = long(sf_readf_float(clip.file, clip.read.data(), BLOCK));
                        clip.offset = 0;
                        // Zero frames mean the end of the file, and without the break the loop
                        // would never finish. The run stays short of it: 142080 output frames need
                        // about 130536 of the 132300 source frames.
                        if (clip.held == 0) {
                            break;
                        }
                    }
                    SRC_DATA data{};
                    data.data_in = clip.read.data() + 2 * clip.offset;
                    data.input_frames = clip.held;
                    data.data_out = out.data() + 2 * made;
                    // Only the rest of the block is asked for, so made can't pass BLOCK and out
                    // can't overflow.
                    data.output_frames = long(BLOCK) - made;
                    data.src_ratio = 48000.0 / 44100.0;
                    src_process(clip.src, &data);
                    clip.offset += data.input_frames_used;
                    clip.held -= data.input_frames_used;
                    made += data.output_frames_gen;
                }
                // out is shared and overwritten by the next clip, so it is added to the mix before
                // moving on.
                for (std::size_t i = 0; i < mix.size(); ++i) {
                    mix[i] += out[i];
                }
            }
            benchmark::DoNotOptimize(mix.data());
        }
        frames += OUTPUT_FRAMES;
    }
    for (Clip& clip : clips) {
        sf_close(clip.file);
        src_delete(clip.src);
    }
    state.counters["x_realtime"] = benchmark::Counter(double(frames) / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(Clips64SndfileSrc)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", smallest);

} // namespace

BENCHMARK_MAIN();
