/*
 * Convolves audio blocks with an impulse by partitioned transforms. shapeImpulse folds, resamples,
 * crops and levels the raw impulse, and ImpulseSpectrums cuts the result into the partitions
 * chosen by planPartitions and stores their transforms. ConvolutionProcessor keeps the spectra of
 * recent input blocks in a ring of S slots, multiplies them with the partitions, transforms the
 * sums back and overlaps the tails through another ring per output. The impulse spectra are only
 * read after construction, so processors can share them. A processor's own slots and rings carry
 * over between blocks, so its process calls must come in order, one at a time.
 */
#include "tmo/filter/ConvolutionEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <samplerate.h>

#include "engine/dsp/SampleData.h"

namespace tmo::common_atoms {

namespace {

constexpr double kPi = 3.141592653589793;
// A block's participants: at most this many worker slots take part.
constexpr std::uint32_t kMostParticipants = 128;

std::uint32_t powerOfTwoAtLeast(std::uint64_t n) noexcept
{
    std::uint32_t size = 1;
    while (size < n && size < (1u << 30)) {
        size <<= 1;
    }
    return size;
}

void allocateZeroed(engine::AlignedArray<float>& array, std::size_t floats)
{
    array.allocate(floats);
    std::memset(array.get(), 0, floats * sizeof(float));
}

bool allZero(const float* p, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != 0.0f) {
            return false;
        }
    }
    return true;
}

// One channel at `ratio` times the rate, `length` frames (those the
// converter does not produce are 0), scaled by 1/ratio so that the
// impulse's gain stays the same.
std::vector<float> resampled(const std::vector<float>& in, double ratio, std::uint64_t length)
{
    std::vector<float> out(length, 0.0f);
    if (in.empty() || length == 0) {
        return out;
    }
    SRC_DATA data{};
    data.data_in = in.data();
    data.data_out = out.data();
    data.input_frames = long(in.size());
    data.output_frames = long(length);
    data.src_ratio = ratio;
    // A non-zero result is an error of libsamplerate. The channel is then silent but keeps its
    // length, as the crop reads the same range from each channel.
    if (src_simple(&data, SRC_SINC_FASTEST, 1) != 0) {
        std::fill(out.begin(), out.end(), 0.0f);
        return out;
    }
    const float scale = float(1.0 / ratio);
    for (long i = 0; i < data.output_frames_gen; ++i) {
        out[std::size_t(i)] *= scale;
    }
    return out;
}

} // namespace

PartitionPlan planPartitions(std::uint32_t blockSize, std::uint32_t impulseLength) noexcept
{
    const std::uint64_t B = std::max<std::uint32_t>(blockSize, 1), L = std::max<std::uint32_t>(impulseLength, 1);
    std::uint64_t P;
    if (B >= L) {
        P = L;
    } else {
        std::uint64_t c = 1;
        while (c * 2 <= 2 * (B + L) && c < 8192) {
            c *= 2;
        }
        // Smaller partitions while the last one would be mostly empty.
        while ((c - L % c) * 4 > L && c >= 129 && c > 4 * B) {
            c /= 2;
        }
        const std::uint64_t blocks = c / B;
        // One block less than c, so that a block and a partition together fit a transform of c
        // points. With B = 256 and L = 48,000, c stays 8,192, P is 256 * 31 = 7,936, the transform
        // has 8,192 points, and 7 partitions of 31 blocks cover the impulse.
        P = std::min(blocks >= 2 ? B * (blocks - 1) : B, L);
    }
    PartitionPlan plan;
    plan.partitionSize = std::uint32_t(P);
    // The transform needs at least 32 points.
    plan.fftSize = std::max<std::uint32_t>(powerOfTwoAtLeast(B + P), 32);
    plan.partitionCount = std::uint32_t((L + P - 1) / P);
    // Whenever there is more than one partition, P is a whole multiple of B. processWorker needs
    // this, because it delays partition j by a whole number of blocks.
    plan.blocksPerPartition = std::uint32_t(std::max<std::uint64_t>(1, P / B));
    return plan;
}

