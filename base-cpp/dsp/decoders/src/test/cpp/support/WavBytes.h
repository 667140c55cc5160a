/*
 * Everything is appended to growing byte vectors, little-endian. The put helpers build chunks, and
 * wavBytes turns a WavSpec and a payload into a body, whose final length then goes into the file
 * header put in front of it. Spec fields are written as given, without checks for consistency, so
 * a test can make one field contradict another. writeFile puts the result on disk.
 */
#pragma once

// Builds WAV files byte by byte for the decoder tests: any header id, format
// chunk values (also ones no writer would produce), extra chunks around the
// data, and ds64.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace dsp::test {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline void putId(Bytes& b, const char* id)
{
    for (int i = 0; i < 4; ++i) {
        b.push_back(uint8_t(id[i]));
    }
}

// declaredSize goes into the header unchecked, while the pad byte depends on the real body length
// and is not counted: a 3-byte body occupies 8 + 3 + 1 = 12 bytes.
inline void putChunk(Bytes& b, const char* id, const Bytes& body, uint32_t declaredSize)
{
    putId(b, id);
    put32(b, declaredSize);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 == 1) {
        b.push_back(0);
    }
}
inline void putChunk(Bytes& b, const char* id, const Bytes& body) { putChunk(b, id, body, uint32_t(body.size())); }

struct WavSpec {
    const char* headerId = "RIFF";
    const char* formType = "WAVE";
    uint16_t tag = 1;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    // 0 means channels × bits / 8.
    uint16_t blockAlign = 0;
    // Makes a blockAlign of 0 go into the file literally instead of being derived.
    bool forceBlockAlign = false;
    // Extensible: valid bits, and the first group of the sub-format (1 PCM, 3 float).
    bool extensible = false;
    // 0 writes `bits` in its place.
    uint16_t validBits = 0;
    uint32_t subFormat = 1;
    bool knownSubFormat = true;
    bool ds64 = false;
    uint64_t ds64Samples = 0;
    // Declared data size (the payload's size when unset).
    bool dataSizeSet = false;
    uint32_t dataSize = 0;
    // The three extras are copied in raw, so each must already hold whole chunks, as putChunk
    // makes them.
    Bytes before;  // chunks written before "fmt "
    Bytes between; // chunks between "fmt " and "data"
    Bytes after;   // chunks after "data"
    bool withFormat = true;
};

// The division truncates: 2 channels of 16 bits give 4, 1 channel of 12 bits gives 1.
inline uint16_t blockAlignOf(const WavSpec& s)
{
    return s.forceBlockAlign || s.blockAlign != 0 ? s.blockAlign : uint16_t(s.channels * s.bits / 8);
}

inline Bytes wavBytes(const WavSpec& s, const Bytes& payload)
{
    Bytes body;
    putId(body, s.formType);
    body.insert(body.end(), s.before.begin(), s.before.end());
    if (s.ds64) {
        Bytes ds;
        put32(ds, 0xFFFFFFFF);
        put32(ds, 0);
        put32(ds, uint32_t(payload.size()));
        put32(ds, uint32_t(uint64_t(payload.size()) >> 32));
        put32(ds, uint32_t(s.ds64Samples));
        put32(ds, uint32_t(s.ds64Samples >> 32));
        put32(ds, 0); // table length
        putChunk(body, "ds64", ds);
    }
    if (s.withFormat) {
        Bytes fmt;
        put16(fmt, s.extensible ? 0xFFFE : s.tag);
        put16(fmt, s.channels);
        put32(fmt, s.rate);
        put32(fmt, s.rate * blockAlignOf(s));
        put16(fmt, blockAlignOf(s));
        put16(fmt, s.bits);
        if (s.extensible) {
            // Extension size: 2 bytes valid bits, 4 channel mask, 16 sub-format.
            put16(fmt, 22);
            put16(fmt, s.validBits ? s.validBits : s.bits);
            put32(fmt, 0);
            put32(fmt, s.subFormat);
            put16(fmt, 0);
            put16(fmt, 0x0010);
            const uint8_t tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, uint8_t(s.knownSubFormat ? 0x71 : 0x72)};
            fmt.insert(fmt.end(), tail, tail + 8);
        }
        putChunk(body, "fmt ", fmt);
    }
    body.insert(body.end(), s.between.begin(), s.between.end());
    // ds64 alone leaves this size field at the payload's size; a test wanting another value there
    // sets dataSizeSet.
    putChunk(body, "data", payload, s.dataSizeSet ? s.dataSize : uint32_t(payload.size()));
    body.insert(body.end(), s.after.begin(), s.after.end());
    Bytes file;
    putId(file, s.headerId);
    // The body starts with the form type, so this is the file length minus 8: a default spec with
    // 4 payload bytes gives 4 + 24 + 12 = 40.
    put32(file, s.ds64 ? 0xFFFFFFFF : uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace dsp::test
