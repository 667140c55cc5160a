// The host's pieces in process: the configuration text, numbers from the command line and the settings,
// the feature lines and their time and number forms.

#include "vamphost/VampHost.h"

#include "dsp/AudioDecoderMethod.h"

#include "base/core/Exception.h"
#include "base/core/StdStringOutputStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vamphost::test {
namespace {

using base::core::String;

// Pins the small functions the host is put together from by calling them directly with tables of
// input and expected result. Configuration text goes through parseConfiguration into a Settings
// map, where requireSetting looks a key up; frame counts become times with framesToRealTime and go
// back with realTimeToFrame. writeLines runs writeFeatureList into a string, so whole feature
// lines are compared byte for byte, in the time and number forms that are also tested alone. No
// state passes from one test to the next.
std::string text(const String& s) { return s.toStdString(); }

TEST(VampHostConfigurationTest, LinesBecomeSettingsAsTheyStand) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // The first equals sign splits a line: a=b=c gives the key a and the value b=c. The UTF-8
    // literal is broken before its last e because a hex escape would take that letter as one more
    // digit.
    const std::vector<Case> cases = {
        {"plain lines", "library=onset-detector\nplugin=OnsetDetector\n",
         {{"library", "onset-detector"}, {"plugin", "OnsetDetector"}}},
        {"spaces around the equals sign stay", "block_size = 4\n", {{"block_size ", " 4"}}},
        {"a second equals sign belongs to the value", "a=b=c\n", {{"a", "b=c"}}},
        {"CR LF line ends", "a=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"a carriage return inside a line stays", "a=1\r2\n", {{"a", "1\r2"}}},
        {"empty lines and lines without equals are skipped", "\n\nnothing here\r\nx=\n", {{"x", ""}}},
        {"the last line needs no line feed", "a=1", {{"a", "1"}}},
        {"a later key replaces an earlier one", "a=1\na=2\n", {{"a", "2"}}},
        {"an empty key is a key", "=v\n", {{"", "v"}}},
        {"UTF-8 text", "name=Gr\xC3\xBC\xC3\x9F" "e\n", {{"name", "Gr\xC3\xBC\xC3\x9F" "e"}}},
    };
    for (const Case& c : cases) {
        // A fresh map per row, so no key of an earlier row can show up. Rows with two keys list
        // them in the order the map iterates, because the vectors compare by position.
        Settings settings;
        parseConfiguration(c.file.data(), c.file.size(), settings);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& [key, value] : settings)
            got.emplace_back(text(key), text(value));
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(VampHostConfigurationTest, MalformedTextAndMissingKeysFail) {
    Settings settings;
    const std::string bad = "a=\xFF\xFE\n";
    // The byte 0xFF occurs nowhere in UTF-8, so the text is refused as a whole call, with an
    // exception.
    EXPECT_THROW(parseConfiguration(bad.data(), bad.size(), settings), base::core::IOException);

    const std::string spaced = "library =x\n";
    // This parse succeeds and stores the key with its trailing space. The lookup of the plain name
    // then fails as if the setting were absent.
    parseConfiguration(spaced.data(), spaced.size(), settings);
    try {
        requireSetting(settings, "library");
        FAIL() << "a key ending in a space is another key";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(text(e.getMessage()), "Mandatory setting 'library' missing.");
    }
}

TEST(VampHostNumbersTest, ParseUInt64AcceptsOnlyUnsignedDigits) {
    struct Case {
        const char* text;
        bool valid;
        std::uint64_t value;
    };
    // Two minus signs cancel, so --7 is 7, while the single one in -0 refuses the number although
    // its value would fit. The 20 nines would wrap to 7766279631452241919, which looks like an
    // ordinary number, so overflow has to be detected.
    const std::vector<Case> cases = {
        {"0", true, 0},
        {"1000", true, 1000},
        {"  \t1000 \r\n", true, 1000},
        {"--7", true, 7}, // every minus toggles the sign
        {"18446744073709551615", true, UINT64_MAX},
        {"-0", false, 0},
        {" - 5", false, 0},
        {"18446744073709551616", false, 0}, // one past 64 bits would wrap round
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"12a", false, 0},
        {"1 2", false, 0},
        {"+5", false, 0},
        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        if (c.valid) {
            EXPECT_EQ(parseUInt64(String(c.text), 10), c.value) << c.text;
            continue;
        }
        try {
            parseUInt64(String(c.text), 10);
            ADD_FAILURE() << "accepted \"" << c.text << "\"";
        } catch (const base::core::NumberFormatException& e) {
            // The message carries the input untrimmed: the row of three spaces ends in exactly
            // those after the colon's own space.
            EXPECT_EQ(text(e.getMessage()), std::string("Invalid number: ") + c.text);
        }
    }
    EXPECT_EQ(parseUInt64(String("ff"), 16), 255u);
    // Letters of either case are digits past 9: Z and z both count 35, so the result is 1295.
    EXPECT_EQ(parseUInt64(String("Zz"), 36), 35u * 36 + 35);
}

TEST(VampHostNumbersTest, ParseFloatGivesZeroForText) {
    EXPECT_EQ(parseFloat(String("12.5")), 12.5f);
    EXPECT_EQ(parseFloat(String(" -60")), -60.0f);
    // Text that is no number gives 0 without an exception, unlike parseUInt64, so a caller cannot
    // tell it from a real 0.
    EXPECT_EQ(parseFloat(String("loud")), 0.0f);
    EXPECT_EQ(parseFloat(String()), 0.0f);
}

TEST(VampHostNumbersTest, FrameTimesStayPositivePast32BitFrames) {
    struct Case {
        std::int64_t frame;
        std::uint32_t rate;
        int sec, nsec;
    };
    // Both fields carry the sign, and the fraction is cut, not rounded: -72000 frames at 48000 Hz
    // are -1.5 s, hence -1 and -500000000; one frame is 20833.33 ns, hence 20833.
    const std::vector<Case> cases = {
        {88200, 44100, 2, 0},
        {1, 48000, 0, 20833},
        {-1, 48000, 0, -20833},
        {-72000, 48000, -1, -500000000},
        // 12.4 hours at 48 kHz and beyond: a 32-bit frame count would have turned negative here.
        {(std::int64_t(1) << 31) + 48000, 48000, 44740, 242666666},
        {std::int64_t(1) << 33, 48000, 178956, 970666666},
    };
    for (const Case& c : cases) {
        const Vamp::RealTime time = framesToRealTime(c.frame, c.rate);
        EXPECT_EQ(time.sec, c.sec) << c.frame;
        EXPECT_EQ(time.nsec, c.nsec) << c.frame;
    }
    EXPECT_EQ(realTimeToFrame(Vamp::RealTime(2, 0), 44100), 88200);
    EXPECT_EQ(realTimeToFrame(Vamp::RealTime(0, 11337), 44100), 0);  // 0.49999 frames
    EXPECT_EQ(realTimeToFrame(Vamp::RealTime(0, 11338), 44100), 1);  // 0.50001 frames
    EXPECT_EQ(realTimeToFrame(Vamp::RealTime(0, -11338), 44100), -1);
    // The first conversion cuts 0.67 ns off the time, leaving it a fraction of a frame short.
    // Rounding to the nearest frame on the way back recovers the count; cutting again would give
    // one frame less.
    EXPECT_EQ(realTimeToFrame(framesToRealTime(std::int64_t(1) << 33, 48000), 48000), std::int64_t(1) << 33);
}

TEST(VampHostFeatureFileTest, TimeAndValueForms) {
    EXPECT_EQ(formatTime(Vamp::RealTime(1, 500000000)), " 1.500000000");
    EXPECT_EQ(formatTime(Vamp::RealTime(0, 0)), " 0.000000000");
    EXPECT_EQ(formatTime(Vamp::RealTime(0, 5)), " 0.000000005");
    // With zero seconds the sign can come from the nanoseconds alone.
    EXPECT_EQ(formatTime(Vamp::RealTime(0, -250000000)), "-0.250000000");
    EXPECT_EQ(formatTime(Vamp::RealTime(-3, -5)), "-3.000000005");

    // A number printed without a point gets .0 appended, even after an exponent: 1e-05 becomes
    // 1e-05.0, while 1.23457e+06 has its point and stays.
    const std::vector<std::pair<float, const char*>> values = {
        {12.0f, "12.0"},   {0.25f, "0.25"},      {0.0f, "0.0"},           {-2.0f, "-2.0"},
        {1e-05f, "1e-05.0"}, {1234567.0f, "1.23457e+06"}, {1e20f, "1e+20.0"}, {-0.5f, "-0.5"},
    };
    for (const auto& [value, expected] : values)
        EXPECT_EQ(formatValue(value), expected) << value;
}

std::string writeLines(std::int64_t defaultFrame, std::uint32_t rate, int output, Vamp::Plugin::FeatureSet set) {
    std::string bytes;
    base::core::SmartPtr<base::core::StdStringOutputStream> stream = new base::core::StdStringOutputStream(&bytes);
    writeFeatureList(*stream, defaultFrame, rate, output, set);
    return bytes;
}

TEST(VampHostFeatureFileTest, OneLinePerFeatureInListOrder) {
    Vamp::Plugin::Feature threeValues;
    threeValues.hasTimestamp = true;
    threeValues.timestamp = Vamp::RealTime(1, 500000000);
    threeValues.values = {1.0f, 2.5f, 3.0f};
    threeValues.label = "hit";

    // Takes the time of the default frame: 88200 at 44100 Hz is 2.000000000 in the lines below.
    Vamp::Plugin::Feature bare; // no time stamp, no values, empty label

    Vamp::Plugin::Feature timed;
    timed.hasTimestamp = true;
    timed.timestamp = Vamp::RealTime(0, 5);
    timed.hasDuration = true;
    timed.duration = Vamp::RealTime(0, 250000000);
    timed.values = {-2.0f, 0.0f, 1e-05f};
    // The explicit length of 9 keeps the zero byte and the text behind it in the label; the
    // written line stops at the zero byte.
    timed.label = std::string("cut\0after", 9);

    Vamp::Plugin::Feature broken = bare; // line breaks in the label stay inside its one line
    broken.label = "two\nlines\r\nhere";

    Vamp::Plugin::FeatureSet set;
    set[3] = {threeValues, bare, timed, broken};
    EXPECT_EQ(writeLines(88200, 44100, 3, set),
              " 1.500000000:1.02.53.0 hit\n"
              " 2.000000000 \n"
              " 0.000000005, 0.250000000:-2.00.01e-05.0 cut\n"
              " 2.000000000 two lines  here\n");

    // Other outputs' features are not written; an output without a list writes nothing.
    EXPECT_EQ(writeLines(0, 44100, 0, set), "");
    Vamp::Plugin::FeatureSet none;
    EXPECT_EQ(writeLines(0, 44100, 7, none), "");

    Vamp::Plugin::FeatureSet late;
    late[0] = {bare};
    EXPECT_EQ(writeLines((std::int64_t(1) << 31) + 48000, 48000, 0, late), " 44740.242666666 \n");
    EXPECT_EQ(writeLines(-24000, 48000, 0, late), "-0.500000000 \n");
}

TEST(VampHostDecoderTest, MethodsAreFoundByExactName) {
    EXPECT_NE(findAudioDecoderMethod(String("Wav"), true), nullptr);
    EXPECT_NE(findAudioDecoderMethod(String("FLAC"), true), nullptr);
    // With false as the second argument an unknown name gives null; with true, as below, it
    // throws.
    EXPECT_EQ(findAudioDecoderMethod(String("wav"), false), nullptr);
    try {
        findAudioDecoderMethod(String("flac"), true);
        FAIL() << "names are compared exactly";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(text(e.getMessage()), "No audio decoder method with name flac");
    }
}

} // namespace
} // namespace vamphost::test
