#pragma once

// The DSP-language compiles queued or running in the process, counted by
// the atoms that asked for them (object-manager thread) and shown to the
// user interface in the document's status block (audio thread).

#include <atomic>
#include <cstdint>

namespace tmo::core {

inline std::atomic<int32_t> dspCompilesPending{0};

} // namespace tmo::core
