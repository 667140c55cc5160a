/*
 * Walks the chunks of a wave file held in memory and picks out format, length and markers,
 * stepping over unknown chunks. Numbers are copied in the host's byte order, so a little-endian
 * machine is assumed; a read past the end gives zero.
 */
#include "tmo/test/WaveHeader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace tmo::test {

namespace {

template <class T>
T readLittle(const std::vector<uint8_t>& bytes, std::size_t offset)
{
    T value{};
    if (offset + sizeof value <= bytes.size()) {
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    }
    return value;
}

} // namespace

WaveHeader readWaveHeader(const std::vector<uint8_t>& bytes)
{
    WaveHeader header;
    if (bytes.size() < 12) {
        return header;
    }
    header.magic.assign(reinterpret_cast<const char*>(bytes.data()), 4);
    int32_t blockAlign = 0;
    for (std::size_t offset = 12; offset + 8 <= bytes.size();) {
        const std::string id(reinterpret_cast<const char*>(bytes.data() + offset), 4);
        const uint32_t size = readLittle<uint32_t>(bytes, offset + 4);
        if (id == "fmt ") {
            header.channels = readLittle<uint16_t>(bytes, offset + 10);
            header.sampleRate = int32_t(readLittle<uint32_t>(bytes, offset + 12));
            blockAlign = readLittle<uint16_t>(bytes, offset + 20);
            header.bitsPerSample = readLittle<uint16_t>(bytes, offset + 22);
        } else if (id == "data" && blockAlign > 0) {
            // Needs the format chunk first, else frames stays -1; 192000 bytes at 4 per frame give
            // 48000.
            header.frames = int64_t(size) / blockAlign;
        } else if (id == "QNBM" && size >= 8) {
            const int32_t count = readLittle<int32_t>(bytes, offset + 12);
            // Stops at the chunk's end whatever the count says: size 40 has room for two markers,
            // as a third would end at 64, past 48.
            for (int32_t i = 0; i < count && 16 + 16 * std::size_t(i + 1) <= size + 8; ++i) {
                const std::size_t at = offset + 16 + 16 * std::size_t(i);
                header.warpMarkers.push_back({readLittle<double>(bytes, at), readLittle<double>(bytes, at + 8)});
            }
        }
        // Chunks are padded to even length: size 5 advances by 14.
        offset += 8 + std::size_t(size) + (size & 1);
    }
    return header;
}

std::vector<uint8_t> readFileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace tmo::test
