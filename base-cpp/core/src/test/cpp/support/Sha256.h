/*
 * Pads a copy of the input to whole 64-byte blocks, folds the blocks in order into eight 32-bit
 * words, and prints those words as hex. Each block starts from the state the previous one left, so
 * blocks cannot be skipped or reordered. No state outlives a call.
 */
#pragma once

// Test support: the SHA-256 digest of a byte vector as 64 lower-case hex
// digits, so a test can pin a large output (a written document, a rendered
// file) to the bytes an earlier build produced without carrying them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

inline std::string sha256Hex(const std::vector<uint8_t>& bytes)
{
    static constexpr std::array<uint32_t, 64> k = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // n must stay within 1 to 31, since a shift by 32 is undefined for a 32-bit value.
    auto rotate = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };

    std::vector<uint8_t> message(bytes);
    const uint64_t bitLength = static_cast<uint64_t>(bytes.size()) * 8;
    message.push_back(0x80);
    // Leaves exactly 8 bytes of the last block for the length. 3 input bytes plus 0x80 take 52
    // zeros and end at 64; 56 input bytes no longer fit and grow to 128. Empty input still yields
    // one block.
    while (message.size() % 64 != 56) {
        message.push_back(0);
    }
    // The length goes in as bits, highest byte first, and counts the input without its padding.
    for (int shift = 56; shift >= 0; shift -= 8) {
        message.push_back(static_cast<uint8_t>(bitLength >> shift));
    }
    for (std::size_t block = 0; block < message.size(); block += 64) {
        std::array<uint32_t, 64> w{};
        for (int i = 0; i < 16; ++i) {
            const uint8_t* p = &message[block + 4 * static_cast<std::size_t>(i)];
            // Assembled byte by byte as big-endian, so the digest does not depend on the host's
            // byte order.
            w[i] = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
        }
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            // Sums here and in the rounds rely on unsigned wrap-around modulo 2^32.
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::array<uint32_t, 8> v = h;
        for (int i = 0; i < 64; ++i) {
            const uint32_t s1 = rotate(v[4], 6) ^ rotate(v[4], 11) ^ rotate(v[4], 25);
            const uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const uint32_t t1 = v[7] + s1 + choice + k[i] + w[i];
            const uint32_t s0 = rotate(v[0], 2) ^ rotate(v[0], 13) ^ rotate(v[0], 22);
            const uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            const uint32_t t2 = s0 + majority;
            // The whole right side is built from the old v before the assignment replaces it.
            v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
        }
        for (int i = 0; i < 8; ++i) {
            h[i] += v[i];
        }
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint32_t word : h) {
        // Highest nibble first, always eight digits per word, so leading zeros are kept:
        // 0x0000000a gives "0000000a".
        for (int shift = 28; shift >= 0; shift -= 4) {
            hex.push_back(digits[(word >> shift) & 0xF]);
        }
    }
    return hex;
}

} // namespace support
