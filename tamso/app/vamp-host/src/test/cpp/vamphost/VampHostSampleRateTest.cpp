// The real QuontaVampHost as a child on files whose header gives a rate no audio has: refused with one line
// naming the file before anything is sized by it.

#include "HostRun.h"
#include "support/WavBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace vamphost::test {
namespace {

using base::core::test::TempDir;

// A mono 16-bit WAV of 16 frames at `rate`.
std::string monoWav(std::uint32_t rate) {
    dsp::test::WavSpec spec;
    spec.channels = 1;
    spec.rate = rate;
    dsp::test::Bytes samples(32);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint8_t(i * 37);
    const dsp::test::Bytes bytes = dsp::test::wavBytes(spec, samples);
    return std::string(bytes.begin(), bytes.end());
}

TEST(VampHostSampleRateTest, RatesOutsideOneHertzToTwoToThe31AreRefusedWithALineNamingTheFile) {
    TempDir dir;
    // Before the refusal a rate of 0xFFFFFFFF printed as -1 and sized the read target by rate / 40000: 7 MB at
    // this block size, 880 MB at 2048.
    const std::string configuration =
        "library=quonta-echo\nplugin=echo\nblock_size=16\nstep_size=16\noutput=blocks\n";
    struct Row {
        std::uint32_t rate;
        bool accepted;
    } rows[] = {{0, false}, {0xFFFFFFFFu, false}, {0x80000000u, false}, {0x7FFFFFFFu, true}, {48000, true}, {1, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        const std::string input = dir.file(("rate-" + std::to_string(row.rate) + ".wav").c_str());
        writeFile(input, monoWav(row.rate));
        std::filesystem::remove(dir.file("features.txt"));
        writeFile(dir.file("analysis.cfg"), configuration);
        const ChildResult run = runChild({QUONTA_VAMP_HOST_PROGRAM, dir.file("analysis.cfg"), input, "0", "Wav",
                                          dir.file("features.txt")},
                                         dir);
        if (row.accepted) {
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            EXPECT_NE(run.out.find("\nSample-rate: " + std::to_string(row.rate) + "\n"), std::string::npos) << run.out;
            // Every block and the end give one line each.
            EXPECT_NE(readFile(dir.file("features.txt")).find(" end\n"), std::string::npos);
            continue;
        }
        // Rate 0 the decoder refuses itself.
        const std::string reason = row.rate == 0 ? "Cannot read input file " + input +
                                                       " at offset 0 with the Wav decoder: Sample rate is 0"
                                                 : "Unsupported sample rate " + std::to_string(row.rate) + " Hz in " +
                                                       input;
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_EQ(run.out, "Reading configuration file...\nDone.\n\nLibrary: quonta-echo\nPlug-in: echo\n"
                           "Block size: 16\nStep size: 16\n" +
                               reason + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("features.txt")));
    }
}

} // namespace
} // namespace vamphost::test
