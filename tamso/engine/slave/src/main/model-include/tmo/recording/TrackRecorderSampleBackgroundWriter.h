#pragma once

// TrackRecorderSampleBackgroundWriter: the writer of a track recorder's audio
// files. The recorder's node owns two and uses them in turn, so one can
// write its latency tail while the other records the next file. On top of
// the shared writer it stamps the file's last warp marker at the close,
// simulates the three file failures the user interface can ask for, and
// reports errors and finished files to its recorder's model object, whose
// operations reach the user interface as actions on the recorder's object
// manager ("error_writing_audio_file" when the error happens,
// "finished_writing_audio_file" when the recording side closes the file).
//
// Threads: owner, endBeats, tailFrames and simulatedError are written on the
// audio thread before the tasks that read them are posted; the hooks run on
// the "Sample writer" thread; the actions run on the "Object Manager" thread.

#include <atomic>
#include <cstdint>

#include "base/core/SmartPtr.h"
#include "engine/media/MediaManager.h"
#include "tmo/recording/SampleBackgroundWriter.h"

namespace tmo::core {

class TrackRecorder;

// Where a recorded file lives: <project folder>/recordings/<name>-<number>.wav;
// empty without a project folder (the writer then fails the file with "No
// project directory for recorded audio files"). One instance serves every
// recorder. Any thread.
class TrackRecorderAudioFileBeingWrittenPathProvider final : public engine::AudioFileBeingWrittenPathProvider {
public:
    base::core::String getPath(const base::core::String& name, int32_t recordingNumber) override;
    static TrackRecorderAudioFileBeingWrittenPathProvider& instance();
};

class TrackRecorderSampleBackgroundWriter final : public SampleBackgroundWriter {
public:
    // The simulated failures (0 and any other value: none).
    enum SimulatedError : uint32_t { noError = 0, failOpen = 1, failWrite = 2, failClose = 3 };

    TrackRecorderSampleBackgroundWriter();
    ~TrackRecorderSampleBackgroundWriter() override;

    // The recorder the reports go to: set once, before the first file.
    base::core::SmartPtr<TrackRecorder> owner;
    // The file's length in beats for its last warp marker; -1 none. Written
    // on the audio thread before stopWriting, read by the Close.
    std::atomic<double> endBeats{-1};
    std::atomic<uint32_t> simulatedError{noError};
    // Set when the file was started without a recorded-file name provider.
    std::atomic<bool> missingProvider{false};
    // Audio thread: frames still to write after the recording stopped (the
    // input latency).
    int32_t tailFrames = 0;

protected:
    void onWriteError(const base::core::String& path, const base::core::IOException& error) override;
    void onFinishedWriting(int32_t fileId, uint64_t frameCount, base::core::String errorMessage) override;
    void doOpen(engine::WaveSampleFile& file, const base::core::String& path,
                const engine::SampleDescription& description, bool dither, int32_t targetSampleRate) override;
    void doWrite(const float* channel0, const float* channel1, uint32_t frameCount) override;
    void doClose(engine::WaveSampleFile& file) override;
};

} // namespace tmo::core
