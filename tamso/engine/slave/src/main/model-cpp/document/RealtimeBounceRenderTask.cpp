/*
 * Writes a bounce to files while the device keeps running. The constructor starts one background
 * writer per output, and processBlock then offers them, chunk by chunk, what the source outports
 * hold, shifted by each output's latency. The progress callback decides how many frames a chunk
 * contributes and when to give up. Writers, outports, latencies and watches share one index, that
 * of the callback's outputs. Once the last delayed frames are offered, the final warp marker is
 * sent and the files are closed.
 */
#include "tmo/document/RealtimeBounceRenderTask.h"

#include <algorithm>

#include "base/core/Exception.h"
#include "engine/core/Context.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "modrix/core/ObjectManager.h"
#include "modrix/core/ObjectManagerAction.h"
#include "tmo/rendering/AudioRenderingSubTask.h"
#include "tmo/document/BounceProgressCallback.h"
#include "tmo/rendering/RenderingTask.h"

namespace tmo::core {

using base::core::String;

namespace {

// "error_writing_audio_file" of an output, once, in an event of its manager.
class SendErrorMessageAction final : public modrix::core::ObjectManagerAction {
public:
    explicit SendErrorMessageAction(AudioRenderingSubTask* output) : output(output) {}
    void run(modrix::core::ObjectManager&) override { output->sendErrorOnce(); }
    using ObjectManagerAction::run;

private:
    // Holds the output until the posted action has run, even if the task drops it meanwhile.
    base::core::SmartPtr<AudioRenderingSubTask> output;
};

} // namespace

// ---- RealtimeBounceSampleBackgroundWriter

RealtimeBounceSampleBackgroundWriter::RealtimeBounceSampleBackgroundWriter(base::core::Semaphore* finished,
                                                                           BounceProgressCallback* callback,
                                                                           AudioRenderingSubTask* output,
                                                                           bool hasSource)
    : finished(finished),
      callback(callback),
      output(output),
      errorSimulationMode(output->getErrorSimulationMode()),
      hasSource(hasSource)
{
}

RealtimeBounceSampleBackgroundWriter::~RealtimeBounceSampleBackgroundWriter() = default;

void RealtimeBounceSampleBackgroundWriter::onWriteError(const String&, const base::core::IOException& error)
{
    output->recordWriterError(error.getMessage());
    // Counts towards the early stop: with three outputs, two failures let the third go on, and the
    // third makes getFramesToRender return -1, which ends the bounce.
    callback->failedOutputCount.fetch_add(1);
    modrix::core::ObjectManager* manager = modrix::core::ObjectManager::findObjectManager(output.get());
    if (manager == nullptr) {
        // No manager: the render's end still reports the failure.
        return;
    }
    auto* action = new SendErrorMessageAction(output.get());
    action->setManager(manager);
    manager->post(action);
}

void RealtimeBounceSampleBackgroundWriter::onFinishedWriting(int32_t, uint64_t, String)
{
    // One release per finished writer, so a waiter has to acquire the semaphore as many times as
    // there are writers.
    finished->release();
}

void RealtimeBounceSampleBackgroundWriter::doOpen(engine::WaveSampleFile& file, const String& path,
                                                  const engine::SampleDescription& description, bool dither,
                                                  int32_t targetSampleRate)
{
    if (errorSimulationMode == 1) {
        throw base::core::IOException(String("Simulated error opening file for bouncing"));
    }
    // An output without a source fails here, before the base class opens its file, and so is
    // reported like other write errors instead of leaving an empty recording.
    if (!hasSource) {
        throw base::core::IOException(String("The rendered object has no engine node"));
    }
    SampleBackgroundWriter::doOpen(file, path, description, dither, targetSampleRate);
}

void RealtimeBounceSampleBackgroundWriter::doWrite(const float* channel0, const float* channel1, uint32_t frameCount)
{
    if (errorSimulationMode == 2) {
        throw base::core::IOException(String("Simulated error writing bounced audio data"));
    }
    SampleBackgroundWriter::doWrite(channel0, channel1, frameCount);
}

void RealtimeBounceSampleBackgroundWriter::doClose(engine::WaveSampleFile& file)
{
    if (errorSimulationMode == 3) {
        throw base::core::IOException(String("Simulated error closing bounced audio file"));
    }
    SampleBackgroundWriter::doClose(file);
}

// ---- RealtimeBounceRenderTask

RealtimeBounceRenderTask::RealtimeBounceRenderTask(std::vector<base::core::SmartPtr<base::core::RefCountable>>&& files,
                                                   std::vector<engine::Outport*>&& outports,
                                                   std::vector<int32_t>&& latencies, BounceProgressCallback* callback,
                                                   int32_t bitDepth, bool dither, int32_t targetRate,
                                                   double sampleRate)
    : engine::RealtimeRenderTask(callback, int32_t(callback->getOutputs().size())),
      files(std::move(files)),
      outports(std::move(outports)),
      latencies(std::move(latencies)),
      bounceCallback(callback)
{
    // Lets the callback's real-time warp markers reach the files through addWarpMarkerToFiles. The
    // destructor takes the link back.
    callback->realtimeTask = this;
    engine::SampleDescription format;
    format.bitDepth = engine::SampleDescription::AudioBitDepth(bitDepth);
    format.channelCount = 2;
    format.sampleRate = uint32_t(sampleRate);
    const std::vector<AudioRenderingSubTask*>& outputs = callback->getOutputs();
    // Short lists are padded, so the index of an output is valid in all of them: a missing outport
    // counts as no source, a missing latency as 0.
    this->outports.resize(outputs.size(), nullptr);
    this->latencies.resize(outputs.size(), 0);
    silence = engine::AudioBuffer::create(1, 2);
    // The engine makes the task under the device mutex, so the audio thread
    // applies no delete record while the watches are placed. A node whose
    // deletion is already queued may have had its record applied: it is not
    // read at all (its output fails at its open, as one without a node).
    watches = std::make_unique<SourceWatch[]>(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (this->outports[i] == nullptr) {
            continue;
        }
        auto* node = dynamic_cast<EngineObjectNode*>(outputs[i]->getSourceNode());
        if (node == nullptr) {
            continue;
        }
        if (node->isDeletionQueued()) {
            this->outports[i] = nullptr;
            continue;
        }
        watches[i].task = this;
        watches[i].output = i;
        watches[i].node = node;
        node->addWatcher(&watches[i]);
    }
    writers.reserve(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // Has to follow the loop above, which clears the outport of a node already queued for
        // deletion; hasSource is read from that result.
        auto writer = std::make_unique<RealtimeBounceSampleBackgroundWriter>(&writersDone, callback, outputs[i],
                                                                             this->outports[i] != nullptr);
        writer->startWriting(outputs[i]->getOutputFile(), format, dither, targetRate, 0);
        writers.push_back(std::move(writer));
    }
}

// The engine deletes the task under the device mutex: a node still watched
// has had no delete record applied, so it lives.
RealtimeBounceRenderTask::~RealtimeBounceRenderTask()
{
    // Reads the callback, which must therefore outlive this task.
    const std::size_t count = bounceCallback->getOutputs().size();
    for (std::size_t i = 0; i < count; ++i) {
        if (watches[i].node != nullptr) {
            watches[i].node->removeWatcher(&watches[i]);
        }
    }
    engine::AudioBuffer::destroy(silence);
    // Another task may have registered itself since, and its link must stay.
    if (bounceCallback->realtimeTask == this) {
        bounceCallback->realtimeTask = nullptr;
    }
}

// Stops the transport where playback starts and queues every file's close;
// later chunks change nothing.
void RealtimeBounceRenderTask::finish()
{
    bounceCallback->stopAtEnd();
    for (auto& writer : writers) {
        writer->stopWriting();
    }
    done = true;
}

bool RealtimeBounceRenderTask::processBlock(const engine::Context* context)
{
    activeInChunk = false;
    if (done) {
        // The engine releases its finish once; the task waits for deletion.
        return true;
    }
    const int32_t n = bounceCallback->getFramesToRender();
    if (n < 0) {
        // Cancelled, or every output failed: no final marker.
        finish();
        return false;
    }
    const int64_t frames = context->chunkLength;
    const int64_t rendered = int64_t(framesRendered);
    std::size_t finishedOutputs = 0;
    for (std::size_t i = 0; i < writers.size(); ++i) {
        // Output i lags by its latency, so its frames sit at delay up to delay + rendered + n,
        // counted from this chunk's start. Take 1000 frames, latency 700 and chunks of 512. Chunk
        // 1 has delay 700 and writes nothing; chunk 2 has delay 188 and writes 324 frames from
        // offset 188; chunk 3 writes 512; chunk 4 has delay -836 and stops at 164. That makes
        // 1000. In chunk 5 stop is negative, and the output is finished.
        const int64_t delay = latencies[i] - framesProcessed;
        const int64_t first = std::max<int64_t>(0, delay);
        const int64_t stop = std::min<int64_t>(frames, delay + rendered + n);
        if (stop > first) {
            const auto* port = static_cast<const engine::AudioOutport*>(outports[i]);
            const engine::AudioBuffer* buffer = port != nullptr ? port->resolveAudio() : nullptr;
            // A watch keeps its task after the node has gone, which tells a lost source from one
            // that was never there. Only the lost one is filled with silence, so its file keeps
            // its length.
            if (port == nullptr && watches[i].task != nullptr) {
                // The source went mid-bounce: the rest of the output is silence.
                buffer = silence;
            }
            if (buffer != nullptr) {
                writers[i]->writeFrames(*buffer, uint32_t(first), uint32_t(stop - first));
            }
        }
        if (stop <= 0) {
            ++finishedOutputs;
        }
    }
    // The two counters part at the render's end: n shrinks to 0 there, while whole chunks go on
    // being counted until the latencies have drained.
    framesRendered += uint64_t(n);
    framesProcessed += frames;
    if (finishedOutputs < writers.size()) {
        return true;
    }
    // Every output has all its frames: the final marker goes first.
    RenderingTask* task = bounceCallback->getTask();
    const double duration = task->getEndBeatTime() - task->getStartBeatTime();
    double seconds = 0;
    // The end time is taken from what the first writer was offered, for example 96000 frames at
    // 48000 Hz give 2.0 seconds. It stays 0 without writers or a rate.
    if (!writers.empty() && writers[0]->getDescription().sampleRate != 0) {
        seconds = double(writers[0]->getFramesOffered()) / double(writers[0]->getDescription().sampleRate);
    }
    bounceCallback->reportWarpMarker(duration, seconds);
    finish();
    return false;
}

// Audio thread, from the node manager: the output's source is going.
void RealtimeBounceRenderTask::SourceWatch::watchedNodeDetached(EngineObjectNode*) noexcept
{
    // Clearing the node keeps the destructor from calling removeWatcher on a deleted object;
    // clearing the outport keeps processBlock from reading it in the next chunk.
    node = nullptr;
    task->outports[output] = nullptr;
}

void RealtimeBounceRenderTask::addWarpMarkerToFiles(double beats, double seconds)
{
    // Reached from the callback's reportWarpMarker, for grid ticks as well as the final marker.
    // The latter has to arrive before finish queues the closes.
    for (auto& writer : writers) {
        writer->addWarpMarker(beats, seconds);
    }
}

} // namespace tmo::core
