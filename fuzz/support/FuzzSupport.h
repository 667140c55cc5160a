#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// Shared helpers of the fuzz targets under fuzz/ (see fuzz/README.md).
namespace quonta::fuzz {

// Thrown, in the fuzz build only, in place of a fatal stop that the target
// declared deliberate with allowDeliberateStops. The target catches it and
// drops the input; nothing of the input's state may be used afterwards.
struct DeliberateStop {};

// Call once (for example from LLVMFuzzerInitialize). Declares the fatal stops
// that the code under test makes on purpose for some inputs, by a piece of
// their message ("Illegal state: Object with id ", " is not settable"). In the
// fuzz build such a stop throws DeliberateStop and every other stop aborts,
// which libFuzzer reports with the input. In the replay build every stop ends
// the process as in production, so committed seeds and regression inputs must
// not reach one.
void allowDeliberateStops(std::initializer_list<const char*> messageFragments);

// Call once. Failed assertions whose message holds one of the fragments are
// reports the code makes on purpose for bad input ("Unsupported operation: "):
// they go on as under a product's handler, reported once per site. Any other
// failed assertion aborts (in every build): unchecked, it would stop the
// process.
void allowAssertionReports(std::initializer_list<const char*> messageFragments);

// Seed writers: writes bytes to folder/name, creating the folder. Throws
// std::runtime_error when the file cannot be written.
void writeSeed(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& bytes);
void writeSeed(const std::string& folder, const std::string& name, const std::string& text);

// For readers that take a path: writes the input to path (replacing it).
// False when the file cannot be written; the target then drops the input.
bool writeInputFile(const std::string& path, const std::uint8_t* data, std::size_t size);

// The input read as values in turn; past its end every value is 0.
struct ByteReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    template <class T>
    T take()
    {
        T value{};
        if (at + sizeof(T) <= size) {
            std::memcpy(&value, data + at, sizeof(T));
            at += sizeof(T);
        } else {
            at = size;
        }
        return value;
    }
    bool done() const { return at >= size; }
};

// A float WAV file of `frames` frames whose interleaved sample i is
// sin(i x step). Returns false when it cannot be written.
bool writeFloatWave(const std::string& path, std::uint32_t rate, std::uint16_t channels, std::uint32_t frames,
                    double step);

} // namespace quonta::fuzz
