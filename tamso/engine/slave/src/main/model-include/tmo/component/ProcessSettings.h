#pragma once

// The engine-wide copies of the open project's settings: the document writes
// them (on the "Object Manager" thread) whenever a value arrives and once
// after it was read; the parts that need them read them here, from any
// thread, without reaching the document. One copy per engine process.

#include <atomic>
#include <cstdint>

#include "base/core/String.h"

namespace tmo::core {

// The project's "compensate_latency_for_audio_recording"; read by the nodes of
// hardware audio sources.
extern std::atomic<bool> compensateLatencyForAudioRecording;
// The ordinal of "clip_launcher_post_recording_action" and the
// "clip_launcher_post_recording_action_time"; read by track recording.
extern std::atomic<int32_t> clipLauncherPostRecordingAction;
extern std::atomic<double> clipLauncherPostRecordingActionTime;
// Set while the user interface assigns a preset (resp. a plug-in preset);
// value atoms (resp. plug-in parameter atoms) attach it to the changes they
// forward.
extern std::atomic<bool> isAssigningPreset;
extern std::atomic<bool> isAssigningPluginPreset;
// The ordinal of the launch quantization in force; written by the project's
// root node.
extern std::atomic<int32_t> currentLaunchQuantization;
// The document's option for automation written in write mode: when set, the
// value change a chain hands to the recorder carries, as its kind, whether
// the chain's absolute input applies (else kind 0), and a continuous value
// keeps its base value while its absolute automation applies. Off by default.
extern std::atomic<bool> inputZeroAppliesAsChangeKind;

// The engine's sample rate (its own context's), 0 without an engine or
// before the engine has one. Any thread.
double engineSampleRate() noexcept;

// The project directory. Any thread, off the audio thread (a small lock
// guards the swap).
base::core::String projectDirectory();
void setProjectDirectory(const base::core::String& path);

} // namespace tmo::core
