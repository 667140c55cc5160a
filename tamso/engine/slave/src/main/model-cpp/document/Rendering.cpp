// The render's model side: the task's outcome and the outputs the engine's
// renderer opens, feeds and closes.

#include <cstdint>
#include <vector>

#include "base/core/BufferedOutputStream.h"
#include "base/core/Exception.h"
#include "base/core/Socket.h"
#include "dsp/SampleDataFormat.h"
#include "engine/file/WaveSampleFile.h"
#include "engine/media/MediaManager.h"
#include "tmo/resource/AudioFileIds.h"
#include "tmo/rendering/AudioRenderingSubTask.h"
#include "tmo/document/BounceProgressCallback.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/startup/EngineProcess.h"
#include "tmo/rendering/RenderingTask.h"
#include "tmo/recording/SampleBackgroundWriter.h"

namespace tmo::core {

using base::core::String;

// ---- RenderingTask

void RenderingTask::finishedRendering(bool wasSuccessful, const String& reason)
{
    RenderingTaskBase::finishedRendering(wasSuccessful, reason);
    // The flag goes up last, once the base has taken in the outcome and its reason.
    finished = true;
}

// ---- AudioRenderingSubTask

namespace {

// Progress is reported in whole blocks of this many frames: 70000 frames written count as one
// block, 131072 as two.
constexpr uint64_t WRITTEN_BLOCK_FRAMES = 65536;
constexpr uint32_t RECORDING_DATA_OFFSET = 80;

// The one connection that streams rendered audio to the user interface, from
// the first streaming output's open to the end of the render.
struct Stream {
    base::core::SmartPtr<base::core::Socket> socket;
    // Obtained from the socket and not deleted here. Null means that nothing can be streamed,
    // which write() reports as an error and close() passes over.
    base::core::BufferedOutputStream* output = nullptr;
};

Stream& stream()
{
    static Stream instance;
    return instance;
}

// Indexed by the bit depth's number, so depth 2 takes 3 bytes a sample. A depth outside 0 to 4
// gives 0, which makes the payload empty instead of reading past the table.
uint32_t streamedBytesPerSample(engine::SampleDescription::AudioBitDepth bitDepth)
{
    static const uint32_t bytes[] = {1, 2, 3, 4, 4};
    return bitDepth >= 0 && bitDepth <= 4 ? bytes[bitDepth] : 0;
}

} // namespace

AudioRenderingSubTask::AudioRenderingSubTask()
{
    setClassTraits(0);
    // Depth 5 lies outside the table of streamedBytesPerSample(), so it marks the description as
    // not set until openFile() replaces it.
    description.bitDepth = engine::SampleDescription::AudioBitDepth(5);
}

AudioRenderingSubTask::~AudioRenderingSubTask() = default;

engine::Processable* AudioRenderingSubTask::getSourceNode()
{
    EngineObject* source = getSourceObject();
    return source != nullptr ? source->getNode() : nullptr;
}

// Open, write and close all turn an IOException into the failed state through reportError(), so a
// failed output never throws it into the renderer. Other exceptions still pass through.
void AudioRenderingSubTask::openFile(const engine::SampleDescription& newDescription, bool)
{
    description = newDescription;
    try {
        open();
    } catch (const base::core::IOException& e) {
        reportError(e.getMessage());
    }
}

void AudioRenderingSubTask::writeFrames(const float* interleaved, uint32_t frames)
{
    if (failed) {
        return;
    }
    try {
        write(interleaved, frames);
    } catch (const base::core::IOException& e) {
        reportError(e.getMessage());
    }
}

void AudioRenderingSubTask::closeFile(bool lastTask)
{
    if (failed) {
        // The file stays as the failure left it, but the media manager learns
        // that nothing more is written into it.
        postFinishedFile();
        return;
    }
    try {
        close(lastTask);
    } catch (const base::core::IOException& e) {
        reportError(e.getMessage());
        postFinishedFile();
    }
}

void AudioRenderingSubTask::open()
{
    // Modes 1, 2 and 3 make open(), write() and close() fail in turn, each before it has done any
    // work.
    if (getErrorSimulationMode() == 1) {
        throw base::core::IOException(String("Simulated error when bouncing and openning file"));
    }
    if (getSourceNode() == nullptr) {
        throw base::core::IOException(String("The rendered object has no engine node"));
    }
    if (!isStreaming()) {
        fileId = takeAudioFileId();
        engine::MediaManager::notifyStartedWritingAudioFile(
            fileId, getOutputFile(), 0, &engine::DirectAudioFileBeingWrittenPathProvider::instance(),
            int32_t(description.channelCount), int32_t(description.sampleRate), sampleDataFormatOf(description.bitDepth),
            RECORDING_DATA_OFFSET);
        // Set before the file itself is opened: if that throws, closeFile() still finds the flag
        // and sends the finish notice that pairs with the start notice above.
        fileRegistered = true;
        file = std::make_unique<engine::WaveSampleFile>();
        engine::SampleDescription opened = description;
        opened.frameCount = 0;
        file->open(getOutputFile(), opened);
        return;
    }
    Stream& shared = stream();
    if (!shared.socket) {
        // The socket stays in a local until the service request has gone through. If either call
        // throws, the shared stream is still empty and the next output to open tries again.
        base::core::SmartPtr<base::core::Socket> socket = base::core::Socket::connect(serverHost(), serverPort());
        socket->requestService(String("streamed-data"), String("streamed-data"));
        shared.socket = socket;
        shared.output = socket->getOutputStream();
    }
}

void AudioRenderingSubTask::write(const float* interleaved, uint32_t frames)
{
    if (getErrorSimulationMode() == 2) {
        throw base::core::IOException(String("Simulated error when bouncing and writing data"));
    }
    if (!isStreaming()) {
        file->writeFrames(interleaved, frames);
        framesWritten += frames;
        const uint64_t blocks = framesWritten / WRITTEN_BLOCK_FRAMES;
        // Notifies only when the total crosses a block boundary, with the new total of blocks. One
        // large write that crosses several boundaries sends a single notice.
        if (blocks > reportedBlockCount) {
            reportedBlockCount = blocks;
            engine::MediaManager::notifyWrittenBlockCount(fileId, blocks);
        }
        return;
    }
    Stream& shared = stream();
    if (shared.output == nullptr) {
        throw base::core::IOException(String("The stream to the user interface is closed"));
    }
    // For example, 100 stereo frames at depth 2 are 200 samples of 3 bytes, so 600 bytes follow
    // the header.
    const std::size_t samples = std::size_t(frames) * description.channelCount;
    const std::size_t byteCount = std::size_t(streamedBytesPerSample(description.bitDepth)) * samples;
    std::vector<uint8_t> converted(byteCount);
    engine::encodeSamples(interleaved, samples, description.bitDepth, converted.data());
    // Outputs share one connection, so each packet starts with the receiver's id, then the byte
    // count, both big-endian, then the samples. The three writes must stay together and in this
    // order.
    shared.output->writeInt32BE(getStreamedDataReceiverId());
    shared.output->writeInt32BE(int32_t(byteCount));
    shared.output->write(converted.data(), byteCount);
    framesWritten += frames;
}

void AudioRenderingSubTask::close(bool lastTask)
{
    if (getErrorSimulationMode() == 3) {
        throw base::core::IOException(String("Simulated error when bouncing and closing file"));
    }
    if (!isStreaming()) {
        auto* task = dynamic_cast<RenderingTask*>(getParent());
        // The first file output to get here marks the end for the task and all its outputs, before
        // its own file is closed. 88200 frames at 44100 Hz, rendered from beat 4 to beat 8, give
        // the marker 4 beats at 2.0 seconds.
        if (task != nullptr && !task->endMarkerSent) {
            task->endMarkerSent = true;
            const double seconds =
                file->description.sampleRate > 0 ? double(file->framesWritten) / file->description.sampleRate : 0.0;
            const double beats = task->getEndBeatTime() - task->getStartBeatTime();
            task->addWarpMarker(beats, seconds);
            for (uint64_t i = 0; i < task->getSubTasksCount(); ++i) {
                if (auto* output = dynamic_cast<AudioRenderingSubTask*>(task->getSubTasksAt(i))) {
                    output->addWarpMarker(beats, seconds);
                }
            }
        }
        if (file->isOpen()) {
            file->close();
        }
        postFinishedFile();
        return;
    }
    Stream& shared = stream();
    if (shared.output != nullptr) {
        shared.output->writeInt32BE(getStreamedDataReceiverId());
        // A count of -1 in place of a byte count tells this receiver that its data has ended. The
        // flush pushes out what is still buffered.
        shared.output->writeInt32BE(-1);
        shared.output->flush();
    }
    if (lastTask) {
        dropStream();
    }
}

void AudioRenderingSubTask::postFinishedFile() noexcept
{
    // The flag is cleared first, so the notice goes out at most once per file, even when close()
    // and closeFile() both come here. Streaming outputs never set it.
    if (fileRegistered) {
        fileRegistered = false;
        engine::MediaManager::notifyFinishedWritingAudioFile(fileId, framesWritten);
    }
}

void AudioRenderingSubTask::addWarpMarker(double beats, double seconds)
{
    // Outputs that failed, that stream or that have no file yet are skipped, so the task can call
    // this on all its outputs.
    if (!failed && !isStreaming() && file != nullptr) {
        file->addWarpMarker(beats, seconds);
    }
}

void AudioRenderingSubTask::reportError(const String& message)
{
    errorMessage = message;
    failed = true;
    if (renderJob != nullptr) {
        renderJob->failedOutputCount.fetch_add(1);
    }
    sendErrorOnce();
}

void AudioRenderingSubTask::recordWriterError(const String& message)
{
    // Only records the failure: unlike reportError(), it neither counts the output as failed in
    // the render job nor sends the message. sendErrorOnce() can do that later.
    errorMessage = message;
    failed = true;
}

bool AudioRenderingSubTask::sendErrorOnce()
{
    if (errorSent) {
        return false;
    }
    errorSent = true;
    errorWritingAudioFile(errorMessage);
    return true;
}

void AudioRenderingSubTask::dropStream() noexcept
{
    Stream& shared = stream();
    // The output pointer came from the socket, so it is cleared before the socket is let go.
    shared.output = nullptr;
    if (shared.socket) {
        try {
            shared.socket->shutdown();
        } catch (const base::core::Exception&) {
            // The connection is gone either way.
        }
        shared.socket = nullptr;
    }
}

bool AudioRenderingSubTask::isStreamOpen() noexcept
{
    return bool(stream().socket);
}

} // namespace tmo::core
