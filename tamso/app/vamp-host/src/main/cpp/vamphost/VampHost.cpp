/*
 * Runs one Vamp plug-in over one audio file and writes the features of a chosen output as text
 * lines. vampHostMain() prepares the process, runCommandLine() checks the arguments, and
 * runVampAnalysis() turns exceptions into a printed line and result 1. Run::analyse() does the
 * work in a fixed order: settings, decoder, plug-in, parameters, output, then the audio block by
 * block. The feature file is created after the plug-in has accepted its set-up, so a run refused
 * earlier does not touch it. Positions count frames at the plug-in's rate; they are multiplied by
 * the divisor where the file is read.
 */
#include "vamphost/VampHost.h"

#include "dsp/AudioDecoderMethod.h"
#include "engine/dsp/SampleData.h"

#include "base/core/Assertions.h"
#include "base/core/CrashDump.h"
#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/FileOutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/TextEncoding.h"

#include <vamp-hostsdk/PluginHostAdapter.h>
#include <vamp-hostsdk/PluginInputDomainAdapter.h>
#include <vamp-hostsdk/PluginLoader.h>
#include <vamp-hostsdk/PluginWrapper.h>

#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace vamphost {

using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using base::core::System;

namespace {

// Input above this rate reaches the plug-in at a whole fraction of it.
constexpr std::uint32_t kHighestPluginRate = 40000;
// ADAPT_ALL_SAFE leaves out the SDK's buffering adapter, so the configured block and step sizes
// reach the plug-in as they are, and it may refuse them in initialise().
constexpr int kAdaptInputDomainAndChannelCount = Vamp::HostExt::PluginLoader::ADAPT_ALL_SAFE;
constexpr int kFeatureBufferBytes = 4096;

void printLine(const char* text) { System::out()->println(text); }
void printLine(const StringBuilder& text) { System::out()->println(text); }
void printLine(const String& text) { System::out()->println(text); }

void printBanner() {
    for (const char* line : {"Quonta VAMP plug-in host", "------------------------", "", "  ****  ", " ****** ",
                             " **  ** ", "", "usage:",
                             "QuontaVampHost <config-file> <input-file> <input-file-offset> "
                             "<audio-decoder-method-name> <output-file>"})
        printLine(line);
}

// Reads the whole configuration file; false when it cannot be opened.
bool readConfigurationFile(const String& path, Settings& settings) {
    SmartPtr<base::core::FileInputStream> stream = new base::core::FileInputStream(path);
    try {
        // Only a failure to open gives false. An error while reading passes on to the caller as an
        // exception.
        stream->open();
    } catch (const IOException&) {
        return false;
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        const std::size_t got = stream->read(chunk, sizeof chunk);
        if (got == 0)
            break;
        // The bytes are gathered before any decoding, because a UTF-8 character may be split
        // between two chunks.
        text.append(chunk, got);
    }
    stream->close();
    try {
        parseConfiguration(text.data(), text.size(), settings);
    } catch (const base::core::TextDecodingException& exception) {
        throw IOException((StringBuilder() << "Error parsing configuration file " << path << ": not UTF-8 text ("
                                           << exception.getMessage() << ")")
                              .toString());
    }
    return true;
}

// A frame count from the configuration: at least 1, or the run fails with "<what>: <text>"; text that is not
// a number fails with a line naming the setting.
std::int32_t requirePositive(const Settings& settings, const char* key, const char* what) {
    // Text and range fail differently: "abc" ends in the line naming the setting, while "0" or
    // "-5" parses and fails the check below with the caller's wording.
    const String& text = requireSetting(settings, key);
    std::int32_t value = 0;
    try {
        value = text.parseInt(10);
    } catch (const base::core::NumberFormatException&) {
        throw IOException((StringBuilder() << "Invalid number for setting '" << key << "': " << text).toString());
    }
    if (value < 1) {
        StringBuilder message;
        message << what << ": " << text;
        throw IOException(message.toString());
    }
    return value;
}

String numberText(const char* format, long long value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return String(text);
}

// The time stamp adjustment of the input-domain adapter around the plug-in, or zero.
Vamp::RealTime timestampAdjustment(Vamp::Plugin* plugin) {
    // The loader may put a channel adapter around the input-domain adapter, so getWrapper()
    // searches the whole chain, where a direct cast would see only the outermost wrapper. A
    // plug-in that takes time-domain input has no such adapter and needs no adjustment.
    if (auto* wrapper = dynamic_cast<Vamp::HostExt::PluginWrapper*>(plugin)) {
        if (auto* adapter = wrapper->getWrapper<Vamp::HostExt::PluginInputDomainAdapter>())
            return adapter->getTimestampAdjustment();
    }
    return Vamp::RealTime::zeroTime;
}

// Feeds one block: reads `frames` x `divisor` file frames from the reader's position, at most the read
// target's length at a time, and hands every `divisor`-th one to the plug-in's channels: each file channel to
// its own or, when the plug-in takes fewer channels than the file has, their mean to its one channel. A read
// that returns nothing throws the end-of-stream exception.
void readBlock(dsp::AudioFrameReader& reader, engine::SampleData& target, std::uint32_t divisor,
               std::uint64_t frames, std::vector<std::vector<float>>& buffers) {
    const std::uint32_t fileChannels = target.channels;
    std::vector<float*> piece(fileChannels);
    for (std::uint32_t c = 0; c < fileChannels; ++c)
        piece[c] = target.channel(0, c);
    // Reads are counted in 32 bits, so the room is capped before it is narrowed; otherwise a
    // longer target could lose its high bits.
    const std::uint32_t room = std::uint32_t(std::min<std::uint64_t>(target.frames, 0x7FFFFFFF));
    // The caller opens the plug-in with either the file's channel count or one channel, so a
    // difference here means mixing down to one.
    const bool mix = buffers.size() != fileChannels;
    const float scale = 1.0f / float(fileChannels);
    const std::uint64_t total = frames * divisor;
    for (std::uint64_t done = 0; done < total;) {
        const std::uint32_t most = std::uint32_t(std::min<std::uint64_t>(total - done, room));
        // The reader may return fewer frames than asked for, and the loop goes on from wherever it
        // stopped.
        const std::uint32_t got = reader.readSomePlanarFloatFrames(piece.data(), 0, most);
        if (got == 0)
            throw base::core::EOSException();
        // The piece's first frame that falls on a multiple of the divisor, and where it goes in the block.
        const std::uint64_t first = (divisor - done % divisor) % divisor;
        // Example with divisor 2 after a read of 5 frames: done is 5, first is (2 - 1) % 2 = 1, so
        // the piece's second frame, number 6 of the block, is the next one kept, and it goes to
        // index (5 + 1) / 2 = 3. If first lies beyond a very short piece, the loops below copy
        // nothing.
        const std::uint64_t to = (done + first) / divisor;
        if (!mix) {
            for (std::uint32_t c = 0; c < fileChannels; ++c) {
                float* destination = buffers[c].data() + to;
                for (std::uint64_t i = first; i < got; i += divisor)
                    *destination++ = piece[c][i];
            }
        } else {
            float* destination = buffers[0].data() + to;
            for (std::uint64_t i = first; i < got; i += divisor) {
                // Scaling the sum by 1 / channels keeps the mix within the range of the input: two
                // channels at 1.0 give 1.0, not 2.0.
                float sum = 0.0f;
                for (std::uint32_t c = 0; c < fileChannels; ++c)
                    sum += piece[c][i];
                *destination++ = sum * scale;
            }
        }
        // done counts file frames, including those that were skipped, so the pattern of kept
        // frames carries on across pieces.
        done += got;
    }
}

// Holds what one analysis keeps open. The destructor runs on each way out of analyse(), early
// returns and exceptions alike, so the failure paths there need no clean-up of their own.
struct Run {
    SmartPtr<dsp::AudioFrameReader> reader;
    std::unique_ptr<Vamp::Plugin> plugin;
    SmartPtr<base::core::OutputStream> features;

