#pragma once

// EngineWavetable: one wavetable file of the document (its
// "engine_wavetable_path"). The file is read once, when the object has been
// read (afterRead); the playback and spectral forms the wavetable atoms ask
// for are built on first request and cached for the object's life. Holders
// keep their own references, so data in use outlives the object.
//
// afterRead runs on the protocol client's response thread while the object
// is read; every other operation on the "Object Manager" thread. The caches
// take no lock: only that thread touches them.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/core/SmartPtr.h"
#include "tmo/core/EngineWavetableBase.h"
#include "tmo/oscillator/WavetableData.h"

namespace tmo::core {

class EngineWavetable : public EngineWavetableBase {
public:
    EngineWavetable() { setClassTraits(0); }

    // Loads the file (once). A file that cannot be read prints one line on
    // standard error and leaves the wavetable without data.
    void afterRead(const modrix::core::ReadOptions& options) override;
    // Loads `path` as afterRead does; for objects made in process.
    void load(const std::string& path);

    // The raw cycles; null before a successful load.
    const base::core::SmartPtr<WavetableData>& getWavetableData() const noexcept { return data; }
    // The band-limited tables for `phaseMode` ("diffused" 0, "original" 1,
    // "aligned" 2; others are read as "original") and `unisonPhaseSpread`,
    // built on the first request. Null without data, or for data the tables
    // cannot be built from (refused once, with one line on standard error).
    base::core::SmartPtr<PlaybackWavetableData> createPlaybackWavetableData(std::int32_t phaseMode,
                                                                            bool unisonPhaseSpread);
    // The first `partialCount` partials of every cycle, cached per count;
    // null without data or when refused (as above).
    base::core::SmartPtr<SpectralWavetableData> createSpectralWavetableData(std::int32_t partialCount);

private:
    static constexpr int kPlaybackSlots = 6;

    base::core::SmartPtr<WavetableData> data;
    base::core::SmartPtr<PlaybackWavetableData> playback[kPlaybackSlots];
    bool playbackRefused[kPlaybackSlots] = {};
    std::unordered_map<std::int32_t, base::core::SmartPtr<SpectralWavetableData>> spectral;
};

} // namespace tmo::core
