// Writes the seed corpus: each input is a header of two bytes (bit 0 of the
// first: FLAC; the second: the byte offset of the audio) and the file. Small
// WAV files of the common sample formats, RF64, audio behind other bytes, a
// header that promises more frames than the file holds, and FLAC files.

#include <random>
#include <string>

#include "FuzzSupport.h"
#include "support/FlacBytes.h"
#include "support/WavBytes.h"

using namespace dsp::test;

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    const std::string folder = argv[1];
    std::mt19937 rng(3);
    auto payload = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b) {
            x = uint8_t(rng());
        }
        return b;
    };
    auto seed = [&](const char* name, bool flac, uint8_t offset, const Bytes& file) {
        Bytes input{uint8_t(flac ? 1 : 0), offset};
        input.insert(input.end(), offset, 0x55);
        input.insert(input.end(), file.begin(), file.end());
        quonta::fuzz::writeSeed(folder, name, input);
    };
    auto wav = [&](const char* name, uint8_t offset, auto edit) {
        WavSpec s;
        edit(s);
        seed(name, false, offset, wavBytes(s, payload(30 * size_t(blockAlignOf(s)))));
    };
    wav("wav-int16", 0, [](WavSpec&) {});
    wav("wav-uint8-mono", 0, [](WavSpec& s) { s.channels = 1, s.bits = 8; });
    wav("wav-int24", 0, [](WavSpec& s) { s.bits = 24, s.rate = 96000; });
    wav("wav-float32", 0, [](WavSpec& s) { s.tag = 3, s.bits = 32; });
    wav("wav-extensible", 0, [](WavSpec& s) { s.extensible = true, s.bits = 24, s.validBits = 20, s.channels = 3; });
    wav("wav-rf64", 0, [](WavSpec& s) {
        s.headerId = "RF64", s.ds64 = true, s.ds64Samples = 30, s.dataSizeSet = true, s.dataSize = 0xFFFFFFFF;
    });
    wav("wav-at-offset-17", 17, [](WavSpec&) {});
    wav("wav-promises-two-blocks", 0, [](WavSpec& s) { s.dataSizeSet = true, s.dataSize = 2 * 65536 * 4; });

    struct Flac {
        const char* name;
        uint32_t bits;
        uint32_t channels;
    };
    for (const Flac f : {Flac{"flac-16-stereo", 16, 2}, Flac{"flac-24-6ch", 24, 6}, Flac{"flac-8-mono", 8, 1}}) {
        FlacSpec s;
        s.bits = f.bits;
        s.channels = f.channels;
        s.blockSize = 64;
        seed(f.name, true, 0, flacBytes(s, flacSamples(s, 150, f.bits)));
    }
    FlacSpec s;
    s.seekable = false;
    s.blockSize = 64;
    seed("flac-no-total", true, 0, flacBytes(s, flacSamples(s, 150, 3)));
    return 0;
}
