#pragma once

// The engine-wide copies of the engine configuration's settings that no
// lower library holds: the configuration writes them (on the "Object
// Manager" thread) at `start` and whenever a value arrives; the parts that
// need them read them from any thread, audio threads included, without a
// lock. Until `start`, and in render mode throughout, they keep the values
// below. The processing core holds its own (engine::simulateUnderruns,
// engine::audioDeviceNotRespondingTimeoutMs) and the base library the
// assertion switch (base::core::assertionsEnabled).

#include <atomic>
#include <cstdint>

namespace tmo::engine_configuration {

// "recording_correction_offset", in frames; 0.
extern std::atomic<int32_t> recordingCorrectionOffset;
// "always_play_metronome_during_pre_roll"; off.
extern std::atomic<bool> alwaysPlayMetronomeDuringPreRoll;
// "should_check_document_invariants", read by the document's object manager; on.
extern std::atomic<bool> shouldCheckDocumentInvariants;
// "play_partial_notes", read by the note sequencers; off.
extern std::atomic<bool> playPartialNotes;
// "should_trace_in_plugin_host" and "should_debug_plugin_host": the trace and
// debug arguments of plug-in host processes; off.
extern std::atomic<bool> shouldTraceInPluginHost;
extern std::atomic<bool> shouldDebugPluginHost;
// "should_simulate_physical_hdd_performance", read by the background sample
// writer's file output; off.
extern std::atomic<bool> shouldSimulatePhysicalHddPerformance;
// "is_engine_media_manager_logging_enabled", read by the media manager and
// the streaming readers; off.
extern std::atomic<bool> isEngineMediaManagerLoggingEnabled;

} // namespace tmo::engine_configuration