    ~Run() {
        // The plug-in goes before its library's loader state; the reader closes with the run.
        plugin.reset();
        // The reader is null when opening it failed, and also after a complete run, which has
        // closed it already.
        if (reader)
            reader->close();
    }

    int analyse(const String& configPath, const String& inputPath, std::uint64_t inputOffset,
                const String& decoderMethodName, const String& outputPath);
};

// Returns 1 after printing a line for the refusals it words itself, and throws for a missing
// setting, a bad number or unreadable input. Call it on a new Run: it fills the members and does
// not expect old ones.
int Run::analyse(const String& configPath, const String& inputPath, std::uint64_t inputOffset,
                 const String& decoderMethodName, const String& outputPath) {
    printLine("Reading configuration file...");
    Settings settings;
    if (!readConfigurationFile(configPath, settings)) {
        printLine("Error parsing configuration file.");
        return 1;
    }
    printLine("Done.");
    printLine("");

    const String library = requireSetting(settings, "library");
    const String pluginId = requireSetting(settings, "plugin");
    printLine(StringBuilder() << "Library: " << library);
    printLine(StringBuilder() << "Plug-in: " << pluginId);
    // A block size below 1 would never advance through the file, a step size below 1 would reach the plug-in
    // as a huge unsigned number.
    const std::int32_t blockSize = requirePositive(settings, "block_size", "Invalid block size");
    const std::int32_t stepSize = requirePositive(settings, "step_size", "Invalid step size");
    printLine(StringBuilder() << "Block size: " << numberText("%d", blockSize));
    printLine(StringBuilder() << "Step size: " << numberText("%d", stepSize));

    // With true an unknown name throws, so the pointer is not null below.
    const dsp::AudioDecoderMethod* method = findAudioDecoderMethod(decoderMethodName, true);
    try {
        reader = method->openFile(inputPath, inputOffset);
    } catch (const IOException& exception) {
        // The decoder's own message does not say which file it could not read.
        throw IOException((StringBuilder() << "Cannot read input file " << inputPath << " at offset "
                                           << numberText("%llu", (long long)inputOffset) << " with the "
                                           << decoderMethodName << " decoder: " << exception.getMessage())
                              .toString());
    }

    // No audio runs at 0 Hz or at 2^31 Hz and beyond: such a rate is a corrupt header. Taken as it is, it
    // would print as a negative number.
    const std::uint32_t fileRate = reader->sampleRate;
    if (fileRate < 1 || fileRate > std::uint32_t(INT32_MAX))
        throw IOException((StringBuilder() << "Unsupported sample rate " << numberText("%lld", (long long)fileRate)
                                           << " Hz in " << inputPath)
                              .toString());

    Vamp::HostExt::PluginLoader* loader = Vamp::HostExt::PluginLoader::getInstance();
    const Vamp::HostExt::PluginLoader::PluginKey key =
        loader->composePluginKey(library.toStdString(), pluginId.toStdString());
    const std::uint32_t fileChannels = reader->channelCount;
    printLine(StringBuilder() << "Sample-rate: " << numberText("%d", std::int32_t(fileRate)));
    printLine(StringBuilder() << "Channels (file): " << numberText("%d", std::int32_t(fileChannels)));

    // The whole-number division keeps rates below 80000 as they are and brings higher ones down to
    // at least 40000: 44100 stays 44100 with divisor 1, 96000 becomes 48000 with 2, and 192000
    // becomes 48000 with 4. Below 40000 the quotient is 0, which max() raises to 1 so that nothing
    // is divided by zero.
    const std::uint32_t divisor = std::max<std::uint32_t>(fileRate / kHighestPluginRate, 1);
    const std::uint32_t rate = fileRate / divisor;

    // The plug-in is told the reduced rate, because that is the spacing of the samples it
    // receives. The loader hands over ownership and returns null when the library or the plug-in
    // in it cannot be loaded.
    plugin.reset(loader->loadPlugin(key, float(rate), kAdaptInputDomainAndChannelCount));
    if (!plugin) {
        printLine(StringBuilder() << "Failed to load plug-in " << library << ":" << pluginId);
        return 1;
    }

    const std::size_t minimum = plugin->getMinChannelCount(), maximum = plugin->getMaxChannelCount();
    // The file's own channel count is used when the plug-in takes it; above the maximum the file
    // is mixed to one channel. A stereo file gives 2 for a range of 1 to 2, and 1 for a plug-in
    // limited to one. A mono file for a plug-in that needs two stays at 1 and is refused below,
    // and so is a six-channel file for a plug-in of exactly two.
    std::size_t channels = 1;
    if (fileChannels >= minimum)
        channels = fileChannels > maximum ? 1 : fileChannels;
    if (channels < minimum || channels > maximum) {
        printLine(StringBuilder() << "Failed to negotiate a channel-count between input data ("
                                  << numberText("%d", std::int32_t(fileChannels)) << " channels) and plug-in (min:"
                                  << numberText("%d", (long long)(int)minimum) << ", max:"
                                  << numberText("%d", (long long)(int)maximum) << ")");
        return 1;
    }
    printLine(StringBuilder() << "Channels (plugin): " << numberText("%d", (long long)(int)channels));
    printLine("");
    printLine("Parameters:");

    // The loop follows the plug-in's own parameters, so a setting that names none of them is
    // passed over without a message.
    for (const Vamp::Plugin::ParameterDescriptor& parameter : plugin->getParameterDescriptors()) {
        const String identifier(parameter.identifier);
        const auto found = settings.find(identifier);
        if (found == settings.end()) {
            printLine(StringBuilder() << identifier << " not set, using default.");
            continue;
        }
        const float value = parseFloat(found->second);
        plugin->setParameter(parameter.identifier, value);
        // Prints the number as it was parsed, not the text of the setting, so the log shows what
        // the plug-in was given.
        printLine(StringBuilder() << identifier << " : " << formatValue(value));
    }

    const String& outputSetting = requireSetting(settings, "output");
    // The position in this list is also the key under which the plug-in files its features, and
    // writeFeatureList() looks them up by it.
    const Vamp::Plugin::OutputList outputs = plugin->getOutputDescriptors();
    int outputIndex = -1;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const String identifier(outputs[i].identifier);
        // Upper and lower case count as equal here, and the first match wins.
        if (identifier.length() == outputSetting.length() &&
            outputSetting.compareToIgnoreCase(outputs[i].identifier.c_str()) == 0) {
            outputIndex = int(i);
            break;
        }
    }
    if (outputIndex < 0) {
        printLine(StringBuilder() << "Output '" << outputSetting << "' not found.");
        return 1;
    }
    printLine(StringBuilder() << "Output: " << String(outputs[std::size_t(outputIndex)].name) << " ("
                              << outputSetting << ")");

