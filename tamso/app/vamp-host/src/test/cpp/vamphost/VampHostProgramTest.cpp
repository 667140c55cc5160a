// The real QuontaVampHost as a child: onsets of our plug-in on WAV, FLAC and offset input against the SDK's
// simple host, the feeding pinned by the echo plug-ins, the example plug-ins, and every failure's line.

#include "HostRun.h"


#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace vamphost::test {
namespace {

using base::core::test::TempDir;

// Runs the host program as a child process on sound files generated in a temporary folder, and
// judges it by exit code, printed text and the files it leaves. runHost writes analysis.cfg and
// directs the features to features.txt; both names are reused by the next run in the same folder,
// so a test has to read its features before it starts another run. What the host feeds a plug-in
// is checked sample by sample through echo.dump, and what plug-ins return is checked against known
// burst times, in seconds as listed here, or against the SDK's simple host.
const std::vector<double> kBursts = {0.5, 1.7, 2.9, 4.1, 5.3};

// Step and block are equal, so blocks neither overlap nor leave gaps. The text ends in a line
// feed, which lets a caller append further settings as whole lines.
std::string onsetConfiguration(int blockSize = 65536) {
    return "library=onset-detector\nplugin=OnsetDetector\nblock_size=" + std::to_string(blockSize) +
           "\nstep_size=" + std::to_string(blockSize) + "\noutput=transients\n";
}

// Offset and method are passed on as text, so that a test can also hand over malformed ones such
// as abc or a number with spaces around it.
ChildResult runHost(const TempDir& dir, const std::string& configuration, const std::string& input,
                    const std::string& offset = "0", const std::string& method = "Wav") {
    writeFile(dir.file("analysis.cfg"), configuration);
    return runChild({QUONTA_VAMP_HOST_PROGRAM, dir.file("analysis.cfg"), input, offset, method,
                     dir.file("features.txt")},
                    dir);
}

// Every line of the file has the onset detector's form: time, ":", one value, " ".
void expectOneOnsetPerBurst(const std::string& file) {
    const std::vector<Line> onsets = parseLines(file, false);
    // The count has to match before the loop, which indexes kBursts by the position of the onset.
    // A failed assertion here leaves this helper but not the test that called it.
    ASSERT_EQ(onsets.size(), kBursts.size()) << file;
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        EXPECT_NEAR(onsets[i].time, kBursts[i], 0.010) << file;
        ASSERT_EQ(onsets[i].values.size(), 1u);
        EXPECT_GT(onsets[i].values[0], 0.12);
        EXPECT_LE(onsets[i].values[0], 2.0);
    }
    std::istringstream lines(file);
    std::string line;
    while (std::getline(lines, line)) {
        // The last character is the separator in front of the label, which stays although the
        // detector's label is empty.
        EXPECT_EQ(line.back(), ' ') << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), ':'), 1) << line;
    }
}

