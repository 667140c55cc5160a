#pragma once
// QuontaVampHost — one analysis per process: reads a configuration file of key=value lines, decodes the input
// file from a byte offset with the system's decoders, runs the configured Vamp plug-in over it in consecutive
// blocks and writes the features of one plug-in output as text lines (see writeFeatureList).
//
// Progress goes to standard output, one line per step; every handled failure prints one line there and ends
// the run with 1. Single-threaded.

#include "base/core/OutputStream.h"
#include "base/core/String.h"

#include <vamp-hostsdk/Plugin.h>
#include <vamp-hostsdk/RealTime.h>

#include <cstddef>
#include <cstdint>
#include <map>

namespace dsp {
class AudioDecoderMethod;
}

namespace vamphost {

using Settings = std::map<base::core::String, base::core::String>;

// The program: start-up, then runCommandLine. Returns the exit code.
int vampHostMain(int argc, char** argv);

// The program after its start-up: the argument check (the banner for a count other than five), the input file
// offset, then one analysis; flushes standard output. Returns the exit code.
int runCommandLine(int argc, char** argv);

// One analysis; returns 0 after a complete run, 1 after a failure it printed.
int runVampAnalysis(const base::core::String& configPath, const base::core::String& inputPath,
                    std::uint64_t inputOffset, const base::core::String& decoderMethodName,
                    const base::core::String& outputPath);

// Adds the key=value lines of a configuration text to `settings`: lines end at a line feed, a carriage
// return before it is dropped, lines that are empty or hold no "=" are skipped, the key is everything before
// the first "=" and the value everything after it (nothing trimmed); a later key replaces an earlier one.
// Throws base::core::TextDecodingException for text that is not UTF-8.
void parseConfiguration(const char* text, std::size_t size, Settings& settings);

// The value of `key`, or base::core::IOException "Mandatory setting '<key>' missing.".
const base::core::String& requireSetting(const Settings& settings, const char* key);

// The registered decoder method of exactly that name; none gives null, or with `throwIfMissing`
// base::core::IOException "No audio decoder method with name <name>".
const dsp::AudioDecoderMethod* findAudioDecoderMethod(const base::core::String& name, bool throwIfMissing);

// Digits of `radix` with white space around them; a sign, any other character, no digits or a value beyond
// 64 bits throws base::core::NumberFormatException "Invalid number: <text>".
std::uint64_t parseUInt64(const base::core::String& text, int radix);

// The C library's reading of the text as a number, narrowed to float; 0 for text that is not a number.
float parseFloat(const base::core::String& text);

// The time of frame `frame` at `sampleRate` frames per second (truncated to whole nanoseconds); negative
// frames give negative times.
Vamp::RealTime framesToRealTime(std::int64_t frame, std::uint32_t sampleRate);

// The nearest frame to `time` at `sampleRate`.
std::int64_t realTimeToFrame(const Vamp::RealTime& time, std::uint32_t sampleRate);

// Writes one line per feature of `features[outputIndex]` (nothing when that output has no list): the time
// stamp (or the time of `defaultFrame` when the feature has none), "," and the duration when it has one, ":"
// and every value, then " " and the label.
void writeFeatureList(base::core::OutputStream& out, std::int64_t defaultFrame, std::uint32_t sampleRate,
                      int outputIndex, Vamp::Plugin::FeatureSet& features);

// The time as the feature file writes it: a sign ("-" or a space), seconds, ".", nine digits of nanoseconds.
std::string formatTime(const Vamp::RealTime& time);
// "%g" of the value, with ".0" appended when that holds no ".".
std::string formatValue(float value);

} // namespace vamphost
