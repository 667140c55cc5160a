#pragma once
// The engine-side bases of a render: the progress callback of a render (Engine::RenderFinishedCallback), one
// output file of an offline render (OfflineRenderingTask) and the real-time bounce task the block loop feeds
// after every chunk (RealtimeRenderTask). The document layer implements them; the engine drives them.

#include "engine/file/SampleFile.h"

#include "base/core/Semaphore.h"

#include <cstdint>

namespace engine {

struct Context;
class Processable;

class RenderFinishedCallback {
public:
    virtual ~RenderFinishedCallback() = default;
    // The frames of the current chunk that still belong to the render range, or -1 when the render is
    // complete or cancelled. Called once per rendered chunk.
    virtual std::int32_t getFramesToRender() = 0;
    // Sets the transport's play position and its two derived positions to the start, without notifying.
    virtual void moveTransportToStart() = 0;
    // Tells the transport node its new play position, the start.
    virtual void resetTransportToStart() = 0;
    // Stops the transport and sets its positions to the end.
    virtual void stopAtEnd() = 0;
    // The start of the render, in beats.
    virtual double getStartBeat() const = 0;
};

// One output file of an offline render.
class OfflineRenderingTask {
public:
    virtual ~OfflineRenderingTask() = default;
    // The node whose first outport carries the stereo signal to write.
    virtual Processable* getSourceNode() = 0;
    // Frames from the render start at which this file begins.
    virtual std::int32_t getStartOffset() = 0;
    // Throw base::core::Exception subclasses (IOException) on failure.
    virtual void openFile(const SampleDescription& description, bool firstTask) = 0;
    virtual void writeFrames(const float* interleaved, std::uint32_t frames) = 0;
    virtual void closeFile(bool lastTask) = 0;
};

// A real-time bounce riding on the device's blocks. Processing thread: beginChunk before the root of every
// chunk, processBlock after it; the engine releases its bounceFinished semaphore once processBlock returns
// false. Writers release writersDone once each when their file is closed.
class RealtimeRenderTask {
public:
    RealtimeRenderTask(RenderFinishedCallback* callback, std::int32_t writerCount) noexcept
        : callback(callback), writerCount(writerCount) {}
    virtual ~RealtimeRenderTask() = default;

    // Marks the task active in this chunk; in the first chunk, places the transport at the start (a render
    // that ends before it rendered a frame must not place it again).
    void beginChunk();
    // The chunk's output is handed to the writers; false once the bounce has reached its end.
    virtual bool processBlock(const Context* context) = 0;
    // Waits, without a time limit, for every writer to finish.
    void waitForWriters();

    RenderFinishedCallback* const callback;
    const std::int32_t writerCount;
    std::uint64_t framesRendered = 0;
    bool activeInChunk = false;
    bool started = false; // the transport was placed at the start
    base::core::Semaphore writersDone{0};
};

} // namespace engine