ImpulseFrames shapeImpulse(const engine::SampleData& impulse, const ImpulseShape& shape, std::uint32_t rate)
{
    ImpulseFrames frames;
    frames.rate = rate;
    // 1, 2 or 4 channels; other counts give their first two.
    std::uint32_t channels = impulse.channels;
    if (channels == 3 || channels > 4) {
        channels = 2;
    }
    const std::uint64_t length = impulse.frames;
    for (std::uint32_t c = 0; c < channels; ++c) {
        const float* from = impulse.channel(0, c);
        frames.channels.emplace_back(from, from + length);
    }
    // With one signal on both inputs, the two responses that lead to the same output can be added:
    // x*h0 + x*h2 = x*(h0 + h2). Doing it before resampling leaves fewer channels to convert.
    if (shape.mono && channels == 4) {
        for (std::uint64_t i = 0; i < length; ++i) {
            frames.channels[0][i] += frames.channels[2][i];
            frames.channels[1][i] += frames.channels[3][i];
        }
        frames.channels.resize(2);
    }
    if (double(rate) != double(impulse.sampleRate) || shape.tune != 0.0) {
        // tune is in semitones: 12 gives exp2(-1) = 0.5, so 48,000 frames shrink to 24,000 at an
        // unchanged rate and the impulse sounds an octave higher.
        const double ratio = std::exp2(-shape.tune / 12.0) * double(rate) / double(impulse.sampleRate);
        const double target = std::ceil(ratio * double(length));
        const std::uint64_t resampledLength = target > 0.0 && target < 4294967295.0 ? std::uint64_t(target) : 0;
        for (auto& channel : frames.channels) {
            channel = resampled(channel, ratio, resampledLength);
        }
    }
    // The crop never reads outside the impulse; a start after the end
    // leaves nothing.
    const std::int64_t L = std::int64_t(frames.length());
    auto at = [&](double fraction) {
        const double position = std::trunc(fraction * double(L));
        return std::int64_t(std::clamp(position, 0.0, double(L)));
    };
    const std::int64_t start = at(shape.startTime);
    const std::int64_t M = std::clamp<std::int64_t>(at(shape.endTime) - start, 0, L - start);
    if (M == 0) {
        frames.channels.clear();
        return frames;
    }
    // A fade-out of 5 ms, 240 frames at 48 kHz, but at most half of what is left; it smooths the
    // cut where the impulse is ended early. An end time of exactly 1.0 gets none. With F = 0 the
    // test n >= M - F never holds, so the division by F is not reached.
    const std::int64_t F = shape.endTime == 1.0 ? 0 : std::min<std::int64_t>(std::int64_t(0.005 * double(rate)), M / 2);
    // Relative to the cropped part, not to the whole impulse, as v below runs from 0 towards 1
    // over the M frames.
    const double m = shape.midTime;
    std::vector<float> gains(static_cast<std::size_t>(M));
    for (std::int64_t n = 0; n < M; ++n) {
        const double v = double(n) / double(M);
        double level;
        if (m > 0.0 && v <= m) {
            // A half cosine from one level to the next: at v = m / 2 the cosine is 0 and the level
            // is midway. The slope is flat at both ends, so the two halves join at midTime without
            // a kink.
            level = shape.startLevel + (shape.midLevel - shape.startLevel) * (1.0 - std::cos(kPi * v / m)) / 2.0;
        } else {
            const double x = m < 1.0 ? kPi * (v - m) / (1.0 - m) : kPi;
            level = shape.midLevel + (shape.endLevel - shape.midLevel) * (1.0 - std::cos(x)) / 2.0;
        }
        // Levels are on a cubic amplitude scale.
        double gain = level * level * level;
        if (n >= M - F) {
            gain *= (1.0 + std::cos(kPi * double(n - (M - F)) / double(F))) / 2.0;
        }
        gains[std::size_t(n)] = float(gain);
    }
    for (auto& channel : frames.channels) {
        std::vector<float> cropped(static_cast<std::size_t>(M));
        for (std::int64_t n = 0; n < M; ++n) {
            cropped[std::size_t(n)] = gains[std::size_t(n)] * channel[std::size_t(start + n)];
        }
        channel = std::move(cropped);
    }
    return frames;
}

// ---- the spectra ------------------------------------------------------------------