    // Vamp takes the step before the block. Both have the same type, so swapping them would still
    // compile. Parameters are set before this call, as the Vamp life cycle asks.
    if (!plugin->initialise(channels, std::size_t(stepSize), std::size_t(blockSize))) {
        // A plug-in gives no reason: what it was asked for, and what it would rather have, stand in for one.
        StringBuilder line;
        line << "Failed to initialize plug-in. It refused " << numberText("%lld", (long long)channels)
             << (channels == 1 ? " channel" : " channels") << ", block size " << numberText("%lld", blockSize)
             << " and step size " << numberText("%lld", stepSize);
        // A preferred size of 0 means no preference, so it is left out of the message. The joining
        // words depend on whether a block size came before.
        const std::size_t preferredBlock = plugin->getPreferredBlockSize();
        const std::size_t preferredStep = plugin->getPreferredStepSize();
        if (preferredBlock > 0)
            line << "; it prefers block size " << numberText("%lld", (long long)preferredBlock);
        if (preferredStep > 0)
            line << (preferredBlock > 0 ? " and " : "; it prefers ") << "step size "
                 << numberText("%lld", (long long)preferredStep);
        line << ".";
        printLine(line);
        return 1;
    }
    features = base::core::FileOutputStream::create(outputPath, &base::core::TextEncoding::UTF8,
                                                    kFeatureBufferBytes);
    printLine("");
    printLine("Processing...");
    // Asked after initialise(), because the adapter derives the shift from the block size and
    // learns that size there.
    const Vamp::RealTime adjustment = timestampAdjustment(plugin.get());

