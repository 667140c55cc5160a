// Writes the seed corpus: runs of the echo plug-ins that get through to the
// end (mono, several channels at their own count and mixed down, a rate the
// host lowers, one it lowers so far that a block is read in pieces, FLAC
// behind a byte offset, parameters and a time-stamped output). With a second
// folder, also the regression inputs: WAV files whose rate is one no audio
// has, or the highest the host takes, which once sized the host's memory.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "support/FlacBytes.h"
#include "support/WavBytes.h"

using namespace dsp::test;

namespace {

std::string echoConfiguration(const char* plugin, int blockSize, const char* output = "blocks")
{
    return std::string("library=quonta-echo\nplugin=") + plugin + "\nblock_size=" + std::to_string(blockSize) +
           "\nstep_size=" + std::to_string(blockSize) + "\noutput=" + output + "\n";
}

// The input: offset line, decoder line, configuration, NUL, the file.
std::string input(const char* offset, const char* method, const std::string& configuration, const Bytes& file)
{
    std::string bytes = std::string(offset) + "\n" + method + "\n" + configuration;
    bytes.push_back('\0');
    bytes.append(file.begin(), file.end());
    return bytes;
}

Bytes wav(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t frames,
          const Bytes& after = {})
{
    WavSpec spec;
    spec.after = after;
    spec.channels = channels;
    spec.rate = rate;
    spec.bits = bits;
    if (bits == 32) {
        spec.tag = 3;
    }
    Bytes samples(std::size_t(frames) * channels * bits / 8);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = std::uint8_t(i * 29 + 7);
    }
    return wavBytes(spec, samples);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        return 2;
    }
    const std::string seeds = argv[1];
    using quonta::fuzz::writeSeed;
    writeSeed(seeds, "wav-mono", input("0", "Wav", echoConfiguration("echo", 16), wav(1, 48000, 16, 40)));
    writeSeed(seeds, "wav-stereo-96k-lowered",
              input("0", "Wav", echoConfiguration("echo", 8, "stamped"), wav(2, 96000, 24, 30)));
    // A tenth of 400 kHz: 30 frames read in pieces of 10, one frame of each reaching the plug-in.
    writeSeed(seeds, "wav-stereo-400k-in-pieces",
              input("0", "Wav", echoConfiguration("echo", 8), wav(2, 400000, 16, 30)));
    writeSeed(seeds, "wav-six-channels-mixed-down",
              input("0", "Wav", echoConfiguration("echomax2", 16), wav(6, 44100, 32, 20)));
    writeSeed(seeds, "wav-parameters-crlf",
              input(" 0 ", "Wav", "library=quonta-echo\r\nplugin=echo\r\nblock_size=12\r\nstep_size=5\r\n"
                                  "output=Blocks\r\ngain=-2.5\r\nunused=x\r\n",
                    wav(1, 22050, 16, 25)));

    FlacSpec flac;
    flac.channels = 2;
    flac.bits = 16;
    flac.rate = 48000;
    flac.blockSize = 64;
    Bytes prefixed(16, 0x5A);
    const Bytes encoded = flacBytes(flac, flacSamples(flac, 100, 5));
    prefixed.insert(prefixed.end(), encoded.begin(), encoded.end());
    writeSeed(seeds, "flac-stereo-at-offset-16", input("16", "FLAC", echoConfiguration("echo", 32), prefixed));

    if (argc == 3) {
        const std::string regressions = argv[2];
        // 155 bytes: 16 frames of float, then a comment chunk of an odd size the file ends on, unpadded.
        const std::string note = "rate field of 0xFFFFFFFF Hz";
        Bytes list;
        putId(list, "LIST");
        put32(list, std::uint32_t(12 + note.size()));
        putId(list, "INFO");
        putId(list, "ISFT");
        put32(list, std::uint32_t(note.size()));
        list.insert(list.end(), note.begin(), note.end());
        const Bytes file = wav(1, 0xFFFFFFFFu, 32, 16, list);
        writeSeed(regressions, "wav-rate-0xffffffff-block-2048",
                  input("0", "Wav", echoConfiguration("echo", 2048), file));
        writeSeed(regressions, "wav-rate-2-to-the-31",
                  input("0", "Wav", echoConfiguration("echomax2", 64), wav(1, 0x80000000u, 16, 16)));
        // 16 frames at 2^31 - 1 Hz: 76 bytes that took 1.7 GB, and 42 GB with 24 channels.
        writeSeed(regressions, "wav-rate-2-to-the-31-minus-1-block-8192",
                  input("0", "Wav", echoConfiguration("echo", 8192), wav(1, 0x7FFFFFFFu, 16, 16)));
        writeSeed(regressions, "wav-24-channels-rate-2-to-the-31-minus-1-block-65536",
                  input("0", "Wav", echoConfiguration("echo", 65536), wav(24, 0x7FFFFFFFu, 16, 16)));
    }
    return 0;
}