TEST(VampHostProgramTest, OnsetsOfBurstsInWavFlacAndOffsetInput) {
    TempDir dir;
    const std::vector<float> signal = burstSignal(48000, 6.0, kBursts, 7);
    writeSound(dir.file("bursts.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, signal);
    // FLAC stores 24-bit integers where the WAV holds floats, so samples can differ slightly. That
    // is why the FLAC onsets are held to the tolerances and not compared with the WAV's text.
    writeSound(dir.file("bursts.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 1, signal);

    const ChildResult wav = runHost(dir, onsetConfiguration(), dir.file("bursts.wav"));
    ASSERT_EQ(wav.exitCode, 0) << wav.out << wav.err;
    // Kept in a string because the FLAC run below writes to the same file. The offset run and the
    // simple host are compared with this copy.
    const std::string wavFeatures = readFile(dir.file("features.txt"));
    expectOneOnsetPerBurst(wavFeatures);
    EXPECT_NE(wav.out.find("Output: Transients (transients)\n"), std::string::npos) << wav.out;
    // The configuration names neither parameter, so both are reported and left at the plug-in's
    // own values.
    EXPECT_NE(wav.out.find("RaiseThreshold not set, using default.\nNoiseFloor not set, using default.\n"),
              std::string::npos);

    const ChildResult flac = runHost(dir, onsetConfiguration(), dir.file("bursts.flac"), "0", "FLAC");
    ASSERT_EQ(flac.exitCode, 0) << flac.out;
    expectOneOnsetPerBurst(readFile(dir.file("features.txt")));

    // The same WAV behind 1000 bytes of something else: read from the offset, the same features.
    writeFile(dir.file("prefixed.bin"), std::string(1000, '\x5A') + readFile(dir.file("bursts.wav")));
    // The offset equals the 1000 bytes put in front, so decoding starts exactly at the WAV header.
    // The spaces around the number are accepted, as parseUInt64 skips them.
    const ChildResult prefixed = runHost(dir, onsetConfiguration(), dir.file("prefixed.bin"), " 1000 ");
    ASSERT_EQ(prefixed.exitCode, 0) << prefixed.out;
    EXPECT_EQ(readFile(dir.file("features.txt")), wavFeatures);

#ifdef QUONTA_VAMP_PLUGINS_INSTRUMENTED
    // Leaves the test at this point; the checks above have already run.
    GTEST_SKIP() << "the simple host cannot load a sanitizer-instrumented plug-in";
#endif
    // Any host loading the plug-in gets the same onsets: the SDK's simple host feeds it the same blocks (its
    // preferred 65536, step = block). It prints times rounded where we truncate: 1 ns apart at most.
    const ChildResult simple = runChild({QUONTA_VAMP_SIMPLE_HOST, "onset-detector:OnsetDetector:transients",
                                         dir.file("bursts.wav")},
                                        dir);
    ASSERT_EQ(simple.exitCode, 0) << simple.err;
    // The flag tells parseLines which form to expect: false for the host's feature file, true for
    // what the simple host prints.
    const std::vector<Line> ours = parseLines(wavFeatures, false), theirs = parseLines(simple.out, true);
    ASSERT_EQ(theirs.size(), ours.size()) << simple.out;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // The tolerance is one nanosecond plus room for the rounding of doubles. The values below
        // must agree exactly, since both hosts run the same plug-in on the same samples.
        EXPECT_NEAR(ours[i].time, theirs[i].time, 1.5e-9);
        ASSERT_EQ(theirs[i].values.size(), 1u);
        EXPECT_EQ(ours[i].values[0], theirs[i].values[0]);
    }
}

TEST(VampHostProgramTest, ParametersReachThePlugin) {
    TempDir dir;
    writeSound(dir.file("bursts.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1,
               burstSignal(48000, 6.0, kBursts, 7));
    // A threshold no burst reaches: an empty feature file.
    const ChildResult strict = runHost(dir, onsetConfiguration() + "RaiseThreshold=250\nNoiseFloor=loud\n",
                                       dir.file("bursts.wav"));
    ASSERT_EQ(strict.exitCode, 0) << strict.out;
    // The word loud is no number and arrives as 0.0, the result parseFloat gives for text. It does
    // not stop the run.
    EXPECT_NE(strict.out.find("Parameters:\nRaiseThreshold : 250.0\nNoiseFloor : 0.0\n"), std::string::npos)
        << strict.out;
    EXPECT_EQ(readFile(dir.file("features.txt")), "");
}

// Builds interleaved samples that rise by 0.0005 a frame, start over after 1000 frames, and are
// scaled by the channel number: frame 0 holds 0.0005 in channel 0 and 0.001 in channel 1. No
// sample is zero, so zero filling can be told from data, and neighbouring frames differ, so a
// shift by one frame shows.
std::vector<float> rampFrames(std::size_t frames, int channels) {
    std::vector<float> data(frames * std::size_t(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            data[f * std::size_t(channels) + std::size_t(c)] = float((f % 1000) + 1) * 0.0005f * float(c + 1);
    return data;
}

TEST(VampHostProgramTest, HighRatesArriveAsEverySecondFrameInWholeBlocks) {
    TempDir dir;
    const std::size_t frames = 4500;
    const std::vector<float> data = rampFrames(frames, 2);
    writeSound(dir.file("high.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 2, data);
    // The step of 500 is handed to the plug-in, as the dump shows, but the blocks that arrive
    // advance by the block size of 1000. The checks below rely on that: block starts are multiples
    // of 1000, not of 500.
    const ChildResult run = runHost(
        dir, "library=quonta-echo\nplugin=echo\nblock_size=1000\nstep_size=500\noutput=STAMPED\ngain=2\n",
        dir.file("high.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // The printed rate is the file's. The plug-in is told 48000, the rate after every second frame
    // has been dropped.
    EXPECT_NE(run.out.find("Sample-rate: 96000\nChannels (file): 2\nChannels (plugin): 2\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("gain : 2.0\nunused not set, using default.\n"), std::string::npos);
    EXPECT_NE(run.out.find("Output: Stamped blocks (STAMPED)\n"), std::string::npos);

    const Dump dump(readFile(dir.file("echo.dump")));
    EXPECT_EQ(dump.rate, 48000.0f);
    EXPECT_EQ(dump.channels, 2u);
    EXPECT_EQ(dump.step, 500u);
    EXPECT_EQ(dump.block, 1000u);
    // 4500 frames at 96 kHz are 2250 at 48 kHz: blocks of 1000, 1000 and 250, the last zero-filled.
    ASSERT_EQ(dump.calls.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& call = dump.calls[k];
        // Block k starts at frame 1000 k of 48 kHz, in whole nanoseconds, truncated.
        EXPECT_EQ(call.sec, 0);
        // Block 1 gives 20833333 and block 2 gives 41666666. The product passes 10^12 on the way,
        // so it has to be computed in 64 bits.
        EXPECT_EQ(call.nsec, int(std::int64_t(k) * 1000 * 1000000000 / 48000));
        for (std::size_t c = 0; c < 2; ++c) {
            for (std::size_t j = 0; j < 1000; ++j) {
                // The factor 2 turns a frame at 48 kHz into its frame in the file. In the last
                // block j = 249 gives frame 4498, still inside the 4500, and j = 250 gives 4500,
                // the first that must be zero.
                const std::size_t frame = (k * 1000 + j) * 2;
                const float wanted = frame < frames ? data[frame * 2 + c] : 0.0f;
                // Exact equality: frames are picked out as they are, so any filtering or averaging
                // of neighbours would fail here.
                ASSERT_EQ(call.channels[c][j], wanted) << "block " << k << " channel " << c << " frame " << j;
            }
        }
    }
    // The chosen output, case aside: the call's own time stamp and a duration of one block.
    EXPECT_EQ(readFile(dir.file("features.txt")), " 0.000000000, 0.020833333 \n"
                                                  " 0.020833333, 0.020833333 \n"
                                                  " 0.041666666, 0.020833333 \n");
}

TEST(VampHostProgramTest, MoreChannelsThanThePluginTakesArriveAsTheirMean) {
    TempDir dir;
    const std::size_t frames = 2500;
    const std::vector<float> data = rampFrames(frames, 6);
    writeSound(dir.file("six.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 6, data);
    const ChildResult run = runHost(
        dir, "library=quonta-echo\nplugin=echomax2\nblock_size=1024\nstep_size=1024\noutput=blocks\n",
        dir.file("six.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Given more channels than the plug-in accepts, the host hands over a single mixed channel,
    // not the first few of the file.
    EXPECT_NE(run.out.find("Channels (file): 6\nChannels (plugin): 1\n"), std::string::npos) << run.out;

    const Dump dump(readFile(dir.file("echo.dump")));
    EXPECT_EQ(dump.rate, 44100.0f);
    // 2500 frames fill two blocks of 1024 and leave 452 for a third, whose rest is zero.
    ASSERT_EQ(dump.calls.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t j = 0; j < 1024; ++j) {
            const std::size_t frame = k * 1024 + j;
            float wanted = 0.0f;
            if (frame < frames) {
                float sum = 0.0f;
                for (int c = 0; c < 6; ++c)
                    sum += data[frame * 6 + std::size_t(c)];
                // Summing in channel order and multiplying by the reciprocal is part of the
                // expectation. Dividing by 6 or adding in another order can change the last bit of
                // a float, and the comparison below is exact.
                wanted = sum * (1.0f / 6.0f);
            }
            ASSERT_EQ(dump.calls[k].channels[0][j], wanted) << "block " << k << " frame " << j;
        }
    }
    // Features without a time stamp take their block's time; the remaining one the end of the input.
    const std::string file = readFile(dir.file("features.txt"));
    const std::vector<Line> lines = parseLines(file, false);
    // Three lines come from the blocks and one from the end of the input.
    ASSERT_EQ(lines.size(), 4u) << file;
    EXPECT_DOUBLE_EQ(lines[1].time, 0.023219954);
    EXPECT_DOUBLE_EQ(lines[2].time, 0.046439909);
    // The search starts before the final line feed, so it finds the one that ends the line before,
    // and the rest is the last line. Its time is 2500 / 44100 s, the true length of the input; the
    // zero-filled end of the third block would be 0.069659863.
    EXPECT_EQ(file.substr(file.rfind('\n', file.size() - 2) + 1), " 0.056689342 end\n");
}

TEST(VampHostProgramTest, ExamplePluginsMatchTheSimpleHost) {
    TempDir dir;
    const std::vector<float> signal = burstSignal(44100, 3.0, {0.5, 1.5, 2.5}, 11);
    writeSound(dir.file("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, signal);
    for (const char* output : {"counts", "zerocrossings"}) {
        const ChildResult ours = runHost(dir,
                                         std::string("library=vamp-example-plugins\nplugin=zerocrossing\n"
                                                     "block_size=1024\nstep_size=1024\noutput=") +
                                             output + "\n",
                                         dir.file("mono.wav"));
        ASSERT_EQ(ours.exitCode, 0) << ours.out << ours.err;
        const std::vector<Line> mine = parseLines(readFile(dir.file("features.txt")), false);
        // No block size is passed to the simple host, so the 1024 in our configuration has to
        // match the one it picks itself for the counts per block to agree.
        const ChildResult simple = runChild(
            {QUONTA_VAMP_SIMPLE_HOST, std::string("vamp-example-plugins:zerocrossing:") + output, dir.file("mono.wav")},
            dir);
        ASSERT_EQ(simple.exitCode, 0) << simple.err;
        const std::vector<Line> theirs = parseLines(simple.out, true);
        // Two empty results would compare as equal, so a minimum is required first. Three seconds
        // at 44100 Hz are 130 blocks of 1024, the last one partly filled.
        ASSERT_GT(mine.size(), 100u) << output;
        ASSERT_EQ(mine.size(), theirs.size()) << output;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            ASSERT_NEAR(mine[i].time, theirs[i].time, 1.5e-9) << output << " line " << i;
            ASSERT_EQ(mine[i].values, theirs[i].values) << output << " line " << i;
        }
    }

    // A frequency-domain plug-in runs through the SDK's input-domain adapter, its onsets shifted back by the
    // adapter's adjustment to where the bursts begin.
    const ChildResult percussion = runHost(dir,
                                           "library=vamp-example-plugins\nplugin=percussiononsets\n"
                                           "block_size=1024\nstep_size=1024\noutput=onsets\n",
                                           dir.file("mono.wav"));
    ASSERT_EQ(percussion.exitCode, 0) << percussion.out << percussion.err;
    const std::vector<Line> onsets = parseLines(readFile(dir.file("features.txt")), false);
    // Must hold before the loop, which reads three entries. The 0.03 s allowed there is a little
    // more than one block, which lasts 23.2 ms.
    ASSERT_EQ(onsets.size(), 3u) << readFile(dir.file("features.txt"));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(onsets[i].time, 0.5 + double(i), 0.03);
}

TEST(VampHostProgramTest, WithoutVampPathFindsTheDistributionsPlugins) {
    TempDir dir;
    // One second is 44100 frames: 43 whole blocks of 1024 and 68 frames over, which make the 44th
    // count expected at the end.
    writeSound(dir.file("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
               burstSignal(44100, 1.0, {0.5}, 11));
    // Written by hand because runHost takes no ChildSetup, which this test needs to change where
    // the child looks for plug-ins.
    writeFile(dir.file("analysis.cfg"), "library=vamp-example-plugins\nplugin=zerocrossing\n"
                                        "block_size=1024\nstep_size=1024\noutput=counts\n");
    // Debian's example plug-ins sit in its multiarch library folder, which the SDK's own list lacks.
    ChildSetup setup;
    setup.systemPluginPath = true;
    const ChildResult run = runChild({QUONTA_VAMP_HOST_PROGRAM, dir.file("analysis.cfg"), dir.file("mono.wav"), "0",
                                      "Wav", dir.file("features.txt")},
                                     dir, setup);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // One count per block of the 44100 frames, and none from the end.
    EXPECT_EQ(parseLines(readFile(dir.file("features.txt")), false).size(), 44u);
}

TEST(VampHostProgramTest, FailuresPrintOneLineAndExitWithOne) {
    TempDir dir;
    writeSound(dir.file("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, std::vector<float>(20000, 0.0f));
    const std::string wav = dir.file("mono.wav");
    // A complete, working configuration. Rows that use it fail for their offset, their decoder
    // name or a line appended to it; an appended output replaces the one here, since a later key
    // wins.
    const std::string echo = "library=quonta-echo\nplugin=echo\nblock_size=1024\nstep_size=1024\noutput=blocks\n";
    struct Case {
        const char* name;
        std::string configuration;
        std::string offset, method;
        std::string line;
    };
    // Several rows also pin the order of the checks by leaving out or inventing what is looked at
    // later. Library a with plugin b is not reported as unknown because the sizes are read first,
    // and the row with the two-channel minimum has no output, yet the channel count is what is
    // reported. A step size of -1 parses as a number and is then refused by its range, hence a
    // different message from x.
    const std::vector<Case> cases = {
        {"missing key", "plugin=echo\n", "0", "Wav", "Mandatory setting 'library' missing."},
        {"key with a space", "library =quonta-echo\nplugin=echo\n", "0", "Wav",
         "Mandatory setting 'library' missing."},
        {"missing output", "library=quonta-echo\nplugin=echo\nblock_size=1024\nstep_size=1024\n", "0", "Wav",
         "Mandatory setting 'output' missing."},
        {"block size not a number", "library=a\nplugin=b\nblock_size=big\nstep_size=1\n", "0", "Wav",
         "Invalid number for setting 'block_size': big"},
        {"step size not a number", "library=a\nplugin=b\nblock_size=8\nstep_size=x\n", "0", "Wav",
         "Invalid number for setting 'step_size': x"},
        {"block size 0", "library=a\nplugin=b\nblock_size=0\nstep_size=1\n", "0", "Wav", "Invalid block size: 0"},
        {"step size -1", "library=a\nplugin=b\nblock_size=10\nstep_size=-1\n", "0", "Wav",
         "Invalid step size: -1"},
        {"decoder names are exact", echo, "0", "wav", "No audio decoder method with name wav"},
        {"unknown plug-in", "library=nosuch\nplugin=thing\nblock_size=8\nstep_size=8\n", "0", "Wav",
         "Failed to load plug-in nosuch:thing"},
        {"minimum of two channels", "library=quonta-echo\nplugin=echomin2\nblock_size=8\nstep_size=8\n", "0", "Wav",
         "Failed to negotiate a channel-count between input data (1 channels) and plug-in (min:2, max:8)"},
        {"unknown output", "library=quonta-echo\nplugin=echo\nblock_size=8\nstep_size=8\noutput=nothing\n", "0",
         "Wav", "Output 'nothing' not found."},
        {"output differs in more than case", echo + "output=blocks \n", "0", "Wav", "Output 'blocks ' not found."},
        {"block too short for the detector", onsetConfiguration(4096), "0", "Wav",
         "Failed to initialize plug-in. It refused 1 channel, block size 4096 and step size 4096; it prefers "
         "block size 65536."},
        {"offset not a number", echo, "abc", "Wav", "Invalid number for the input file offset: abc"},
        {"signed offset", echo, "-0", "Wav", "Invalid number for the input file offset: -0"},
        {"offset beyond 64 bits", echo, "18446744073709551616", "Wav",
         "Invalid number for the input file offset: 18446744073709551616"},
        {"offset beyond the file", echo, "1000000", "Wav",
         "Cannot read input file " + wav + " at offset 1000000 with the Wav decoder: End of stream"},
        {"a WAV file read as FLAC", echo, "0", "FLAC",
         "Cannot read input file " + wav + " at offset 0 with the FLAC decoder: "
         "FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC"},
    };
    for (const Case& c : cases) {
        const ChildResult run = runHost(dir, c.configuration, wav, c.offset, c.method);
        EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << run.out << run.err;
        if (!c.line.empty()) {
            // A line feed is put in front of both strings so that the message must be a complete
            // line, even if it is the first one printed. A longer line that merely contains it
            // does not match.
            EXPECT_NE(("\n" + run.out).find("\n" + c.line + "\n"), std::string::npos) << c.name << "\n" << run.out;
        }
    }

    // Files that are not what they are given as: the line names the file. Nothing is written.
    std::string noise(5000, '\0');
    // The fixed start value gives the same bytes in each run, which the exact error messages below
    // depend on.
    std::uint32_t state = 12345;
    for (char& byte : noise) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        byte = char(state >> 24);
    }
    writeFile(dir.file("noise.wav"), noise);
    // The length is explicit because the literal contains zero bytes and would otherwise end at
    // the first. The size field says 16: the four bytes of WAVE and the twelve after them, so the
    // header is consistent but no samples follow.
    writeFile(dir.file("short.wav"), std::string("RIFF\x10\x00\x00\x00WAVEjunkjunkjunk", 24));
    struct FileCase {
        const char* name;
        std::string configuration, input, line;
    };
    const std::vector<FileCase> fileCases = {
        {"noise as input", echo, dir.file("noise.wav"),
         "Cannot read input file " + dir.file("noise.wav") +
             " at offset 0 with the Wav decoder: Unsupported RIFF type in header"},
        {"a header and nothing else", echo, dir.file("short.wav"),
         "Cannot read input file " + dir.file("short.wav") + " at offset 0 with the Wav decoder: End of stream"},
    };
    for (const FileCase& c : fileCases) {
        // An earlier run may have left this file behind. Without removing it the check that none
        // exists would say nothing about this run; removing an absent file is no error.
        std::filesystem::remove(dir.file("features.txt"));
        const ChildResult run = runHost(dir, c.configuration, c.input);
        EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << run.out << run.err;
        EXPECT_NE(("\n" + run.out).find("\n" + c.line + "\n"), std::string::npos) << c.name << "\n" << run.out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("features.txt"))) << c.name;
    }
    // Started directly, since runHost would write a proper configuration and pass that instead of
    // the noise.
    const ChildResult noiseAsConfiguration = runChild(
        {QUONTA_VAMP_HOST_PROGRAM, dir.file("noise.wav"), wav, "0", "Wav", dir.file("features.txt")}, dir);
    EXPECT_EQ(noiseAsConfiguration.exitCode, 1);
    // The whole output is compared, which also shows that nothing is attempted after the
    // configuration has failed.
    EXPECT_EQ(noiseAsConfiguration.out, "Reading configuration file...\nError parsing configuration file " +
                                            dir.file("noise.wav") + ": not UTF-8 text (Invalid UTF8 encoding)\n");

    // No configuration file, and the wrong argument count.
    const ChildResult noFile = runChild(
        {QUONTA_VAMP_HOST_PROGRAM, dir.file("absent.cfg"), wav, "0", "Wav", dir.file("features.txt")}, dir);
    EXPECT_EQ(noFile.exitCode, 1);
    // A configuration file that is not there gives this shorter message, without its name or a
    // cause, unlike the malformed one above.
    EXPECT_EQ(noFile.out, "Reading configuration file...\nError parsing configuration file.\n");
    // One argument in place of five: the usage text goes to standard output, and the exit code is
    // 1 as for the other failures.
    const ChildResult usage = runChild({QUONTA_VAMP_HOST_PROGRAM, "only-one"}, dir);
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_EQ(usage.out, "Quonta VAMP plug-in host\n------------------------\n\n  ****  \n ****** \n **  ** \n\nusage:\n"
                         "QuontaVampHost <config-file> <input-file> <input-file-offset> <audio-decoder-method-name> "
                         "<output-file>\n");
}

} // namespace
} // namespace vamphost::test