    const std::size_t bufferFrames = std::size_t(blockSize) + 2;
    std::vector<std::vector<float>> buffers(channels, std::vector<float>(bufferFrames, 0.0f));
    std::vector<float*> bufferPointers(channels);
    // These pointers stay valid for the whole run because the buffers are never resized after
    // this.
    for (std::size_t c = 0; c < channels; ++c)
        bufferPointers[c] = buffers[c].data();
    // The read target holds a piece of a block at a time, never more frames than a block or than the file's
    // header declares, so that memory follows the data and not the rate: sized by the divisor, a file of a few
    // frames claiming 2^31 - 1 Hz would take gigabytes.
    const std::uint64_t pieceFrames = std::clamp<std::uint64_t>(reader->getFrameCount(), 1, bufferFrames);
    SmartPtr<engine::SampleData> target = new engine::SampleData(0, pieceFrames, fileChannels, 1);

    // The length in plug-in frames, rounded down so that no block reaches past the declared end:
    // 1001 file frames at divisor 2 give 500, and the last file frame is left out.
    const std::uint64_t length = reader->getFrameCount() / divisor;
    for (std::uint64_t position = 0; position < length;) {
        const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t(blockSize), length - position);
        reader->seek(position * divisor);
        readBlock(*reader, *target, divisor, count, buffers);
        // Clears whatever readBlock() did not fill. In a run of 150000 frames with blocks of 65536
        // the third block has 18928 frames; without this the rest would still hold audio from the
        // second.
        for (std::vector<float>& buffer : buffers)
            std::fill(buffer.begin() + std::ptrdiff_t(count), buffer.end(), 0.0f);