ImpulseSpectrums::ImpulseSpectrums(const ImpulseFrames& impulse, std::uint32_t block)
    : blockSize(std::max<std::uint32_t>(block, 1))
    , channels(std::uint32_t(impulse.channels.size()))
    , length(std::uint32_t(impulse.length()))
{
    const PartitionPlan plan = planPartitions(blockSize, length);
    partitionSize = plan.partitionSize;
    fftSize = plan.fftSize;
    partitions = plan.partitionCount;
    blocksPerPartition = plan.blocksPerPartition;
    const std::size_t N = fftSize;
    // Ordered by channel, then partition, then N floats: partition j of channel c starts at (j +
    // partitions * c) * N. The folding constructor and the zero flags use the same order.
    allocateZeroed(data, std::size_t(channels) * partitions * N);
    zero.assign(std::size_t(channels) * partitions, 0);
    dsp::RealFft fft(static_cast<std::int32_t>(fftSize));
    engine::AlignedArray<float> scratch;
    scratch.allocate(N);
    for (std::uint32_t c = 0; c < channels; ++c) {
        const std::vector<float>& h = impulse.channels[c];
        for (std::uint32_t j = 0; j < partitions; ++j) {
            const std::size_t from = std::size_t(j) * partitionSize;
            const std::size_t count = std::min<std::size_t>(partitionSize, h.size() - from);
            // Clears what the previous partition left, since the last one may be shorter, and pads
            // up to N; without this padding the circular convolution would wrap round into the
            // output.
            std::fill(scratch.get(), scratch.get() + N, 0.0f);
            std::copy(h.begin() + std::ptrdiff_t(from), h.begin() + std::ptrdiff_t(from + count), scratch.get());
            float* to = data.get() + (std::size_t(j) + std::size_t(partitions) * c) * N;
            fft.transform(scratch.get(), to, dsp::FftDirection::Forward, true);
            zero[std::size_t(j) + std::size_t(partitions) * c] = allZero(to, N);
        }
    }
}

// Despite its copy constructor signature this does not copy: it adds the four channels in pairs, 0
// with 2 and 1 with 3, into a two-channel set for blocks whose two inputs are equal. Adding
// spectra is the same as adding impulses, since the transform is linear. Copying an
// ImpulseSpectrums by value would run this fold, so hand it on by pointer or reference.
ImpulseSpectrums::ImpulseSpectrums(const ImpulseSpectrums& four)
    : blockSize(four.blockSize)
    , partitionSize(four.partitionSize)
    , fftSize(four.fftSize)
    , channels(2)
    , partitions(four.partitions)
    , length(four.length)
    , blocksPerPartition(four.blocksPerPartition)
{
    const std::size_t N = fftSize;
    allocateZeroed(data, 2 * std::size_t(partitions) * N);
    zero.assign(2 * std::size_t(partitions), 0);
    for (std::uint32_t c = 0; c < 2; ++c) {
        for (std::uint32_t j = 0; j < partitions; ++j) {
            const float* a = four.spectrum(j, c % four.channels);
            const float* b = four.spectrum(j, (c + 2) % four.channels);
            float* to = data.get() + (std::size_t(j) + std::size_t(partitions) * c) * N;
            for (std::size_t i = 0; i < N; ++i) {
                to[i] = a[i] + b[i];
            }
            zero[std::size_t(j) + std::size_t(partitions) * c] = allZero(to, N);
        }
    }
}

// ---- the engine ---------------------------------------------------------------------

ConvolutionProcessor::ConvolutionProcessor(base::core::SmartPtr<ImpulseSpectrums> spectrums, std::uint32_t workers)
    : set1(std::move(spectrums))
    , B(set1->blockSize)
    , P(set1->partitionSize)
    , S(set1->partitions * set1->blocksPerPartition)
    , N(set1->fftSize)
    , C(set1->channels)
    , fft(std::int32_t(set1->fftSize))
{
    set2 = C <= 2 ? set1 : base::core::SmartPtr<ImpulseSpectrums>(new ImpulseSpectrums(*set1));
    // A route names input, impulse channel and output. routesA serves blocks with two different
    // channels and routesB those with one, where input 0 stands for both. With four channels {1,
    // 2, 0} sends input 1 through impulse 2 to output 0.
    switch (C) {
    case 1:
        routesA = {{0, 0, 0}, {1, 0, 1}};
        routesB = {{0, 0, 0}, {0, 0, 1}};
        break;
    case 2:
        routesA = {{0, 0, 0}, {1, 1, 1}};
        routesB = {{0, 0, 0}, {0, 1, 1}};
        break;
    default:
        routesA = {{0, 0, 0}, {0, 1, 1}, {1, 2, 0}, {1, 3, 1}};
        routesB = {{0, 0, 0}, {0, 1, 1}};
        break;
    }
    // A mono impulse on one-channel blocks fills output 0 only, as long as
    // no block in the line has two different channels (output 1 is then the
    // same); otherwise output 1 gets those blocks' products too.
    routesMonoOnly = C == 1 ? std::vector<Route>{{0, 0, 0}} : routesB;
    monoRoutes = &routesMonoOnly;
    workers = std::clamp<std::uint32_t>(workers, 1, kMostParticipants);
    slots.resize(S);
    workerSlots.resize(workers);
    allocateZeroed(memory, (std::size_t(S) + workers) * 2 * N);
    float* next = memory.get();
    for (Slot& slot : slots) {
        slot.spectrum[0] = next;
        slot.spectrum[1] = next + N;
        next += 2 * std::size_t(N);
    }
    for (Worker& w : workerSlots) {
        w.accumulator[0] = next;
        w.accumulator[1] = next + N;
        next += 2 * std::size_t(N);
    }
    allocateZeroed(inputScratch, N);
    for (int o = 0; o < 2; ++o) {
        allocateZeroed(outputs[o], N);
        allocateZeroed(rings[o], N - B);
    }
}

