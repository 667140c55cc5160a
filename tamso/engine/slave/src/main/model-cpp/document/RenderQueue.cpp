// The document's render queue: every queued task not yet finished is
// rendered on the "Object Manager" thread, and the user interface learns its
// start, its warp markers, each output's error and its outcome.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "engine/core/Engine.h"
#include "engine/port/Outport.h"
#include "modrix/client/Client.h"
#include "tmo/core/AudioEncodingSettings.h"
#include "tmo/rendering/AudioRenderingSubTask.h"
#include "tmo/document/BounceProgressCallback.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/rendering/RenderingTask.h"
#include "tmo/core/SampleBitDepth.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/document/TamsoDocumentNode.h"
#include "tmo/engine/TamsoEngine.h"
#include "tmo/hardware/HardwareControllerEvent.h"

namespace tmo::core {

using base::core::String;

namespace {

TamsoEngine* engineOf(TamsoDocument* document)
{
    auto* engine = dynamic_cast<TamsoEngine*>(engine::Engine::instance);
    return engine != nullptr && engine->getDocument() == document ? engine : nullptr;
}

void flushRequestsOf(modrix::core::ModelObject* object)
{
    if (modrix::client::Client* client = modrix::client::Client::findClient(object)) {
        client->flushRequests();
    }
}

void printLine(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

engine::SampleDescription::AudioBitDepth bitDepthOf(AudioEncodingSettings* settings)
{
    // Without settings a task renders as the settings' defaults say: float.
    SampleBitDepth* depth = settings != nullptr ? settings->getRenderWavBitDepth() : SampleBitDepth::float32;
    if (depth == SampleBitDepth::int16) {
        return engine::SampleDescription::int16;
    }
    if (depth == SampleBitDepth::int24) {
        return engine::SampleDescription::int24;
    }
    if (depth == SampleBitDepth::float32) {
        return engine::SampleDescription::float32;
    }
    return engine::SampleDescription::AudioBitDepth(5);
}

// The progress cell of a task: the record its helper names, when it holds
// the progress and the cancel word.
uint8_t* progressCellOf(RenderingTask* task)
{
    EngineSharedMemoryHelper* helper = task->getEngineSharedMemoryHelper();
    if (helper == nullptr) {
        return nullptr;
    }
    const SharedMemoryRecord record = helper->resolveRecord();
    return record.size >= BounceProgressCallback::PROGRESS_CELL_SIZE ? record.data : nullptr;
}

// The offline render's state of the engine for as long as it runs: processing
// paused, hardware events blocked, the node manager's rendering flag set.
class OfflineRenderState {
public:
    OfflineRenderState(TamsoEngine* engine, bool realTime) : engine(engine), realTime(realTime)
    {
        if (realTime) {
            return;
        }
        if (HardwareControllerEventHost* host = hardwareControllerEventHost.load(std::memory_order_acquire)) {
            host->setEventsBlocked(true);
            eventsBlocked = true;
        }
        if (engine != nullptr) {
            engine->pauseRealtimeProcessing(false);
            engine->getNodeManager()->rendering.store(1);
        }
    }
    ~OfflineRenderState()
    {
        if (engine != nullptr) {
            engine->resumeRealtimeProcessing(realTime);
            if (!realTime) {
                engine->getNodeManager()->rendering.store(0);
            }
        }
        if (eventsBlocked) {
            if (HardwareControllerEventHost* host = hardwareControllerEventHost.load(std::memory_order_acquire)) {
                host->setEventsBlocked(false);
            }
        }
    }
    OfflineRenderState(const OfflineRenderState&) = delete;
    OfflineRenderState& operator=(const OfflineRenderState&) = delete;

private:
    TamsoEngine* const engine;
    const bool realTime;
    bool eventsBlocked = false;
};

} // namespace

void TamsoDocument::askEngineToProcessRenderQueue()
{
    if (mProcessingRenderQueue) {
        mRenderQueueAskedAgain = true;
        return;
    }
    std::vector<base::core::SmartPtr<RenderingTask>> done;
    bool published = false;
    do {
        mRenderQueueAskedAgain = false;
        std::vector<base::core::SmartPtr<RenderingTask>> pending;
        bool realTime = false;
        for (uint64_t i = 0; i < getQueuedRenderingTasksCount(); ++i) {
            RenderingTask* task = getQueuedRenderingTasksAt(i);
            const bool tried = std::any_of(done.begin(), done.end(), [task](const auto& t) { return t.get() == task; });
            if (task != nullptr && !task->isFinished() && !tried) {
                pending.emplace_back(task);
                realTime = realTime || task->getRealTime();
            }
        }
        if (pending.empty()) {
            break;
        }
        if (!published) {
            publishIsProcessingRenderingQueue(true);
            published = true;
        }
        struct Processing {
            bool& flag;
            explicit Processing(bool& flag) : flag(flag) { flag = true; }
            ~Processing() { flag = false; }
        } processing(mProcessingRenderQueue);
        OfflineRenderState state(engineOf(this), realTime);
        for (const auto& task : pending) {
            renderTask(task.get(), realTime);
            done.push_back(task);
        }
    } while (mRenderQueueAskedAgain);
    if (published) {
        publishIsProcessingRenderingQueue(false);
    }
}

void TamsoDocument::renderTask(RenderingTask* task, bool realTime)
{
    std::vector<AudioRenderingSubTask*> outputs;
    // Held: a real-time render runs the document's events while it waits,
    // and one of them may take an output out of the task.
    std::vector<base::core::SmartPtr<AudioRenderingSubTask>> heldOutputs;
    for (uint64_t i = 0; i < task->getSubTasksCount(); ++i) {
        // Only audio outputs render; any other kind of sub task is passed over.
        if (auto* output = dynamic_cast<AudioRenderingSubTask*>(task->getSubTasksAt(i))) {
            outputs.push_back(output);
            heldOutputs.emplace_back(output);
        }
    }
    printLine("Rendering " + std::to_string(outputs.size()) + " files " + (realTime ? " in real-time" : " offline"));
    task->endMarkerSent = false;
    task->startedRendering();
    flushRequestsOf(this);

    uint8_t* progressCell = progressCellOf(task);
    TamsoEngine* engine = engineOf(this);
    NodeManager* manager = engine != nullptr ? engine->getNodeManager() : nullptr;
    TamsoDocumentNode* root = engine != nullptr ? engine->getRootNode() : nullptr;
    BounceProgressCallback callback(task, outputs, root, this, manager, progressCell,
                                    realTime ? BounceProgressCallback::Mode::realTime
                                             : BounceProgressCallback::Mode::offline);
    String failure; // the renderer's own failure, when it had one
    if (!callback.isCancelRequested()) {
        try {
            if (root == nullptr) {
                throw base::core::IOException(String("The engine is not running"));
            }
            // The real-time bounce writes files only: a streamed output would
            // fail at its open with no path, so the task is refused whole
            // before anything runs, and the queue goes on with the next one.
            if (realTime && std::any_of(outputs.begin(), outputs.end(),
                                        [](AudioRenderingSubTask* output) { return output->isStreaming(); })) {
                throw base::core::IOException(
                    String("Streaming the output of a real-time render is not supported; render it offline"));
            }
            std::vector<engine::OfflineRenderingTask*> tasks;
            // The real-time bounce's writers take each output's path from
            // the output itself: no files are handed over.
            std::vector<base::core::SmartPtr<base::core::RefCountable>> files;
            std::vector<engine::Outport*> outports;
            std::vector<int32_t> latencies;
            for (AudioRenderingSubTask* output : outputs) {
                engine::Processable* source = output->getSourceNode();
                tasks.push_back(output);
                outports.push_back(source != nullptr ? source->getOutport(0) : nullptr);
                latencies.push_back(output->getOutputLatency());
                output->renderJob = &callback;
            }
            // The device keeps processing during a real-time render: the
            // buffers are the audio thread's, and the root clears them there
            // when it takes the message, in the bounce's first chunk (below).
            if (realTime) {
                manager->queueMessageToNode(root, TamsoDocumentNode::clearAllBuffersMessage, nullptr);
            } else {
                root->clearAllBuffers();
                engine->processOfflineBlock();
            }
            // In real time the device goes on meanwhile: what this event asked
            // of the nodes (a transport start sent with the request) is
            // committed only once the bounce is installed, so that its first
            // chunk applies it. A block in between would play into the
            // effects before the file starts, and their tails would be in it.
            if (!realTime) {
                manager->commitPendingMessages();
                root->preProcessChunk();
            }
            AudioEncodingSettings* settings = task->getEncodingSettings();
            const engine::SampleDescription::AudioBitDepth bitDepth = bitDepthOf(settings);
            const bool dither = settings != nullptr && settings->getRenderDither();
            const int32_t rate = settings != nullptr ? settings->getResamplingFrequency() : 0;
            if (realTime) {
                engine->runOfflineTasks(std::move(files), std::move(outports), std::move(latencies), &callback,
                                        bitDepth, dither ? 1 : 0, rate, [manager] { manager->commitPendingMessages(); });
                engine->waitForRealtimeBounce();
                manager->queueMessageToNode(root, TamsoDocumentNode::clearAllBuffersMessage, nullptr);
                manager->commitPendingMessages();
            } else {
                engine->renderToFilesOffline(tasks, &callback, bitDepth, dither, rate);
                manager->commitPendingMessages();
                root->postProcessChunk();
                root->preProcessChunk();
                root->postProcessChunk();
                engine->processOfflineBlock();
                root->clearAllBuffers();
            }
        } catch (const base::core::Exception& e) {
            failure = e.getMessage().isEmpty() ? String("Rendering failed") : e.getMessage();
        } catch (const std::exception& e) {
            failure = String(e.what());
        }
    }
    // The stream lives as long as the render that opened it.
    AudioRenderingSubTask::dropStream();

    // A real-time render's last warp markers are still queued: they belong
    // before the outcome.
    if (realTime && manager != nullptr) {
        manager->processNodeToComponentQueue();
    }
    std::string reason;
    bool failed = !failure.isEmpty();
    for (AudioRenderingSubTask* output : outputs) {
        output->renderJob = nullptr;
        if (!output->hasFailed()) {
            continue;
        }
        if (!reason.empty()) {
            reason += "\n";
        }
        reason += output->getOutputFile().toStdString() + "\n   " + output->getErrorMessage().toStdString();
        output->sendErrorOnce();
        failed = true;
    }
    if (!failure.isEmpty()) {
        reason += (reason.empty() ? "" : "\n") + failure.toStdString();
    }
    const bool cancelled = callback.isCancelRequested();
    task->finishedRendering(!failed && !cancelled, reason.empty() ? String() : String(reason.c_str()));
    flushRequestsOf(this);
    printLine("Finished rendering");
}

} // namespace tmo::core
