#pragma once

// EngineAudioFileReference: one audio file the document plays from. When the
// reference has been read it opens its file in the media manager (the handle
// holds one count for the reference) and attaches its primer, which asks the
// media manager to keep the "block_ranges_to_prime" loaded ahead of playback.
// Playback events that name the reference's lookup id get its handle.
//
// The file, its offset and its decoder never change after the read; only the
// block ranges do. Object-manager thread, except afterRead (the protocol
// client's response thread while the object is read).

#include <cstdint>

#include "engine/media/MediaManager.h"
#include "tmo/core/EngineAudioFileReferenceBase.h"

namespace tmo::core {

class EngineAudioFileReference;

// The reference's loader: the pairs of its "block_ranges_to_prime", read in
// place (no copy), counted by the media manager as priming.
class SamplePrimer final : public engine::SampleDataLoader {
public:
    explicit SamplePrimer(const EngineAudioFileReference& reference) : reference(reference) {}

    bool isPrimer() const override { return true; }
    uint32_t rangeCount() const override;
    int32_t rangeStart(uint32_t i) const override;
    int32_t rangeEnd(uint32_t i) const override;
    void clearRanges() override {}

    // Tells the media manager the current pairs (while attached): all of
    // them, or, with none, that the ranges it was given before are dropped.
    void submit();
    bool hasSubmitted() const noexcept { return submitted; }

private:
    const EngineAudioFileReference& reference;
    bool submitted = false;
};

class EngineAudioFileReference : public EngineAudioFileReferenceBase {
public:
    EngineAudioFileReference() : primer(*this) { setClassTraits(0); }
    // The primer withdraws its ranges and lets go of the handle, then the
    // reference releases its own count (the last one closes the sample).
    ~EngineAudioFileReference() override;

    // Opens the file (once) and attaches the primer. A decoder index that
    // names no registered method opens nothing and prints one line on the
    // standard error stream.
    void afterRead(const modrix::core::ReadOptions& options) override;
    // Stores the pairs, then resubmits them while the primer is attached.
    void setBlockRangesToPrime(const std::vector<int>& value) override;
    // A plain EngineAudioFileReferenceNode: it only carries the reference.
    EngineObjectNode* instantiateNode() override;

    // The sample handle (null before the read or when nothing opened).
    engine::MedaItem* getHandle() const noexcept { return handle; }
    const SamplePrimer& getPrimer() const noexcept { return primer; }

private:
    engine::MedaItem* handle = nullptr;
    SamplePrimer primer;
};

} // namespace tmo::core
