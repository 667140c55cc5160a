// The onset detector run by the real QuontaVampHost on 16-bit mono WAV files: sounds that start out of digital
// silence of any length, and what the silence must not change (clicks close together, constant input).

#include "HostRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vamphost::test {
namespace {

using base::core::test::TempDir;

constexpr int kRate = 48000;

std::size_t frameAt(double seconds) { return std::size_t(std::llround(seconds * kRate)); }

// Noise of a fixed sequence: the generator's raw output, not a library distribution, so every build hears the
// same noise.
class Noise {
public:
    explicit Noise(unsigned seed) : random(seed) {}
    float next() { return float(std::int32_t(random())) * (1.0f / 2147483648.0f); }

private:
    std::mt19937 random;
};

using Shape = std::function<float(std::size_t frame, Noise& noise)>;

// Adds `shape` over [at, at + length) seconds of `signal`; the shape sees the frame counted from `at`.
void add(std::vector<float>& signal, double at, double length, const Shape& shape, unsigned seed = 3) {
    Noise noise(seed);
    const std::size_t start = frameAt(at), end = std::min(signal.size(), frameAt(at + length));
    for (std::size_t f = start; f < end; ++f)
        signal[f] += shape(f - start, noise);
}

const Shape kNoiseBurst = [](std::size_t, Noise& noise) { return 0.5f * noise.next(); };
// A 1 kHz tone of 0.5 s with 5 ms raised-cosine edges: no click at its end.
const Shape kToneBurst = [](std::size_t f, Noise&) {
    const std::size_t edge = kRate / 200, last = kRate / 2 - 1;
    const std::size_t in = std::min({f, last - std::min(f, last), edge});
    const double gain = 0.5 - 0.5 * std::cos(M_PI * double(in) / double(edge));
    return float(0.5 * gain * std::sin(2.0 * M_PI * 1000.0 * double(f) / kRate));
};
// A click of noise that decays to nothing within 50 ms.
const Shape kClick = [](std::size_t f, Noise& noise) {
    return 0.8f * float(std::exp(-double(f) / (0.01 * kRate))) * noise.next();
};

std::vector<float> silence(double seconds) { return std::vector<float>(frameAt(seconds), 0.0f); }

std::vector<float> burstAfter(double silent, const Shape& shape) {
    std::vector<float> signal = silence(silent + 1.5);
    add(signal, silent, 0.5, shape);
    return signal;
}

// Onset times in seconds from the feature file of one run over `signal`, block and step `blockSize`.
std::vector<double> onsetsOf(const TempDir& dir, const std::vector<float>& signal, int blockSize) {
    writeSound(dir.file("input.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, signal);
    const std::string block = std::to_string(blockSize);
    writeFile(dir.file("onsets.cfg"), "library=onset-detector\nplugin=OnsetDetector\nblock_size=" + block +
                                          "\nstep_size=" + block + "\noutput=transients\n");
    const ChildResult run = runChild({QUONTA_VAMP_HOST_PROGRAM, dir.file("onsets.cfg"), dir.file("input.wav"), "0",
                                      "Wav", dir.file("features.txt")},
                                     dir);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    std::vector<double> times;
    for (const Line& line : parseLines(readFile(dir.file("features.txt")), false))
        times.push_back(line.time);
    return times;
}

struct Case {
    std::string name;
    std::vector<float> signal;
    std::vector<double> onsets; // where the features must be, each within `tolerance` seconds
    double tolerance;
};

void expectOnsets(const std::vector<Case>& cases) {
    for (const int blockSize : {8192, 65536}) {
        TempDir dir;
        for (const Case& c : cases) {
            const std::vector<double> found = onsetsOf(dir, c.signal, blockSize);
            std::string list;
            for (const double t : found)
                list += " " + std::to_string(t);
            EXPECT_EQ(found.size(), c.onsets.size()) << c.name << ", block " << blockSize << ":" << list;
            for (std::size_t i = 0; i < std::min(found.size(), c.onsets.size()); ++i)
                EXPECT_NEAR(found[i], c.onsets[i], c.tolerance) << c.name << ", block " << blockSize << ":" << list;
        }
    }
}

TEST(OnsetDetectorProgramTest, SoundsAreFoundAfterSilenceOfAnyLength) {
    std::vector<Case> cases;
    const std::pair<double, const char*> silences[] = {{0.5, "0.5"}, {0.75, "0.75"}, {1.0, "1"}, {2.5, "2.5"}};
    for (const auto& [silent, seconds] : silences) {
        cases.push_back({std::string("noise after ") + seconds + " s of silence", burstAfter(silent, kNoiseBurst),
                         {silent}, 0.003});
        cases.push_back({std::string("1 kHz after ") + seconds + " s of silence", burstAfter(silent, kToneBurst),
                         {silent}, 0.003});
    }
    std::vector<float> overFloor = burstAfter(2.5, kNoiseBurst);
    add(overFloor, 0.0, 4.0, [](std::size_t, Noise& noise) { return 0.00316f * noise.next(); }, 11);
    cases.push_back({"noise after 2.5 s of -50 dB noise", std::move(overFloor), {2.5}, 0.003});
    std::vector<float> three = silence(5.5);
    for (const double at : {0.5, 2.5, 4.5})
        add(three, at, 0.1, kNoiseBurst);
    cases.push_back({"three short bursts 2 s apart", std::move(three), {0.5, 2.5, 4.5}, 0.003});
    expectOnsets(cases);
}

TEST(OnsetDetectorProgramTest, ShortSilencesAndConstantInputKeepTheirResults) {
    // Clicks with 0.45 s of silence between them: each one found, its time pinned to 1 ms.
    std::vector<float> clicks = silence(8.0);
    for (int k = 1; k <= 15; ++k)
        add(clicks, 0.5 * k, 0.05, kClick, unsigned(k));
    const std::vector<double> clickOnsets = {0.499083, 0.999000, 1.499333, 1.999000, 2.499167,
                                             2.999500, 3.499167, 3.999583, 4.498917, 4.999500,
                                             5.499083, 5.999833, 6.499083, 6.999250, 7.499750};
    std::vector<Case> cases = {{"decaying clicks every 0.5 s", std::move(clicks), clickOnsets, 0.001}};
    // A whole number of blocks of either size: the zero-filled end of a last block would be a step.
    for (const float level : {0.0f, 0.25f, -0.5f})
        cases.push_back({"constant " + std::to_string(level), std::vector<float>(4 * 65536, level), {}, 0.0});
    expectOnsets(cases);
}

} // namespace
} // namespace vamphost::test
