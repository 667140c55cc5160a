#pragma once

// ChainSelection: which nested chain of a selector is the selected one, and
// every rule that moves it: by hand through the index parameter, round
// robin, random, the first chain without notes, by key, by controller or by
// program change, with learning of channel, key and controller.
//
// The selector nodes own one and tell it of their chain list; it asks them
// (Host) how many chains there are and whether a chain holds notes, and hands
// them its reports for the model (the selection, what it learned).
//
// Threads: the audio thread only (messages are applied there too). Nothing
// allocates except growing the recency list when chains are added.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"

namespace tmo::core {

class ChainSelection {
public:
    // Ordinals of "chain_selector_mode".
    enum Mode : int32_t {
        MANUAL = 0,
        ROUND_ROBIN = 1,
        FREE_ROBIN = 2,
        RANDOM = 3,
        KEYS = 4,
        CC = 5,
        PROGRAM_CHANGE = 6,
        RANDOM_OTHER = 7,
        FREE_VOICE = 8,
    };
    // Model to node.
    enum Message : uint32_t {
        MODE_MESSAGE = 242,
        REQUEST_INDEX_MESSAGE = 243,
        ALL_CHANNELS_MESSAGE = 245,
        CHANNEL_MESSAGE = 246, // zero-based
        CC_MESSAGE = 247,
        BASE_KEY_MESSAGE = 248,
        MIDI_LEARN_MESSAGE = 249,
        MANUAL_OVERRIDE_MESSAGE = 250,
    };
    // Node to model.
    enum Report : uint32_t {
        EFFECTIVE_INDEX_REPORT = 244,
        CHANNEL_REPORT = 246,
        CC_REPORT = 247,
        BASE_KEY_REPORT = 248,
        MIDI_LEARN_OFF_REPORT = 251,
    };

    class Host {
    public:
        virtual std::size_t getChainCount() const = 0;
        // No held or sustained note and no pedal down in the chain.
        virtual bool chainHoldsNotes(std::size_t chain) const = 0;
        // A report for the model: one int32, or none when `value` is null.
        virtual void reportSelection(uint32_t reportId, const int32_t* value) = 0;

    protected:
        ~Host() = default;
    };

    // The model's values the node starts from.
    struct Settings {
        int32_t mode = MANUAL;
        bool allChannels = true;
        int32_t channel = 0; // zero-based
        int32_t baseKey = 0;
        int32_t cc = 1;
        bool midiLearn = false;
        bool manualOverride = false;
        int32_t selection = -1;
    };

    // `seed` seeds the generator private to this selection.
    ChainSelection(Host& host, uint32_t seed, const Settings& settings);

    // Applies a model message; false for an id that is not the selector's.
    bool processMessage(uint32_t messageId, int32_t value);

    // Clamps into the chain list (−1 without chains, which always counts as
    // a change); a change moves the chain to the front of the recency list.
    void selectChain(int32_t index);
    // Reports the selection when it changed since the last report.
    void publishEffectiveIndex();
    // The first chain from `start` on (wrapping) that holds no notes; when
    // all do, the one selected least recently.
    void selectFreeChain(int32_t start);
    // Learns or selects by key, controller or program change; true for a
    // selection event of those modes (which is then not routed). The free
    // modes pick a chain for a note-on here.
    bool applySelectionEvent(const engine::NoteEvent& event);
    bool isSelectionEvent(const engine::NoteEvent& event) const;
    // Round robin and random modes move on after a note-on.
    void advanceOnNoteOn(const engine::NoteEvent& event);

    // The chain list changed (after the container's own edit).
    void chainAdded(std::size_t index);
    void chainRemoved(std::size_t index);
    void chainsCleared();
    // From the first settings refresh on, adding chains may move the selection.
    void makeReady();
    void reset() { recency.clear(); }

    // The selection pass of one block: for each index event in order, the
    // manual selection, then `perIndexEvent(event, selectionBefore)`, then
    // the note events up to the next index event's time (all that remain
    // after the last one), each through `route(event)` unless it selected.
    // Without index events nothing is handled.
    template <class PerIndexEvent, class Route>
    void runPass(const engine::EventBufferBase* indexEvents, const engine::NoteEvent* notes, uint32_t noteCount,
                 PerIndexEvent&& perIndexEvent, Route&& route);

    // A uniform integer in [0, range] by rejection over 32-bit draws.
    uint32_t drawUniform(uint32_t range);

    int32_t getSelection() const noexcept { return selection; }
    bool hasSelectionChanged() const noexcept { return selectionChanged; }
    const Settings& getSettings() const noexcept { return settings; }
    const std::vector<uint16_t>& getRecency() const noexcept { return recency; }
    bool isReady() const noexcept { return ready; }

private:
    static bool isNoteOn(const engine::NoteEvent& event) noexcept { return event.type == engine::NoteEvent::noteOn; }
    bool channelMatches(const engine::NoteEvent& event) const noexcept;
    void report(uint32_t reportId, int32_t value) { host.reportSelection(reportId, &value); }
    void handleNotes(const engine::NoteEvent* notes, uint32_t begin, uint32_t end, auto& route);
    int32_t chainCount() const noexcept { return int32_t(host.getChainCount()); }

    Host& host;
    Settings settings;
    int32_t selection;
    bool selectionChanged = false;
    bool ready = false;
    std::vector<uint16_t> recency;
    std::mt19937 generator;
};

template <class PerIndexEvent, class Route>
void ChainSelection::runPass(const engine::EventBufferBase* indexEvents, const engine::NoteEvent* notes,
                             uint32_t noteCount, PerIndexEvent&& perIndexEvent, Route&& route)
{
    if (indexEvents == nullptr) {
        return;
    }
    uint32_t next = 0;
    for (uint32_t i = 0; i < indexEvents->count; ++i) {
        const auto& event = indexEvents->event<engine::IntEvent>(i);
        const int32_t before = selection;
        if (settings.mode == MANUAL) {
            selectChain(event.value < 0 ? 0 : event.value);
        }
        perIndexEvent(event, before);
        uint32_t end = noteCount;
        if (i + 1 < indexEvents->count) {
            const engine::time_fx1616 limit = indexEvents->event<engine::IntEvent>(i + 1).time;
            end = next;
            while (end < noteCount && notes[end].time <= limit) {
                ++end;
            }
        }
        handleNotes(notes, next, end, route);
        next = end;
    }
}

void ChainSelection::handleNotes(const engine::NoteEvent* notes, uint32_t begin, uint32_t end, auto& route)
{
    const int32_t mode = settings.mode;
    if (mode == KEYS || mode == CC || mode == PROGRAM_CHANGE) {
        // Events of one time select first, so that a note at the time of its
        // selection key already goes to the new chain.
        for (uint32_t group = begin; group < end;) {
            uint32_t groupEnd = group + 1;
            while (groupEnd < end && notes[groupEnd].time == notes[group].time) {
                ++groupEnd;
            }
            for (uint32_t j = group; j < groupEnd; ++j) {
                applySelectionEvent(notes[j]);
            }
            for (uint32_t j = group; j < groupEnd; ++j) {
                if (!isSelectionEvent(notes[j])) {
                    route(notes[j]);
                }
            }
            group = groupEnd;
        }
        return;
    }
    for (uint32_t j = begin; j < end; ++j) {
        if (!applySelectionEvent(notes[j])) {
            route(notes[j]);
        }
        advanceOnNoteOn(notes[j]);
    }
}

} // namespace tmo::core
