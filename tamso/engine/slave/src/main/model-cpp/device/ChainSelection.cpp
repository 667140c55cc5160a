/*
 * Keeps the index of the selected chain, or -1 for none, and moves it on messages, on note,
 * controller and program events, and when the host's chain list changes. Moves caused by events go
 * through selectChain, which clamps the index, reorders the recency list and marks a change for
 * publishEffectiveIndex to report later. An index request message instead reports at once.
 * chainAdded and chainRemoved must run after the host has edited its list, because the clamping
 * uses the host's current count.
 */
#include "tmo/device/ChainSelection.h"

#include <algorithm>

namespace tmo::core {

namespace {

constexpr uint32_t STATUS_CONTROL_CHANGE = 0xB;
constexpr uint32_t STATUS_PROGRAM_CHANGE = 0xC;

// The noteId holds the raw message with the status byte lowest: 0x7F40B0 gives 0xB here, 64 from
// firstDataByte and 127 from secondDataByte.
uint32_t statusNibble(const engine::NoteEvent& event) noexcept
{
    return (uint32_t(event.noteId) >> 4) & 0xF;
}

int32_t firstDataByte(const engine::NoteEvent& event) noexcept
{
    return int32_t((uint32_t(event.noteId) >> 8) & 0x7F);
}

int32_t secondDataByte(const engine::NoteEvent& event) noexcept
{
    return int32_t((uint32_t(event.noteId) >> 16) & 0x7F);
}

bool isMidiMessage(const engine::NoteEvent& event, uint32_t status) noexcept
{
    return event.type == engine::NoteEvent::midiMessage && statusNibble(event) == status;
}

} // namespace

ChainSelection::ChainSelection(Host& host, uint32_t seed, const Settings& settings)
    : host(host), settings(settings), selection(settings.selection), generator(seed)
{
    // The entries of recency are distinct chain indices, so later insertions need no allocation
    // until the chain count outgrows this room, and chainAdded then enlarges it.
    recency.reserve(std::max<std::size_t>(host.getChainCount(), 8));
}

// Returns false for an id it does not handle, and ChainSelectorNode then passes the message to its
// base class.
bool ChainSelection::processMessage(uint32_t messageId, int32_t value)
{
    switch (messageId) {
    case MODE_MESSAGE:
        settings.mode = value;
        return true;
    case REQUEST_INDEX_MESSAGE: {
        const int32_t count = chainCount();
        // With 4 chains a request for 9 becomes 3 and one for -2 becomes 0. This path bypasses
        // selectChain, so the order in recency stays as it was.
        const int32_t wanted = count == 0 ? -1 : std::max(std::min(value, count - 1), 0);
        if (wanted != selection) {
            selection = wanted;
            report(EFFECTIVE_INDEX_REPORT, wanted);
        }
        return true;
    }
    case ALL_CHANNELS_MESSAGE:
        settings.allChannels = value != 0;
        return true;
    case CHANNEL_MESSAGE:
        settings.channel = value;
        return true;
    case CC_MESSAGE:
        settings.cc = value;
        return true;
    case BASE_KEY_MESSAGE:
        settings.baseKey = value;
        return true;
    case MIDI_LEARN_MESSAGE:
        settings.midiLearn = value != 0;
        return true;
    case MANUAL_OVERRIDE_MESSAGE:
        settings.manualOverride = value != 0;
        return true;
    default:
        return false;
    }
}

void ChainSelection::selectChain(int32_t index)
{
    const int32_t count = chainCount();
    // Without chains a change is marked even if the selection was -1 already, so the next publish
    // reports -1.
    if (count == 0) {
        selection = -1;
        selectionChanged = true;
        return;
    }
    // Once chains exist, -1 becomes 0 here. Choosing the current chain again returns early, with
    // neither recency nor the change flag touched.
    index = std::max(std::min(index, count - 1), 0);
    if (index == selection) {
        return;
    }
    selection = index;
    selectionChanged = true;
    // Erasing before inserting keeps an index in the list at most once, with the latest selection
    // in front.
    recency.erase(std::remove(recency.begin(), recency.end(), uint16_t(index)), recency.end());
    recency.insert(recency.begin(), uint16_t(index));
}

// Several changes between two calls give a single report, holding the last selection.
void ChainSelection::publishEffectiveIndex()
{
    if (selectionChanged) {
        selectionChanged = false;
        report(EFFECTIVE_INDEX_REPORT, selection);
    }
}

// Probes from start and wraps round: with 4 chains and start 3 the order is 3, 0, 1, 2. The first
// chain without held notes is taken.
void ChainSelection::selectFreeChain(int32_t start)
{
    const auto count = uint64_t(chainCount());
    if (count == 0) {
        // No chain to choose: the selection stays −1.
        selectChain(-1);
        return;
    }
    const auto at = [start, count](uint64_t k) { return uint16_t((uint64_t(int64_t(start)) + k) % count); };
    for (uint64_t k = 0; k < count; ++k) {
        if (!host.chainHoldsNotes(at(k))) {
            selectChain(at(k));
            return;
        }
    }
    // When every chain holds notes, those missing from recency go to its end and so are reused
    // first. With 3 chains, recency {1, 0} and start 2, chain 2 is appended and chosen; the list
    // becomes {2, 1, 0} and chain 0 is next in line.
    for (uint64_t k = 0; k < count; ++k) {
        if (std::find(recency.begin(), recency.end(), at(k)) == recency.end()) {
            recency.push_back(at(k));
        }
    }
    selectChain(recency.back());
}

bool ChainSelection::channelMatches(const engine::NoteEvent& event) const noexcept
{
    return settings.midiLearn || settings.allChannels || event.channel == settings.channel;
}

// Returns true for an event taken as a selection command, even while manualOverride holds the
// selection still. The two free modes return false even when they move it.
bool ChainSelection::applySelectionEvent(const engine::NoteEvent& event)
{
    const int32_t count = chainCount();
    switch (settings.mode) {
    case FREE_ROBIN:
        if (isNoteOn(event) && !settings.manualOverride) {
            selectFreeChain(selection + 1);
        }
        return false;
    case FREE_VOICE:
        if (isNoteOn(event) && !settings.manualOverride) {
            selectFreeChain(0);
        }
        return false;
    case KEYS: {
        if (!isNoteOn(event)) {
            return false;
        }
        // The learning note goes on to the code below with the new base key, so its offset is 0
        // and it selects the first chain.
        if (settings.midiLearn) {
            settings.channel = event.channel;
            settings.baseKey = event.key;
            settings.midiLearn = false;
            report(CHANNEL_REPORT, event.channel);
            report(BASE_KEY_REPORT, event.key);
            host.reportSelection(MIDI_LEARN_OFF_REPORT, nullptr);
        } else if (!settings.allChannels && event.channel != settings.channel) {
            return false;
        }
        // The unsigned difference lets one comparison reject keys on both sides. With base key 36
        // and 4 chains, keys 36 to 39 give 0 to 3, while key 35 wraps to 4294967295.
        const uint32_t offset = uint32_t(event.key - settings.baseKey);
        if (offset >= uint32_t(count)) {
            return false;
        }
        if (!settings.manualOverride) {
            selectChain(int32_t(offset));
        }
        return true;
    }
    case CC: {
        if (!isMidiMessage(event, STATUS_CONTROL_CHANGE) || !channelMatches(event)) {
            return false;
        }
        if (settings.midiLearn) {
            settings.channel = event.channel;
            settings.cc = firstDataByte(event);
            settings.midiLearn = false;
            report(CHANNEL_REPORT, event.channel);
            report(CC_REPORT, settings.cc);
            host.reportSelection(MIDI_LEARN_OFF_REPORT, nullptr);
        } else if (firstDataByte(event) != settings.cc) {
            return false;
        }
        if (!settings.manualOverride) {
            if (count == 0) {
                // Nothing to divide the controller's range by: the selection stays −1.
                selectChain(-1);
            } else {
                // With 4 chains the step is 32, so values 96 to 127 give chain 3. With 3 chains it
                // is 42, and 127 gives 3, which selectChain clamps to 2. Capping the count at 127
                // keeps the quotient from reaching 0.
                const int32_t step = 128 / std::min(count, 127);
                selectChain(secondDataByte(event) / (step >= 2 ? step : 1));
            }
        }
        return true;
    }
    case PROGRAM_CHANGE:
        if (!isMidiMessage(event, STATUS_PROGRAM_CHANGE)) {
            return false;
        }
        if (settings.midiLearn) {
            settings.channel = event.channel;
            settings.midiLearn = false;
            report(CHANNEL_REPORT, event.channel);
            host.reportSelection(MIDI_LEARN_OFF_REPORT, nullptr);
        } else if (!channelMatches(event)) {
            return false;
        }
        if (!settings.manualOverride) {
            // The program number is the index itself: program 10 with 4 chains is clamped to chain
            // 3.
            selectChain(firstDataByte(event));
        }
        return true;
    default:
        return false;
    }
}

bool ChainSelection::isSelectionEvent(const engine::NoteEvent& event) const
{
    switch (settings.mode) {
    case KEYS:
        return isNoteOn(event) && channelMatches(event) &&
               uint32_t(event.key - settings.baseKey) < uint32_t(chainCount());
    case CC:
        if (!isMidiMessage(event, STATUS_CONTROL_CHANGE)) {
            return false;
        }
        return settings.midiLearn ||
               ((settings.allChannels || event.channel == settings.channel) && firstDataByte(event) == settings.cc);
    case PROGRAM_CHANGE:
        return isMidiMessage(event, STATUS_PROGRAM_CHANGE) && channelMatches(event);
    default:
        return false;
    }
}

void ChainSelection::advanceOnNoteOn(const engine::NoteEvent& event)
{
    if (settings.manualOverride || !isNoteOn(event)) {
        return;
    }
    const int32_t count = chainCount();
    switch (settings.mode) {
    case RANDOM_OTHER:
        // Draws among the other chains by leaving a gap at the current one: with 4 chains and
        // selection 1, the draws 0, 1, 2 become 0, 2, 3.
        if (count >= 2) {
            auto chain = int32_t(drawUniform(uint32_t(count - 2)));
            if (selection >= 0 && chain >= selection) {
                ++chain;
            }
            selectChain(chain);
        } else {
            selectChain(0);
        }
        break;
    case RANDOM:
        selectChain(count >= 2 ? int32_t(drawUniform(uint32_t(count - 1))) : 0);
        break;
    case ROUND_ROBIN:
        // The test for 0 keeps the remainder from dividing by zero.
        selectChain(count == 0 ? 0 : (selection + 1) % count);
        break;
    default:
        break;
    }
}

// The range is inclusive. For range 2 there are 3 outcomes and the limit is 4294967295, so just
// the top 32-bit value is drawn again.
uint32_t ChainSelection::drawUniform(uint32_t range)
{
    if (range == UINT32_MAX) {
        return uint32_t(generator());
    }
    const uint64_t outcomes = uint64_t(range) + 1;
    const uint64_t span = uint64_t(1) << 32;
    // Draws at or above the last whole multiple of the outcome count would
    // favour the low outcomes.
    const uint64_t limit = span - span % outcomes;
    uint64_t value;
    do {
        value = uint64_t(generator());
    } while (value >= limit);
    return uint32_t(value % outcomes);
}

void ChainSelection::chainAdded(std::size_t index)
{
    for (uint16_t& entry : recency) {
        if (entry >= index) {
            ++entry;
        }
    }
    if (recency.capacity() < host.getChainCount()) {
        recency.reserve(host.getChainCount());
    }
    // Until makeReady, the starting selection is left alone, since it may name a chain that is yet
    // to be added.
    if (!ready) {
        return;
    }
    if (host.getChainCount() == 1 || selection == -1) {
        selectChain(0);
    } else if (selection >= int32_t(index)) {
        // The same chain stays selected under its new number: with selection 2, a chain added at 1
        // makes it 3.
        selectChain(selection + 1);
    }
}

void ChainSelection::chainRemoved(std::size_t index)
{
    recency.erase(std::remove(recency.begin(), recency.end(), uint16_t(index)), recency.end());
    for (uint16_t& entry : recency) {
        if (entry > index) {
            --entry;
        }
    }
    // A selection of −1 counts as above every index.
    selectChain(index < uint32_t(selection) ? selection - 1 : selection);
}

void ChainSelection::chainsCleared()
{
    recency.clear();
    selection = -1;
}

// Clamps the starting selection against the chains present; a repeated call with a valid selection
// changes nothing.
void ChainSelection::makeReady()
{
    ready = true;
    selectChain(selection);
}

} // namespace tmo::core
