// An 8-bit 2048 x 2048 plane convolved with a k x k kernel centred on the
// pixel (k = 3 and 9), pixels outside the image counting as 0. Ours in both
// modes; the peer OpenCV's filter2D to 8 bits with a constant 0 border, on one
// thread as ours runs.
//
//   bitmap-convolution-bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true

#include "host/bitmapops/Convolution.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

namespace {

constexpr int kSide = 2048;

std::vector<uint8_t> plane()
{
    std::mt19937 random(109);
    std::vector<uint8_t> bytes(size_t(kSide) * kSide);
    for (uint8_t& b : bytes) {
        b = uint8_t(random());
    }
    return bytes;
}

void BM_Ours(benchmark::State& state)
{
    const int k = int(state.range(0));
    const int mode = int(state.range(1));
    const std::vector<uint8_t> source = plane();
    std::vector<uint8_t> destination(source.size());
    const std::vector<int16_t> kernel(size_t(k) * size_t(k), 1);
    const host::bitmapops::ConvolutionSpec spec{kSide, kSide, kSide, k, k, 6, mode, k / 2, k / 2, 1.0f};
    for (auto _ : state) {
        host::bitmapops::convolute(destination.data(), source.data(), kernel.data(), spec);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

void BM_OpenCvFilter2D(benchmark::State& state)
{
    cv::setNumThreads(1);
    const int k = int(state.range(0));
    std::vector<uint8_t> bytes = plane();
    const cv::Mat source(kSide, kSide, CV_8UC1, bytes.data());
    cv::Mat destination(kSide, kSide, CV_8UC1);
    const cv::Mat kernel = cv::Mat::ones(k, k, CV_32F) / 64.0f;
    for (auto _ : state) {
        cv::filter2D(source, destination, CV_8U, kernel, cv::Point(k / 2, k / 2), 0.0, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(destination.data);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_Ours)->Args({3, 0})->Args({3, 1})->Args({9, 0})->Args({9, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvFilter2D)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
