#pragma once

// The process-wide tuning of the engine's own time-stretch workers. The
// engine configuration's Molvana settings write a value here when the user
// interface changes it (on the "Object Manager" thread); the workers read
// them on the audio thread and on the background stretch threads, without a
// lock. Each value is one scalar written in one store. Until a change
// arrives they keep the values below; an object read whole changes none.

#include <atomic>
#include <cstdint>

namespace engine::molvana {

// Onset-extension time in milliseconds, read on every processing call; 30.
extern std::atomic<double> onsetExtendMs;
// Fade time in milliseconds, read when a worker is set up; 7.
extern std::atomic<double> fadeMs;
// The sub-band to play alone, -1 for none; read on every processing call.
extern std::atomic<int32_t> soloSubband;
// Sub-band filter-length factor, read when a sub-band worker is set up; 1.
extern std::atomic<double> subbandFilterLengthFactor;
// Sub-band amplifier switch, read on every processing call; on.
extern std::atomic<bool> subbandAmplifierEnabled;
// Sub-band fade time, read at set-up (24-band workers) and on every call
// (complex worker); 50, although the settings attribute's default reads 80.
extern std::atomic<int32_t> subbandFadeTime;

} // namespace engine::molvana
