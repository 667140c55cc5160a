// The real QuontaVampHost as a child on files whose header gives a rate no audio has: refused with one line
// naming the file before anything is sized by it; and on the highest rate it takes, in memory that follows
// the file's frames.

#include "HostRun.h"
#include "support/WavBytes.h"
#include "vamphost/VampHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <filesystem>
#include <string>

namespace vamphost::test {
namespace {

using base::core::test::TempDir;

// A 16-bit WAV whose sample of frame f in channel c is sampleAt(f, c).
std::int16_t sampleAt(std::size_t frame, std::size_t channel) {
    return std::int16_t(std::uint16_t(frame * 7919 + channel * 104729));
}

std::string wavAt(std::uint32_t rate, std::uint16_t channels, std::size_t frames) {
    dsp::test::WavSpec spec;
    spec.channels = channels;
    spec.rate = rate;
    dsp::test::Bytes samples;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c)
            dsp::test::put16(samples, std::uint16_t(sampleAt(f, c)));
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
        writeFile(input, wavAt(row.rate, 1, 16));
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

TEST(VampHostSampleRateTest, TopRateRunsInMemoryThatFollowsTheFileNotItsRate) {
    TempDir dir;
    // 2^31 - 1 Hz reaches the plug-in as every 53687th frame at 40000 Hz. Before, the read target held
    // (block + 2) x 53687 frames of every channel: 1.7 GB for 16 mono frames at block 8192, 42 GB with 24
    // channels.
    constexpr std::uint32_t kRate = 0x7FFFFFFFu, kDivisor = kRate / 40000;
    constexpr std::uint64_t kLimit = 256u << 20;
    struct Row {
        std::uint16_t channels;
        std::size_t frames;
        int block;
    } rows[] = {{1, 16, 8192}, {1, 16, 65536}, {24, 16, 8192}, {24, 16, 65536}, {24, 2 * kDivisor + 7, 65536}};
    ChildSetup setup;
#ifdef QUONTA_VAMP_HOST_INSTRUMENTED
    std::cout << "[   NOTE   ] the " << (kLimit >> 20)
              << " MB address-space limit is left out: a sanitizer's shadow memory alone takes more\n";
#else
    setup.addressSpaceBytes = kLimit;
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.channels << " channels, " << row.frames << " frames, block "
                                        << row.block);
        writeFile(dir.file("top.wav"), wavAt(kRate, row.channels, row.frames));
        std::filesystem::remove(dir.file("echo.dump"));
        writeFile(dir.file("analysis.cfg"), "library=quonta-echo\nplugin=echo\nblock_size=" +
                                                std::to_string(row.block) + "\nstep_size=" +
                                                std::to_string(row.block) + "\noutput=blocks\n");
        const ChildResult run = runChild({QUONTA_VAMP_HOST_PROGRAM, dir.file("analysis.cfg"), dir.file("top.wav"),
                                          "0", "Wav", dir.file("features.txt")},
                                         dir, setup);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

        // Every 53687th frame, in one block; where the file has more channels than the echo plug-in takes (8),
        // their mean.
        const Dump dump(readFile(dir.file("echo.dump")));
        EXPECT_EQ(dump.rate, 40000.0f);
        EXPECT_EQ(dump.channels, 1u);
        const std::size_t length = row.frames / kDivisor;
        ASSERT_EQ(dump.calls.size(), length == 0 ? 0u : 1u);
        std::string features;
        if (length > 0) {
            const std::vector<float>& fed = dump.calls[0].channels[0];
            for (std::size_t j = 0; j < fed.size(); ++j) {
                float wanted = 0.0f;
                if (j < length) {
                    float sum = 0.0f;
                    for (std::size_t c = 0; c < row.channels; ++c)
                        sum += float(sampleAt(j * kDivisor, c)) * 0x1p-15f;
                    wanted = sum * (1.0f / float(row.channels));
                }
                ASSERT_EQ(fed[j], wanted) << "frame " << j;
            }
            features = " 0.000000000:1.0" + formatValue(fed[0]) + " block\n";
        }
        // The end of the input at 40000 Hz.
        features += length == 0 ? " 0.000000000 end\n" : " 0.000050000 end\n";
        EXPECT_EQ(readFile(dir.file("features.txt")), features);
    }
}

} // namespace
} // namespace vamphost::test
