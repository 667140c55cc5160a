#include "tmo/recording/TrackRecorderSampleBackgroundWriter.h"

#include <string>

#include "base/core/Exception.h"
#include "engine/core/Engine.h"
#include "engine/file/WaveSampleFile.h"
#include "modrix/core/ObjectManager.h"
#include "modrix/core/ObjectManagerAction.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/engine/TamsoEngine.h"
#include "tmo/recording/TrackRecorder.h"

namespace tmo::core {

namespace {

// The writer meets a file only after the recorder's node reported the file's
// start, but that report waits in the node manager's queue for the next tick
// while this action may run first (a fast render writes and closes a take
// within one tick): what the node reported is delivered before the writer's
// report, so the user interface never hears of a file's end before its start.
void deliverNodeReports()
{
    if (auto* engine = dynamic_cast<TamsoEngine*>(engine::Engine::instance)) {
        if (NodeManager* manager = engine->getNodeManager()) {
            manager->processNodeToComponentQueue();
        }
    }
}

// "error_writing_audio_file" of the recorder, in an event of its manager.
class ErrorWritingAudioFileAction final : public modrix::core::ObjectManagerAction {
public:
    ErrorWritingAudioFileAction(TrackRecorder* recorder, const base::core::String& filePath,
                                const base::core::String& message)
        : owner(recorder), path(filePath), errorMessage(message)
    {
    }
    void run(modrix::core::ObjectManager&) override
    {
        deliverNodeReports();
        owner->errorWritingAudioFile(path, errorMessage);
    }
    using ObjectManagerAction::run;

private:
    base::core::SmartPtr<TrackRecorder> owner;
    base::core::String path;
    base::core::String errorMessage;
};

// "finished_writing_audio_file" of the recorder, in an event of its manager.
class FinishedWritingAudioFileAction final : public modrix::core::ObjectManagerAction {
public:
    FinishedWritingAudioFileAction(TrackRecorder* recorder, int32_t id, int64_t frames,
                                   const base::core::String& message)
        : owner(recorder), fileId(id), length(frames), errorMessage(message)
    {
    }
    void run(modrix::core::ObjectManager&) override
    {
        deliverNodeReports();
        owner->finishedWritingAudioFile(fileId, length, errorMessage);
    }
    using ObjectManagerAction::run;

private:
    base::core::SmartPtr<TrackRecorder> owner;
    int32_t fileId;
    int64_t length;
    base::core::String errorMessage;
};

// Queues `action` on the object manager of `recorder`'s tree; without one
// (the recorder left its document) the report is dropped.
void postToManager(TrackRecorder* recorder, modrix::core::ObjectManagerAction* action)
{
    modrix::core::ObjectManager* manager =
        recorder != nullptr ? modrix::core::ObjectManager::findObjectManager(recorder) : nullptr;
    if (manager == nullptr) {
        delete action;
        return;
    }
    action->setManager(manager);
    manager->post(action);
}

} // namespace

base::core::String TrackRecorderAudioFileBeingWrittenPathProvider::getPath(const base::core::String& name,
                                                                          int32_t recordingNumber)
{
    const base::core::String folder = projectDirectory();
    if (folder.isEmpty()) {
        return base::core::String();
    }
    return base::core::String(folder.toStdString() + "/recordings/" + name.toStdString() + "-" +
                              std::to_string(recordingNumber) + ".wav");
}

TrackRecorderAudioFileBeingWrittenPathProvider& TrackRecorderAudioFileBeingWrittenPathProvider::instance()
{
    // Never destroyed: first asked for after the media queue started, it
    // would otherwise go at exit before the queue, whose thread may still be
    // running a job that asks it for a path.
    static auto* provider = new TrackRecorderAudioFileBeingWrittenPathProvider();
    return *provider;
}

TrackRecorderSampleBackgroundWriter::TrackRecorderSampleBackgroundWriter() = default;
TrackRecorderSampleBackgroundWriter::~TrackRecorderSampleBackgroundWriter() = default;

void TrackRecorderSampleBackgroundWriter::onWriteError(const base::core::String& path,
                                                       const base::core::IOException& error)
{
    postToManager(owner.get(), new ErrorWritingAudioFileAction(owner.get(), path, error.getMessage()));
}

void TrackRecorderSampleBackgroundWriter::onFinishedWriting(int32_t fileId, uint64_t frameCount,
                                                            base::core::String errorMessage)
{
    postToManager(owner.get(),
                  new FinishedWritingAudioFileAction(owner.get(), fileId, int64_t(frameCount), errorMessage));
}

void TrackRecorderSampleBackgroundWriter::doOpen(engine::WaveSampleFile& file, const base::core::String& path,
                                                 const engine::SampleDescription& description, bool dither,
                                                 int32_t targetSampleRate)
{
    if (simulatedError.load() == failOpen) {
        throw base::core::IOException("Simulated error opening file for recording");
    }
    if (missingProvider.load()) {
        throw base::core::IOException("No recorded-file name provider");
    }
    if (path.isEmpty()) {
        throw base::core::IOException("No project directory for recorded audio files");
    }
    SampleBackgroundWriter::doOpen(file, path, description, dither, targetSampleRate);
}

void TrackRecorderSampleBackgroundWriter::doWrite(const float* channel0, const float* channel1, uint32_t frameCount)
{
    if (simulatedError.load() == failWrite) {
        throw base::core::IOException("Simulated error writing audio data");
    }
    SampleBackgroundWriter::doWrite(channel0, channel1, frameCount);
}

void TrackRecorderSampleBackgroundWriter::doClose(engine::WaveSampleFile& file)
{
    if (simulatedError.load() == failClose) {
        throw base::core::IOException("Simulated error closing written audio file");
    }
    // The append rule ignores a point that does not pass the last one (-1).
    if (file.description.sampleRate != 0) {
        file.addWarpMarker(endBeats.load(), double(framesWritten) / double(file.description.sampleRate));
    }
    endBeats.store(-1);
    SampleBackgroundWriter::doClose(file);
}

} // namespace tmo::core