        const Vamp::RealTime timestamp = framesToRealTime(std::int64_t(position), rate);
        Vamp::Plugin::FeatureSet found = plugin->process(bufferPointers.data(), timestamp);
        // The plug-in gets the plain block time. The adjusted time serves as the default for
        // features that carry no time stamp of their own.
        writeFeatureList(*features, realTimeToFrame(timestamp + adjustment, rate), rate, outputIndex, found);
        position += count;
    }

    printLine("Done.");
    const Vamp::RealTime end = framesToRealTime(std::int64_t(length), rate);
    // Must follow the last process() call: a plug-in may hold features back until it knows that no
    // more input comes. Those without a time stamp are dated to the end of the audio.
    Vamp::Plugin::FeatureSet remaining = plugin->getRemainingFeatures();
    writeFeatureList(*features, realTimeToFrame(end + adjustment, rate), rate, outputIndex, remaining);
    reader->close();
    // Set to null so that ~Run() does not close the reader a second time.
    reader = nullptr;
    // Closed before the result is returned, so an exception from close() turns the run into a
    // failure instead of a reported success.
    features->close();
    features = nullptr;
    return 0;
}

} // namespace

// Reads lines of the form key=value and splits at the first equals sign, so "a=b=c" sets a to
// "b=c". Nothing is trimmed and there is no comment syntax: blanks around the sign belong to the
// key or the value. Lines without an equals sign are skipped, and a repeated key keeps its last
// value. Existing entries in settings stay unless the text names them.
void parseConfiguration(const char* text, std::size_t size, Settings& settings) {
    std::size_t start = 0;
    while (start < size) {
        const char* lineFeed = static_cast<const char*>(std::memchr(text + start, '\n', size - start));
        const std::size_t end = lineFeed != nullptr ? std::size_t(lineFeed - text) : size;
        // One carriage return before the line end is dropped, so files with CR LF line ends give
        // the same values as those with LF.
        std::size_t lineEnd = end;
        if (lineEnd > start && text[lineEnd - 1] == '\r')
            --lineEnd;
        const char* line = text + start;
        const std::size_t length = lineEnd - start;
        // The search is bounded by the line's length, so a line without the sign cannot pick up
        // one from a later line.
        const char* equals = static_cast<const char*>(std::memchr(line, '=', length));
        if (length > 0 && equals != nullptr) {
            const std::size_t keyBytes = std::size_t(equals - line);
            String key(line, int(keyBytes));
            String value(equals + 1, int(length - keyBytes - 1));
            settings[key] = value;
        }
        // Without a final line feed, end equals size, so start becomes size + 1 and the loop
        // stops.
        start = end + 1;
    }
}