ConvolutionProcessor::~ConvolutionProcessor() = default;

void ConvolutionProcessor::reset() noexcept
{
    writePosition = 0;
    stereoSlots = 0;
    for (Slot& slot : slots) {
        // Marking the slots silent is enough, as processWorker skips them; their old spectra can
        // stay in memory.
        slot.silent = true;
        slot.mono = false;
    }
    std::memset(inputScratch.get(), 0, std::size_t(N) * sizeof(float));
    for (int o = 0; o < 2; ++o) {
        std::memset(outputs[o].get(), 0, std::size_t(N) * sizeof(float));
        std::memset(rings[o].get(), 0, std::size_t(N - B) * sizeof(float));
        ringRead[o] = 0;
    }
}

void ConvolutionProcessor::addProducts(const float* a, const float* b, float* into, bool write) const noexcept
{
    // DC and Nyquist are real; every other pair is a complex product.
    const float dc = a[0] * b[0], nyquist = a[1] * b[1];
    // The first product overwrites, so the accumulators need no clearing before a block.
    if (write) {
        into[0] = dc;
        into[1] = nyquist;
        for (std::uint32_t k = 2; k < N; k += 2) {
            into[k] = a[k] * b[k] - a[k + 1] * b[k + 1];
            into[k + 1] = a[k] * b[k + 1] + a[k + 1] * b[k];
        }
        return;
    }
    into[0] += dc;
    into[1] += nyquist;
    for (std::uint32_t k = 2; k < N; k += 2) {
        into[k] += a[k] * b[k] - a[k + 1] * b[k + 1];
        into[k + 1] += a[k] * b[k + 1] + a[k + 1] * b[k];
    }
}

void ConvolutionProcessor::processWorker(std::uint32_t worker) noexcept
{
    Worker& w = workerSlots[worker];
    const std::uint32_t K = set1->partitions, perPartition = set1->blocksPerPartition;
    for (;;) {
        // Workers draw partition numbers from a shared counter, so each partition is done once and
        // no worker is tied to a fixed share. Relaxed order suffices for drawing the numbers, as
        // the sums go into accumulators private to each worker.
        const std::uint32_t j = partitionCounter.fetch_add(1, std::memory_order_relaxed);
        if (j >= K) {
            return;
        }
        // Partition j meets the block that arrived j partitions earlier.
        const std::uint32_t d = (S + writePosition - j * perPartition) % S;
        // With S = 217, 31 blocks per partition, writePosition 5 and j = 1, d is (217 + 5 - 31) %
        // 217 = 191. Adding S keeps the unsigned difference from going below 0, since j *
        // perPartition is less than S.
        const Slot& slot = slots[d];
        if (slot.silent) {
            continue;
        }
        const ImpulseSpectrums& set = slot.mono ? *set2 : *set1;
        const std::vector<Route>& routes = slot.mono ? *monoRoutes : routesA;
        for (const Route& r : routes) {
            const std::uint32_t c = r.impulse % set.channels;
            if (set.isZero(j, c)) {
                continue;
            }
            addProducts(set.spectrum(j, c), slot.spectrum[r.input], w.accumulator[r.output], w.empty[r.output]);
            w.empty[r.output] = false;
        }
    }
}

