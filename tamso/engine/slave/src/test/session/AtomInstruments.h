#pragma once

// Test support: instruments made of atoms, as the user interface would send
// them, for the real engine program. A DSP-language atom's compiler-cache
// entry written as the user interface leaves it, the polyphonic note voice
// atom with its twelve per-voice outputs, and the instrument the small
// project's milestone plays: on its instrument track, the notes-in proxy
// feeds a polyphonic note voice atom, each voice runs a compiled sine at the
// voice's pitch, and an audio voice combiner brings the voices to the
// audio-out proxy.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DeviceBounce.h"
#include "tmo/core/RootGenericModuleProcessingStrategy.h"

namespace tmo::common_atoms {
class PolyphonicNoteVoiceAtom;
}
namespace zinth_cache {
class ZinthCompilerCacheEntry;
}

namespace tmo::test {

// A compiler-cache entry: `ir` with the entry points ctor, dtor, start,
// stop, size, process and init, one audio port per channel count given, all
// connected, at `sampleRate` and `blockSize`.
struct ZinthEntry {
    std::string ir;
    std::string name = "atom";
    std::vector<int32_t> audioInputs{2};
    std::vector<int32_t> audioOutputs{2};
    bool polyphonic = false;
    int32_t sampleRate = 48000;
    int32_t blockSize = 512;
};

// The entry object, and `entry` written to `path` in the compact binary
// form (throws base::core::IOException).
base::core::SmartPtr<zinth_cache::ZinthCompilerCacheEntry> makeZinthEntry(const ZinthEntry& entry);
void writeZinthEntry(const std::string& path, const ZinthEntry& entry);

// IR of out = 2 x in over one stereo block of `blockSize` frames (or over
// one compressed frame, marking the output compressed as well).
std::string zinthGainIr(int32_t blockSize);

// IR of a sine of amplitude 0.25 at the pitch of its mono audio input 0 (in
// semitones, 69 is 440 Hz; read once a block when compressed) into its
// stereo audio output; the phase is the instance's state. For 512-frame
// blocks at 48 kHz.
std::string zinthSineIr();

// The entry of zinthSineIr, polyphonic: pitch in, stereo out.
ZinthEntry zinthSineEntry();

// A polyphonic note voice atom of `voices` voices (desired and soft limit),
// its inport the notes, its twelve outputs of the kinds the voice layer
// writes: triggers, seven signals, the voice's notes, the stack index, the
// stack spread and the stack size (the whole numbers on 8-byte trigger
// events).
common_atoms::PolyphonicNoteVoiceAtom* makeNoteVoiceAtom(ContentsMaker& maker, int32_t voices);

// Components around the instrument: a note atom between the notes-in proxy
// and the voice atom (its inport 0 the notes, inports 1 on fed by
// `noteSources`, which `noteConstants` may hold), and a chain after the
// combiner, each fed by the one before, the last feeding the out proxy.
struct InstrumentStages {
    std::vector<core::Component*> noteConstants;
    core::Component* noteAtom = nullptr;
    std::vector<core::Component*> noteSources;
    std::vector<core::Component*> after;
};
using MakeStages = std::function<InstrumentStages(ContentsMaker&)>;

// On `chain`: notes-in proxy -> polyphonic note voice atom (`voices`) -> one
// DSP-language atom per voice (the entry at `entryPath`, its mono input the
// voice's pitch) -> audio voice combiner (`fadeMilliseconds`) -> audio-out
// proxy, the device's module running its voices by `strategy`. The objects
// are appended to `held`.
void addZinthInstrument(core::DeviceChain* chain, uint32_t& nextId, const std::string& entryPath, int32_t voices,
                        int32_t fadeMilliseconds, std::vector<base::core::SmartPtr<modrix::core::ModelObject>>& held,
                        core::RootGenericModuleProcessingStrategy* strategy, const MakeStages& stages = {});

// The small project's own instrument: four voices of the sine of
// `entryPath` (which this writes), combined with a 10 ms fade, on its
// instrument track at unity in the centre, the clip's content ending with its
// four beats, so that the note clip the project holds sounds; the metronome
// stays as it is.
void addDemoInstrument(MilestoneProject& project, const std::string& entryPath,
                       std::vector<base::core::SmartPtr<modrix::core::ModelObject>>& held);

// The milestone's instrument on the small project: the instrument track at
// unity in the centre, played through the master, the metronome off; its
// clip the chord 60/64/67 on beats 0-2 and 72 on beats 3-4, its content
// ending with the clip's four beats; four voices of the sine of
// `entryPath` (which this writes), combined with a 10 ms fade, the voices
// run by `strategy`.
void playZinthInstrument(modrix::core::ModelObject& document, MilestoneProject& project, const std::string& entryPath,
                         std::vector<base::core::SmartPtr<modrix::core::ModelObject>>& held,
                         core::RootGenericModuleProcessingStrategy* strategy =
                             core::RootGenericModuleProcessingStrategy::straight,
                         const MakeStages& stages = {});

} // namespace tmo::test
