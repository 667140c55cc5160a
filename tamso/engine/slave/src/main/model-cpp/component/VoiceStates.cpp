/*
 * Sizes the per-voice arrays for at most MAX_VOICES voices, all of them free at first.
 */
#include "tmo/component/VoiceStates.h"

#include <algorithm>

namespace tmo::core {

// The other arrays take their length from `current`, so it must be declared before them in the
// class.
VoiceStates::VoiceStates(uint32_t voices, RootGenericModuleNode* owner)
    : current(std::min(voices, MAX_VOICES), FREE),
      requested(current.size(), FREE),
      releaseOffsets(current.size(), 0),
      startOffsets(current.size(), -1),
      noteIds(current.size(), 0),
      channels(current.size(), 0),
      keys(current.size(), 0),
      owner(owner)
{
    activeVoices.reserve(current.size());
}

} // namespace tmo::core
