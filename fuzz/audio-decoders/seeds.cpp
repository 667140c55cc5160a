// Writes the seed corpus: the WAV variants the reader accepts (every sample
// format, extensible, RF64 and the recorder's headers, chunks before and after
// the data, block align 0 and padded frames) and FLAC files of 8 to 32 bits,
// 1 to 6 channels, with comments and without a total, encoded by the library.

#include <algorithm>
#include <random>
#include <string>

#include "FuzzSupport.h"
#include "support/FlacBytes.h"
#include "support/WavBytes.h"

using namespace dsp::test;

// Writes one seed file per named variant into the folder given as the sole argument, and returns 2
// for any other argument count. WAV seeds start from a default WavSpec that a small lambda edits
// before the bytes are built; FLAC seeds come from a short table plus one special case. The WAV
// payloads share one generator, so adding or reordering a WAV seed changes the bytes of those
// after it.
int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    const std::string folder = argv[1];
    std::mt19937 rng(1);
    auto payload = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b) {
            x = uint8_t(rng());
        }
        return b;
    };
    auto wav = [&](const char* name, auto edit) {
        WavSpec s;
        edit(s);
        // Takes the larger of the declared block align and the packed frame size, so a block align
        // of 0 still gets 40 frames of data. Three channels of 24 bits pack into 9 bytes, hence at
        // least 360 bytes.
        const size_t frameBytes = std::max<size_t>(blockAlignOf(s), size_t(s.channels) * s.bits / 8);
        quonta::fuzz::writeSeed(folder, name, wavBytes(s, payload(40 * frameBytes)));
    };
    wav("wav-uint8", [](WavSpec& s) { s.channels = 1, s.bits = 8; });
    wav("wav-int16", [](WavSpec&) {});
    wav("wav-int24", [](WavSpec& s) { s.bits = 24; });
    wav("wav-int32", [](WavSpec& s) { s.bits = 32; });
    wav("wav-float32", [](WavSpec& s) { s.tag = 3, s.bits = 32; });
    wav("wav-float64", [](WavSpec& s) { s.tag = 3, s.bits = 64, s.channels = 1; });
    wav("wav-extensible", [](WavSpec& s) { s.extensible = true, s.bits = 24, s.validBits = 20, s.channels = 3; });
    wav("wav-rf64", [](WavSpec& s) {
        // In RF64 a 32-bit data size of 0xFFFFFFFF means that the real size is in the ds64 chunk.
        // The sample count of 40 matches the payload's 40 frames.
        s.headerId = "RF64", s.ds64 = true, s.ds64Samples = 40, s.dataSizeSet = true, s.dataSize = 0xFFFFFFFF;
    });
    wav("wav-rr64", [](WavSpec& s) { s.headerId = "RR64", s.ds64 = true, s.ds64Samples = 40; });
    wav("wav-rrec", [](WavSpec& s) { s.headerId = "RREC"; });
    // Three bytes is an odd length, while RIFF chunks are aligned to two, so finding the next
    // chunk depends on the padding rule.
    wav("wav-odd-list-before-fmt", [](WavSpec& s) { putChunk(s.before, "LIST", {'a', 'b', 'c'}); });
    wav("wav-chunk-after-data", [](WavSpec& s) { putChunk(s.after, "JUNK", Bytes(9, 0)); });
    wav("wav-block-align-0", [](WavSpec& s) { s.forceBlockAlign = true, s.blockAlign = 0; });
    wav("wav-padded-frames", [](WavSpec& s) { s.blockAlign = 7; });

    struct Flac {
        const char* name;
        uint32_t bits;
        uint32_t channels;
    };
    for (const Flac f : {Flac{"flac-8-mono", 8, 1}, Flac{"flac-16-stereo-comments", 16, 2},
                         Flac{"flac-20-stereo", 20, 2}, Flac{"flac-24-6ch", 24, 6}, Flac{"flac-32-stereo", 32, 2}}) {
        FlacSpec s;
        s.bits = f.bits;
        s.channels = f.channels;
        s.blockSize = 64;
        // Chosen by bit depth, so any further 16-bit entry would get the tags too. They give the
        // fuzzer's artist, album and track number getters something to find.
        if (f.bits == 16) {
            s.comments = {{"ARTIST", "a"}, {"ALBUM", "b"}, {"TRACKNUMBER", "3"}};
        }
        quonta::fuzz::writeSeed(folder, f.name, flacBytes(s, flacSamples(s, 200, f.bits)));
    }
    FlacSpec s;
    // Without seeking, the encoder cannot go back to fill in the total sample count in the stream
    // header, so it stays 0, meaning unknown.
    s.seekable = false;
    s.blockSize = 64;
    quonta::fuzz::writeSeed(folder, "flac-no-total", flacBytes(s, flacSamples(s, 200, 3)));
    return 0;
}