// Returns a reference into settings, which stays valid as long as the entry does. A key with an
// empty value counts as present.
const String& requireSetting(const Settings& settings, const char* key) {
    const auto found = settings.find(String(key));
    if (found == settings.end())
        throw IOException(String((std::string("Mandatory setting '") + key + "' missing.").c_str()));
    return found->second;
}

// Returns null for an unknown name when throwIfMissing is false, so such a caller has to check the
// result.
const dsp::AudioDecoderMethod* findAudioDecoderMethod(const String& name, bool throwIfMissing) {
    for (const dsp::AudioDecoderMethod* method : dsp::AudioDecoderMethod::getRegisteredMethods()) {
        if (method->name.equals(name))
            return method;
    }
    if (throwIfMissing)
        throw IOException((StringBuilder() << "No audio decoder method with name " << name).toString());
    return nullptr;
}

// Reads an unsigned number and throws NumberFormatException for anything else. Blanks are allowed
// before and after it but not within it. There is no plus sign, and a single minus is refused even
// for "-0", since a file offset has no sign.
std::uint64_t parseUInt64(const String& text, int radix) {
    auto digit = [radix](char32_t c) -> int {
        int value = -1;
        if (c >= U'0' && c <= U'9')
            value = int(c - U'0');
        else if (c >= U'a' && c <= U'z')
            value = int(c - U'a') + 10;
        else if (c >= U'A' && c <= U'Z')
            value = int(c - U'A') + 10;
        // A letter or digit too large for the radix counts as no digit: with radix 10, 'a' has the
        // value 10 and gives -1.
        return value < radix ? value : -1;
    };
    auto blank = [](char32_t c) { return c == U'\t' || c == U'\n' || c == U'\r' || c == U' '; };
    const int length = text.length();
    int i = 0;
    bool negative = false;
    for (; i < length; ++i) {
        const char32_t c = text[i];
        if (blank(c))
            continue;
        if (c == U'-') {
            negative = !negative;
            continue;
        }
        break;
    }
    // The length is tested first, so text that is empty or all blanks is refused before text[i] is
    // read past its end.
    if (i == length || digit(text[i]) < 0 || negative)
        throw base::core::NumberFormatException(text);
    int end = length;
    while (end > i && blank(text[end - 1]))
        --end;
    std::uint64_t value = 0;
    for (int j = i; j < end; ++j) {
        // The limit at radix 10 is 18446744073709551615. With value at 1844674407370955161, the
        // digit 5 passes, since (limit - 5) / 10 is that same number; the digit 6 gives one less
        // and throws. Testing before the multiplication matters, because a wrapped product could
        // look valid afterwards.
        const int d = digit(text[j]);
        // A value beyond 64 bits would wrap round to a wrong offset.
        if (d < 0 || value > (UINT64_MAX - std::uint64_t(d)) / std::uint64_t(radix))
            throw base::core::NumberFormatException(text);
        value = value * std::uint64_t(radix) + std::uint64_t(d);
    }
    return value;
}

// atof() reads as far as the text looks like a number and reports no error: "12.5 %" gives 12.5,
// and text that starts with no number gives 0.
float parseFloat(const String& text) { return float(std::atof(text.toStdString().c_str())); }

