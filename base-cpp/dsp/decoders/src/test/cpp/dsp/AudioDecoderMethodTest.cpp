/*
 * Checks which decoder methods are registered, in what order, and which one a file name selects.
 * The path table names its expected method by registry index, so it relies on the order that the
 * first test pins down. No audio is decoded here.
 */
#include "dsp/AudioDecoderMethod.h"

#include <gtest/gtest.h>

#include "dsp/FlacAudioDecoderMethod.h"
#include "dsp/WavAudioDecoderMethod.h"
#include "support/ReaderTestSupport.h"

namespace dsp {
namespace {

using base::core::String;

TEST(AudioDecoderMethodTest, RegistryHoldsWavThenFlac)
{
    // Looked up by file name first, so the order cannot come from first use.
    EXPECT_EQ(AudioDecoderMethod::forFileName(String("x.flac"), false), &FlacAudioDecoderMethod::instance());
    const auto& methods = AudioDecoderMethod::getRegisteredMethods();
    // Fatal on a mismatch, because the lines below index both entries.
    ASSERT_EQ(methods.size(), 2u);
    EXPECT_EQ(methods[0], &WavAudioDecoderMethod::instance());
    EXPECT_EQ(methods[1], &FlacAudioDecoderMethod::instance());
    EXPECT_EQ(methods[0]->name.toStdString(), "Wav");
    EXPECT_EQ(methods[0]->defaultExtension.toStdString(), "wav");
    EXPECT_EQ(methods[1]->name.toStdString(), "FLAC");
    EXPECT_EQ(methods[1]->defaultExtension.toStdString(), "flac");
    // Compares addresses: a repeated call must return the same container, not an equal copy.
    EXPECT_EQ(&AudioDecoderMethod::getRegisteredMethods(), &methods);
}

TEST(AudioDecoderMethodTest, FileNamesChooseTheMethod)
{
    struct Row {
        const char* path;
        int index; // -1: no method
    };
    // Only the end of the path counts, in either case: "x.wav.flac" gives 1, and ".wav" alone is
    // enough. The accented letter in the last row must not match a plain "a".
    const Row rows[] = {
        {"a/b/take.wav", 0}, {"take.WAV", 0},      {"take.Wav", 0},          {".wav", 0},
        {"take.wave", -1},   {"takewav", -1},      {"wav", -1},              {"", -1},
        {"x.flac", 1},       {"x.FLAC", 1},        {"room.qnimpulse", 1},    {"room.QNIMPULSE", 1},
        {"x.mp3", -1},       {"x.wav.flac", 1},    {"x.flac.wav", 0},        {"x.w\u00c1v", -1},
    };
    const auto& methods = AudioDecoderMethod::getRegisteredMethods();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const String path(row.path);
        // The sign is tested before the cast, since size_t(-1) would index far past the end.
        const AudioDecoderMethod* expected = row.index < 0 ? nullptr : methods[size_t(row.index)];
        EXPECT_EQ(AudioDecoderMethod::forFileName(path, false), expected);
        EXPECT_EQ(methods[0]->supportsFileName(path), row.index == 0);
        EXPECT_EQ(methods[1]->supportsFileName(path), row.index == 1);
    }
    // With true as the second argument a miss throws, where false above gives a null pointer.
    EXPECT_EQ(test::messageOf([] { AudioDecoderMethod::forFileName(String("songs/x.mp3"), true); }),
              "No audio decoder found for file name songs/x.mp3");
}

TEST(AudioDecoderMethodTest, OpenFileReportsAMissingFile)
{
    EXPECT_EQ(test::messageOf([] { WavAudioDecoderMethod::instance().openFile(String("/nonexistent/x.wav"), 0); }),
              "Could not open file for random access: /nonexistent/x.wav");
}

} // namespace
} // namespace dsp
