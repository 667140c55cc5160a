#pragma once
// Randomised differential runs: random buffers (ordinary or compressed, with zeros, signed zeros, NaN,
// infinities, denormals), random frame counts, the operation under test against the reference model, every
// accepted channel pairing and a few rejected ones, under the engine's floating-point mode.

#include "ReferenceModel.h"

#include <array>
#include <sstream>
#include <string>

namespace engine::test {

inline bool validCount(unsigned c) { return c == 1 || c == 2 || c == 4 || c == 8; }
// Each count 1 or a common N; all counts valid.
inline bool acceptedCombination(std::initializer_list<unsigned> counts) {
    unsigned n = 1;
    for (unsigned c : counts) {
        if (!validCount(c))
            return false;
        if (c != 1) {
            if (n != 1 && c != n)
                return false;
            n = c;
        }
    }
    return true;
}
inline unsigned widest(std::initializer_list<unsigned> counts) {
    unsigned n = 1;
    for (unsigned c : counts)
        n = c > n ? c : n;
    return n;
}

class Randomizer {
public:
    explicit Randomizer(std::uint32_t seed) : rng_(seed) {}

    float sample() {
        std::uniform_int_distribution<int> pick(0, 99);
        int k = pick(rng_);
        switch (k) {
        case 0: return 0.0f;
        case 1: return -0.0f;
        case 2: return __builtin_nanf("");
        case 3: return __builtin_inff();
        case 4: return 1.0e-40f; // denormal: zero under DAZ
        case 5: return 3.0e30f;
        default: return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng_);
        }
    }
    float scalar() { return std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng_); }
    bool coin() { return std::uniform_int_distribution<int>(0, 1)(rng_) == 1; }
    unsigned oneOf(std::initializer_list<unsigned> values) {
        std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
        return values.begin()[pick(rng_)];
    }
    std::uint32_t frames() {
        return oneOf({0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 33, 48, 63, 64, 77, 100});
    }

    // A buffer of `channels` with capacity 128 unless told, compressed or ordinary, every sample random (a compressed
    // buffer's first vector holds its frame replicated, the rest is garbage no operation may read).
    AudioBufferPtr buffer(unsigned channels, bool isCompressed, std::uint32_t capacity = 128) {
        AudioBufferPtr b(AudioBuffer::create(capacity, channels));
        float* s = b->samples();
        for (std::size_t i = 0; i < sampleFloats(*b); ++i)
            s[i] = sample();
        if (isCompressed) {
            // Replicate the first frame through 8 floats (an odd count just repeats its samples).
            for (unsigned i = channels; i < 8; ++i)
                s[i] = s[i % channels];
            b->layout = 0;
        } else {
            b->layout = channels;
        }
        return b;
    }

private:
    std::mt19937 rng_;
};

inline std::string describe(const char* op, std::initializer_list<const AudioBuffer*> buffers, std::uint32_t n) {
    std::ostringstream out;
    out << op << " frames=" << n;
    for (const AudioBuffer* b : buffers)
        out << " [" << b->channels << (b->layout == 0 ? "c" : "") << "]";
    return out.str();
}

// Compares the destination with the model; returns false (after reporting) on the first difference.
inline bool matchesModel(const AudioBuffer& d, const Expected& e, const std::string& what) {
    if (d.layout != e.layout) {
        ADD_FAILURE() << what << ": layout " << d.layout << ", expected " << e.layout;
        return false;
    }
    const float* s = d.samples();
    for (std::size_t i = 0; i < e.s.size(); ++i) {
        if (!sameFloat(s[i], e.s[i])) {
            ADD_FAILURE() << what << ": sample " << i << " is " << s[i] << " (0x" << std::hex << bitsOf(s[i])
                          << "), expected " << e.s[i] << " (0x" << bitsOf(e.s[i]) << std::dec << ")";
            return false;
        }
    }
    return true;
}

inline bool untouched(const AudioBuffer& d, const std::vector<unsigned char>& before, const std::string& what) {
    if (blockBytes(d) != before) {
        ADD_FAILURE() << what << ": a rejected combination changed the destination";
        return false;
    }
    return true;
}

inline constexpr int kIterations = 300;

} // namespace engine::test