void ConvolutionProcessor::process(const float* input, std::uint32_t inputChannels, std::uint32_t stride,
                                   bool silent, bool identical, float* destination, std::uint32_t frames,
                                   base::core::ThreadPool* pool) noexcept
{
    frames = std::min(frames, B);
    const std::uint32_t s = writePosition;
    Slot& slot = slots[s];
    // Taken before the flags are overwritten: the slot still describes the block of S calls ago,
    // which leaves the count of stereo slots as the new block enters.
    const bool wasStereo = !slot.mono && !slot.silent;
    slot.silent = silent;
    slot.mono = identical || inputChannels < 2;
    const bool isStereo = !slot.mono && !slot.silent;
    stereoSlots = stereoSlots + std::uint32_t(isStereo) - std::uint32_t(wasStereo);
    if (!silent) {
        const std::uint32_t used = slot.mono ? 1 : 2;
        float* x = inputScratch.get();
        for (std::uint32_t c = 0; c < used; ++c) {
            for (std::uint32_t i = 0; i < frames; ++i) {
                x[i] = input[std::size_t(i) * stride + c];
            }
            // Fills up a short block. The entries from B to N are not written here and keep the
            // zeros of the allocation, which the overlap-add needs as padding.
            std::fill(x + frames, x + B, 0.0f);
            fft.transform(x, slot.spectrum[c], dsp::FftDirection::Forward, true);
        }
    }
    monoRoutes = C == 1 && stereoSlots == 0 ? &routesMonoOnly : &routesB;

    for (Worker& w : workerSlots) {
        w.empty[0] = w.empty[1] = true;
    }
    partitionCounter.store(0, std::memory_order_relaxed);
    const std::uint32_t participants = std::uint32_t(workerSlots.size());
    if (pool != nullptr && participants > 1) {
        task.execute(*pool, participants);
    } else {
        for (std::uint32_t w = 0; w < participants; ++w) {
            processWorker(w);
        }
    }

    const float scale = 1.0f / float(N);
    Worker& first = workerSlots[0];
    for (int o = 0; o < 2; ++o) {
        float* acc = first.accumulator[o];
        for (std::size_t w = 1; w < workerSlots.size(); ++w) {
            const Worker& other = workerSlots[w];
            if (other.empty[o]) {
                continue;
            }
            // The sums of the workers meet in the accumulator of worker 0, which may itself have
            // had nothing to add and then holds an old block's data; hence the copy rather than an
            // addition.
            if (first.empty[o]) {
                std::memcpy(acc, other.accumulator[o], std::size_t(N) * sizeof(float));
                first.empty[o] = false;
            } else {
                for (std::uint32_t k = 0; k < N; ++k) {
                    acc[k] += other.accumulator[o][k];
                }
            }
        }
        float* out = outputs[o].get();
        if (!first.empty[o]) {
            fft.transform(acc, out, dsp::FftDirection::Backward, true);
            for (std::uint32_t k = 0; k < N; ++k) {
                out[k] *= scale;
            }
        } else if (o == 1 && monoRoutes == &routesMonoOnly) {
            // Output 0 was finished in the pass before, so o has to run from 0 to 1.
            std::memcpy(out, outputs[0].get(), std::size_t(N) * sizeof(float));
        } else {
            std::memset(out, 0, std::size_t(N) * sizeof(float));
        }
    }
    // Overlap-add through the rings of the tails still to come.
    const std::uint32_t R = N - B, taken = std::min(P, B);
    for (int o = 0; o < 2; ++o) {
        float* out = outputs[o].get();
        float* ring = rings[o].get();
        std::uint32_t& r = ringRead[o];
        // Adds what earlier blocks left for these frames and clears the cells. Clearing comes
        // before the tail is added because the ring is reused at once: with N = 8,192 and B = 256,
        // R equals P = 7,936, so the tail's last 256 values land in the cells just read.
        for (std::uint32_t i = 0; i < taken; ++i) {
            float& cell = ring[(r + i) % R];
            out[i] += cell;
            cell = 0.0f;
        }
        r = (r + taken) % R;
        // N is at least B + P, so P is no larger than R and the tail does not overlap itself in
        // the ring.
        for (std::uint32_t i = 0; i < P; ++i) {
            ring[(r + i) % R] += out[B + i];
        }
    }
    writePosition = (s + 1) % S;
    const float* left = outputs[0].get();
    const float* right = outputs[1].get();
    for (std::uint32_t i = 0; i < frames; ++i) {
        destination[2 * i] = left[i];
        destination[2 * i + 1] = right[i];
    }
}

} // namespace tmo::common_atoms
