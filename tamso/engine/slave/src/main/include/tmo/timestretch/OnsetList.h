#pragma once

// OnsetList: what a stretch engine reads of a clip's onset timeline when a
// playback restarts: the onsets in timeline order, each as 32.32 seconds of
// the sample. The onset event timeline's node is one; read on the audio
// thread, where that node lives.

#include <cstddef>
#include <cstdint>

namespace tmo::core {

class OnsetList {
public:
    virtual std::size_t getOnsetCount() const noexcept = 0;
    virtual int64_t getOnsetTime(std::size_t index) const noexcept = 0;

protected:
    ~OnsetList() = default;
};

} // namespace tmo::core
