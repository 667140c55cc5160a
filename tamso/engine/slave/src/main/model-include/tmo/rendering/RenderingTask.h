#pragma once

// RenderingTask: one queued render. Besides its generated members it keeps
// whether it has ended (a finished task is never rendered again) and whether
// the end warp marker of its files went out (the first output that closes
// sends it for all). "Object Manager" thread.

#include "tmo/core/RenderingTaskBase.h"

namespace tmo::core {

class RenderingTask : public RenderingTaskBase {
public:
    RenderingTask() { setClassTraits(0); }

    // Sends the outcome, then marks the task finished.
    void finishedRendering(bool wasSuccessful, const base::core::String& reason) override;

    bool isFinished() const noexcept { return finished; }

    // Set by the first output that closes its file during a render.
    bool endMarkerSent = false;

private:
    bool finished = false;
};

} // namespace tmo::core