int runVampAnalysis(const String& configPath, const String& inputPath, std::uint64_t inputOffset,
                    const String& decoderMethodName, const String& outputPath) {
    try {
        // Declared inside the try block, so the plug-in and reader are already released when a
        // handler prints its line.
        Run run;
        return run.analyse(configPath, inputPath, inputOffset, decoderMethodName, outputPath);
    } catch (const base::core::Exception& exception) {
        printLine(exception.getMessage());
    } catch (const std::bad_alloc&) {
        printLine("bad allocation");
    } catch (const std::exception& exception) {
        printLine(exception.what());
    }
    return 1;
}

namespace {

// Without VAMP_PATH: the installation's own plug-in folder first, then the SDK's usual folders, then the
// distribution's folder where the SDK's list lacks it.
void setDefaultPluginPath() {
    // A path the user has set is kept as it is and nothing is added to it, even if it is empty.
    if (std::getenv("VAMP_PATH") != nullptr)
        return;
    std::vector<std::string> folders;
    char buffer[4096];
    // readlink() does not end the text with a zero byte, so the string below is built from the
    // returned length.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) {
        std::string folder(buffer, std::size_t(length));
        // Keeps the trailing slash: "/opt/q/bin/host" becomes "/opt/q/bin/", and the plug-in
        // folder is then "/opt/q/bin/../lib/vamp".
        folder.erase(folder.rfind('/') + 1);
        // The installation keeps its plug-ins in lib/vamp beside bin, as a prefix does.
        folders.push_back(folder + "../lib/vamp");
    }
    // The SDK drops its own defaults once VAMP_PATH is set, so they are copied into the new path.
    // They have to be asked for before setenv() below, while the variable is still unset.
    for (const std::string& standard : Vamp::PluginHostAdapter::getPluginPath())
        folders.push_back(standard);
#ifdef QUONTA_VAMP_DISTRIBUTION_FOLDER
    // Debian installs its packaged plug-ins in its multiarch library folder, which the SDK does not search.
    if (std::find(folders.begin(), folders.end(), QUONTA_VAMP_DISTRIBUTION_FOLDER) == folders.end())
        folders.push_back(QUONTA_VAMP_DISTRIBUTION_FOLDER);
#endif
    // Joined with colons, the separator of Linux search paths. The order of the folders is the
    // order of the search.
    std::string path;
    for (const std::string& folder : folders)
        path += (path.empty() ? "" : ":") + folder;
    ::setenv("VAMP_PATH", path.c_str(), 1);
}

} // namespace

int vampHostMain(int argc, char** argv) {
    base::core::setProcessLabel(String("QUONTA_VAMP_HOST"));
    // Must come before the first use of the plug-in loader, which takes its folders from
    // VAMP_PATH.
    setDefaultPluginPath();
    // Seeded from the clock, so a plug-in that draws on rand() can give different results from one
    // run to the next.
    std::srand(unsigned(std::time(nullptr)));
    base::core::installCrashDumpFilter();
    // Flush-to-zero, denormals-are-zero, every exception masked, round to nearest.
    _mm_setcsr(0x9FC0);
    return runCommandLine(argc, argv);
}

// Does no process-wide set-up, so a caller other than vampHostMain() has to see to VAMP_PATH and
// the floating-point mode itself.
int runCommandLine(int argc, char** argv) {
    int result = 1;
    // The program name and five arguments make 6. Any other count prints the usage and returns 1.
    if (argc != 6) {
        printBanner();
    } else {
        try {
            // The offset is parsed before anything is opened, so a mistyped number ends the run at
            // once.
            const std::uint64_t offset = parseUInt64(String(argv[3]), 10);
            result = runVampAnalysis(String(argv[1]), String(argv[2]), offset, String(argv[4]), String(argv[5]));
        } catch (const base::core::NumberFormatException& exception) {
            // This handler stands for the offset alone, because number errors in the settings are
            // dealt with inside runVampAnalysis().
            printLine(StringBuilder() << "Invalid number for the input file offset: " << exception.getText());
        } catch (const base::core::Exception& exception) {
            printLine(exception.getMessage());
        }
    }
    // Reached on success and on each handled failure, so the last message is written out before
    // the process ends.
    System::out()->flush();
    return result;
}

} // namespace vamphost
