#include "tmo/document/BounceProgressCallback.h"

#include <cmath>
#include <cstring>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "tmo/rendering/AudioRenderingSubTask.h"
#include "tmo/engine/BeatTimeConversion.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/document/RealtimeBounceRenderTask.h"
#include "tmo/rendering/RenderingTask.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/document/TamsoDocumentNode.h"
#include "tmo/master/Transport.h"
#include "tmo/master/TransportNode.h"

namespace tmo::core {

namespace {

constexpr double BEAT_ONE = 4294967296.0;

} // namespace

BounceProgressCallback::BounceProgressCallback(RenderingTask* task, std::vector<AudioRenderingSubTask*> outputs,
                                               TamsoDocumentNode* root, TamsoDocument* document,
                                               NodeManager* nodeManager, uint8_t* progressCell, Mode mode)
    : task(task),
      outputs(std::move(outputs)),
      root(root),
      document(document),
      nodeManager(nodeManager),
      progressCell(progressCell),
      mode(mode),
      start(beatsToBeatTime(task->getStartBeatTime())),
      end(beatsToBeatTime(task->getEndBeatTime()))
{
}

bool BounceProgressCallback::isCancelRequested() const noexcept
{
    if (progressCell == nullptr) {
        return false;
    }
    int32_t cancel;
    std::memcpy(&cancel, progressCell + CANCEL_OFFSET, sizeof cancel);
    return cancel != 0;
}

int32_t BounceProgressCallback::getFramesToRender()
{
    if (failedOutputCount.load() == int32_t(outputs.size())) {
        return -1;
    }
    const engine::Context& context = root->getMainContext();
    const int32_t frames = int32_t(context.chunkLength);
    const int64_t last = context.getBeatTimeAt(frames > 0 ? frames - 1 : 0);

    // The transport's grid ticks in the block. A tick at or beyond the
    // render's end is not part of the rendered audio: it would put a point at
    // or past the file's end, and the end point would then be refused as not
    // after it.
    for (int32_t i = 0; i < context.beatEventCount; ++i) {
        const engine::BeatEvent& point = context.beatEvents[i];
        if (point.position >= end) {
            continue;
        }
        const double beats = double(point.position - start) / BEAT_ONE;
        const double seconds =
            context.inverseSampleRate * (double(framesRendered) + double(point.sampleTime) / BEAT_ONE);
        reportWarpMarker(beats, seconds);
    }

    const bool cancel = isCancelRequested();
    if (progressCell != nullptr && calls % PROGRESS_PERIOD == 0 && end != start) {
        const double progress = double(last - start) / double(end - start);
        if (progress >= 0.0 && progress <= 1.0) {
            std::memcpy(progressCell, &progress, sizeof progress);
        }
    }
    ++calls;
    if (mode == Mode::offline && nodeManager != nullptr) {
        nodeManager->processNodeToComponentQueue();
    }
    if (last >= end && frames > 0) {
        int32_t first = 0;
        while (first < frames && context.getBeatTimeAt(first) < end) {
            ++first;
        }
        return first;
    }
    if (cancel) {
        return -1;
    }
    framesRendered += frames;
    return frames;
}

void BounceProgressCallback::reportWarpMarker(double beats, double seconds)
{
    if (mode == Mode::offline) {
        task->addWarpMarker(beats, seconds);
        for (AudioRenderingSubTask* output : outputs) {
            output->addWarpMarker(beats, seconds);
        }
        return;
    }
    if (document != nullptr) {
        engine::ArgumentsToObject* arguments = engine::ArgumentsToObject::createWithObject(task);
        arguments->addDouble(beats);
        arguments->addDouble(seconds);
        if (nodeManager != nullptr) {
            nodeManager->sendMessageToComponent(document, TamsoDocument::WARP_MARKER_REPORT, arguments);
        } else {
            document->handleNodeMessage(TamsoDocument::WARP_MARKER_REPORT, arguments);
            delete arguments;
        }
    }
    if (realtimeTask != nullptr) {
        realtimeTask->addWarpMarkerToFiles(beats, seconds);
    }
}

void BounceProgressCallback::placeTransport(int64_t position, bool playing)
{
    TransportNode* transport = root->getTransportNode();
    if (transport == nullptr) {
        return;
    }
    if (playing) {
        // The bounce's own placement: the user interface's start time stays.
        transport->setPlayPosition(position, TransportNode::ReportPosition::no);
    } else {
        transport->endRender(position);
    }
}

// The warm-up before an offline render runs with the transport placed at the
// start, not playing: a playing warm-up would launch clips and advance their
// loops before the render, and the file would begin in the middle of them.
void BounceProgressCallback::moveTransportToStart()
{
    if (TransportNode* transport = root->getTransportNode()) {
        transport->placeForRender(start);
    }
}

// The render plays the project from its start: a transport left standing
// would never reach the end, and the render would not finish.
void BounceProgressCallback::resetTransportToStart()
{
    placeTransport(start, true);
}

void BounceProgressCallback::stopAtEnd()
{
    Transport* transport = document != nullptr ? document->getTransport() : nullptr;
    placeTransport(transport != nullptr ? beatsToBeatTime(transport->getPlaybackStartTime()) : 0, false);
}

double BounceProgressCallback::getStartBeat() const
{
    return task->getStartBeatTime();
}

} // namespace tmo::core
