#pragma once

// The convolution atom's engines: an impulse response turned into partition
// spectra (ImpulseSpectrums) and the uniformly partitioned frequency-domain
// convolution that runs them (ConvolutionProcessor), without added latency:
// each block contributes to its own output.
//
// Built on the model thread (impulse shaping, resampling, every partition's
// FFT and every buffer); run on the audio thread, which allocates nothing and
// spreads one block's partition products over the workers of a thread pool.
// Destroyed on the model thread.
//
// Channels. An impulse has 1, 2 or 4 channels (a file of 3 or more than 4
// gives its first two). Four channels are L→L, L→R, R→L, R→R: input j feeds
// outputs 0 and 1 through channels 2j and 2j + 1, and the two-channel folds
// (the "mono" setting, and blocks whose input channels are identical) sum
// channels 0 + 2 into output 0 and 1 + 3 into output 1.

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/ThreadPool.h"
#include "dsp/RealFft.h"
#include "engine/vector/AlignedArray.h"

namespace engine {
class SampleData;
}

namespace tmo::common_atoms {

// The partition plan of an impulse of L frames run in blocks of B.
struct PartitionPlan {
    std::uint32_t partitionSize;      // P
    std::uint32_t fftSize;            // N, at least B + P (and at least 32)
    std::uint32_t partitionCount;     // K = ceil(L / P)
    std::uint32_t blocksPerPartition; // max(1, P / B)
};
PartitionPlan planPartitions(std::uint32_t blockSize, std::uint32_t impulseLength) noexcept;

// The settings that shape an impulse before it is partitioned.
struct ImpulseShape {
    bool mono = false;
    double tune = 0.0; // semitones
    double startLevel = 1.0, midLevel = 1.0, endLevel = 1.0;
    double startTime = 0.0, midTime = 0.5, endTime = 1.0; // fractions of the length
};

// An impulse's channels at one rate, before partitioning.
struct ImpulseFrames {
    std::uint32_t rate = 0;
    std::vector<std::vector<float>> channels;
    std::uint64_t length() const noexcept { return channels.empty() ? 0 : channels[0].size(); }
};

// The decoded impulse folded, resampled to `rate` (with the tuning), cropped
// and enveloped as `shape` says. No channels for an empty crop. Model
// thread; allocates.
ImpulseFrames shapeImpulse(const engine::SampleData& impulse, const ImpulseShape& shape, std::uint32_t rate);

// The partitions' spectra of one impulse, in the ordered real-FFT layout
// (DC and Nyquist first, then bins 1 .. N/2 − 1 as real, imaginary).
class ImpulseSpectrums : public base::core::Object {
public:
    // Every channel of `impulse` (not empty), run in blocks of `blockSize`.
    // Model thread; throws std::bad_alloc.
    ImpulseSpectrums(const ImpulseFrames& impulse, std::uint32_t blockSize);
    // Two channels j = 0, 1, each the bin-by-bin sum of `four`'s channels j
    // and j + 2.
    explicit ImpulseSpectrums(const ImpulseSpectrums& four);

    const float* spectrum(std::uint32_t partition, std::uint32_t channel) const noexcept
    {
        return data.get() + (std::size_t(partition) + std::size_t(partitions) * channel) * fftSize;
    }
    bool isZero(std::uint32_t partition, std::uint32_t channel) const noexcept
    {
        return zero[std::size_t(partition) + std::size_t(partitions) * channel] != 0;
    }

    std::uint32_t blockSize;  // B
    std::uint32_t partitionSize;
    std::uint32_t fftSize;
    std::uint32_t channels;   // C
    std::uint32_t partitions; // K
    std::uint32_t length;     // L
    std::uint32_t blocksPerPartition;

private:
    engine::AlignedArray<float> data;
    std::vector<std::uint8_t> zero;
};

class ConvolutionProcessor : public base::core::Object {
public:
    // One route of a block's input channel through an impulse channel into
    // an output channel.
    struct Route {
        std::uint8_t input, impulse, output;
    };

    // An engine on `spectrums` with `workers` worker slots (at least 1).
    // Model thread; throws std::bad_alloc.
    ConvolutionProcessor(base::core::SmartPtr<ImpulseSpectrums> spectrums, std::uint32_t workers);
    ~ConvolutionProcessor() override;

    // One block of `frames` (at most B) interleaved frames of `inputChannels`
    // (1 or 2) channels, `stride` floats apart, into `destination`, B stereo
    // frames interleaved. `silent`: every input sample is 0 (or nearly);
    // `identical`: the two channels are equal. The partition products run on
    // the calling thread and, with a pool, on its workers. Audio thread;
    // allocates nothing, waits only for the block's own workers.
    void process(const float* input, std::uint32_t inputChannels, std::uint32_t stride, bool silent, bool identical,
                 float* destination, std::uint32_t frames, base::core::ThreadPool* pool) noexcept;
    // Empties the delay line and the overlap. Audio thread.
    void reset() noexcept;

    // One participant's partition loop, worker slot `worker`.
    void processWorker(std::uint32_t worker) noexcept;

    std::uint32_t blockSize() const noexcept { return B; }
    std::uint32_t workerCount() const noexcept { return std::uint32_t(workerSlots.size()); }
    const ImpulseSpectrums& spectrums() const noexcept { return *set1; }

private:
    struct Slot {
        float* spectrum[2];
        bool silent = true;
        bool mono = false;
    };
    struct Worker {
        float* accumulator[2];
        bool empty[2] = {true, true};
    };
    using Task = base::core::ThreadPool::ParallelFor<ConvolutionProcessor, &ConvolutionProcessor::processWorker>;

    void addProducts(const float* a, const float* b, float* into, bool write) const noexcept;

    base::core::SmartPtr<ImpulseSpectrums> set1; // every impulse channel
    base::core::SmartPtr<ImpulseSpectrums> set2; // at most two channels
    std::uint32_t B, P, S, N, C;
    std::vector<Route> routesA; // two input channels
    std::vector<Route> routesB; // one input channel, or identical ones
    std::vector<Route> routesMonoOnly; // routesB while no slot holds two different channels
    std::vector<Slot> slots;
    std::vector<Worker> workerSlots;
    engine::AlignedArray<float> memory; // slots' and workers' spectra
    engine::AlignedArray<float> inputScratch;
    engine::AlignedArray<float> outputs[2];
    engine::AlignedArray<float> rings[2];
    std::uint32_t ringRead[2] = {0, 0};
    std::uint32_t writePosition = 0;
    std::uint32_t stereoSlots = 0; // slots holding two different, sounding channels
    const std::vector<Route>* monoRoutes = nullptr;
    std::atomic<std::uint32_t> partitionCounter{0};
    dsp::RealFft fft;
    base::core::Semaphore completion{0};
    Task task{this, &completion};
};

// The engines of one impulse for every voice of a convolution atom: voice i
// takes engine i. Travels to the node in message 1 and back with its answer.
class ConvolutionEngines : public base::core::Object {
public:
    base::core::SmartPtr<ImpulseSpectrums> spectrums;
    std::vector<base::core::SmartPtr<ConvolutionProcessor>> engines;
};

} // namespace tmo::common_atoms
