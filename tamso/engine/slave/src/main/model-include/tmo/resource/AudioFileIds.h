#pragma once

// The ids under which the media manager tracks the audio files being written.
// The renderer's outputs and the recorders' files draw from one process-wide
// counter, so no two files in the process share an id. Any thread.

#include <atomic>
#include <cstdint>

namespace tmo::core {

inline std::atomic<int32_t> nextAudioFileId{0};

// The counter incremented; the new value is the file's id.
inline int32_t takeAudioFileId() noexcept
{
    return nextAudioFileId.fetch_add(1) + 1;
}

} // namespace tmo::core
