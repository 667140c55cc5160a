/*
 * Builds polyphonic test instruments out of atoms and puts them on a track's device chain. LLVM IR
 * text goes into a compiler-cache entry, the entry is written to a file, and the compiled atom in
 * the instrument carries that file's path. The two functions that set up the small project write
 * the file first, then prepare the track and the clip, and add the device last. The objects made
 * for the device end up referenced from the caller's held list.
 */
#include "AtomInstruments.h"

#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/component/Port.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/InportConnection.h"
#include "tmo/core/NotePortBase.h"
#include "tmo/core/NoteTriggerPortBase.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/core/TriggerPortBase.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/master/Metronome.h"
#include "tmo/math/ZinthAtom.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/voice/AudioVoiceCombinerAtom.h"
#include "tmo/voice/PolyphonicNoteVoiceAtom.h"
#include "zinth_cache/PortInfo.h"
#include "zinth_cache/PortKind.h"
#include "zinth_cache/ZinthCacheModule.h"
#include "zinth_cache/ZinthCompilerCacheEntry.h"

namespace tmo::test {

using base::core::SmartPtr;
using base::core::String;

namespace {

// The cast is unchecked, so c must be the class definition that belongs to T.
template <class T>
SmartPtr<T> makeObject(modrix::core::ClassDefinition* c)
{
    uint32_t nextId = 1;
    // This local reference holds the object until the returned pointer has taken its own.
    SmartPtr<modrix::core::ModelObject> object = makeWithRequiredTargets(c, nextId);
    return SmartPtr<T>(static_cast<T*>(object.get()));
}

} // namespace

SmartPtr<zinth_cache::ZinthCompilerCacheEntry> makeZinthEntry(const ZinthEntry& e)
{
    // Called for its effect, with the result dropped, before the cache module's instance is read.
    engineModel();
    auto* cache = zinth_cache::ZinthCacheModule::instance;
    auto entry = makeObject<zinth_cache::ZinthCompilerCacheEntry>(cache->zinthCompilerCacheEntryClass.get());
    entry->setLlvmIr(String(e.ir.c_str()));
    // These seven names must match the functions the IR defines; both IR texts below use exactly
    // this set.
    entry->setConstructorSymbol(String("ctor"));
    entry->setDestructorSymbol(String("dtor"));
    entry->setStartSymbol(String("start"));
    entry->setStopSymbol(String("stop"));
    entry->setSizeofSymbol(String("size"));
    entry->setProcessSymbol(String("process"));
    entry->setInitValueOutportsSymbol(String("init"));
    entry->setName(String(e.name.c_str()));
    entry->setSampleRate(e.sampleRate);
    entry->setBlockSize(e.blockSize);
    entry->setIsPolyphonic(e.polyphonic);
    // Position in the vector serves as both port index and insert position, and the value is the
    // port's channel count: {1, 2} gives a mono port 0 and a stereo port 1.
    const auto add = [&](const std::vector<int32_t>& channels, bool input) {
        for (std::size_t i = 0; i < channels.size(); ++i) {
            auto port = makeObject<zinth_cache::PortInfo>(cache->portInfoClass.get());
            port->setKind(zinth_cache::PortKind::audio);
            port->setIndex(int32_t(i));
            port->setChannelCount(channels[i]);
            if (input) {
                entry->insertIntoAudioInputs(port.get(), int32_t(i));
            } else {
                entry->insertIntoAudioOutputs(port.get(), int32_t(i));
            }
        }
    };
    add(e.audioInputs, true);
    add(e.audioOutputs, false);
    // One flag per port, so the lengths follow the port lists; an empty list gives an empty flag
    // vector.
    entry->setIsInputConnected(std::vector<bool>(e.audioInputs.size(), true));
    entry->setIsOutputConnected(std::vector<bool>(e.audioOutputs.size(), true));
    return entry;
}

void writeZinthEntry(const std::string& path, const ZinthEntry& entry)
{
    // The temporary owner lives until the end of this statement, so the raw pointer stays valid
    // for the whole write.
    writeObjectFile(path, makeZinthEntry(entry).get());
}

std::string zinthGainIr(int32_t blockSize)
{
    // The loop counts samples, not frames: a block of 512 stereo frames gives 1024 rounds. When
    // bit 0 of the input mask is set, it handles 8 floats instead and sets bit 0 of the output
    // mask, leaving the other bits as they were. The end test comes after the first round and
    // compares for equality, so blockSize must be above zero.
    return R"(
define void @ctor(i8* %s, i8* %m) { ret void }
define void @dtor(i8* %s) { ret void }
define void @start(i8* %s, i32 %e) { ret void }
define void @stop(i8* %s) { ret void }
define i64 @size() { ret i64 32 }
define void @init(i8* %s, i8* %ev) { ret void }
define i32 @process(i8* %s, float** %in, i64 %inmask, float** %out, i64* %outmask, i8* %evin, i8* %evout) {
entry:
  %x = load float*, float** %in
  %y = load float*, float** %out
  %c = and i64 %inmask, 1
  %compressed = icmp ne i64 %c, 0
  %n = select i1 %compressed, i32 8, i32 )" + std::to_string(2 * blockSize) + R"(
  br label %loop
loop:
  %i = phi i32 [0, %entry], [%next, %loop]
  %px = getelementptr float, float* %x, i32 %i
  %v = load float, float* %px
  %v2 = fmul float %v, 2.0
  %py = getelementptr float, float* %y, i32 %i
  store float %v2, float* %py
  %next = add i32 %i, 1
  %done = icmp eq i32 %next, %n
  br i1 %done, label %end, label %loop
end:
  %old = load i64, i64* %outmask
  %new = or i64 %old, %c
  store i64 %new, i64* %outmask
  ret i32 2
}
)";
}

std::string zinthSineIr()
{
    // The phase is a double at the start of the instance state, so it carries on from block to
    // block and separately per instance. Pitch 69 gives exp2(0) x 440 = 440 Hz, a step of 440 /
    // 48000 or about 0.00917 cycles per frame; pitch 81 gives 880 Hz. One subtraction is enough to
    // wrap the phase while the step stays below 1. Frame i lands in samples 2i and 2i + 1, so
    // frame 3 fills 6 and 7. A compressed input is read at index 0 throughout, yet 512 full frames
    // are written.
    return R"(
declare double @sin(double)
declare double @exp2(double)
define void @ctor(i8* %s, i8* %m) { ret void }
define void @dtor(i8* %s) { ret void }
define void @start(i8* %s, i32 %e) { ret void }
define void @stop(i8* %s) { ret void }
define i64 @size() { ret i64 32 }
define void @init(i8* %s, i8* %ev) { ret void }
define i32 @process(i8* %s, float** %in, i64 %inmask, float** %out, i64* %outmask, i8* %evin, i8* %evout) {
entry:
  %x = load float*, float** %in
  %y = load float*, float** %out
  %c = and i64 %inmask, 1
  %compressed = icmp ne i64 %c, 0
  %ps = bitcast i8* %s to double*
  br label %loop
loop:
  %i = phi i32 [0, %entry], [%next, %loop]
  %at = select i1 %compressed, i32 0, i32 %i
  %px = getelementptr float, float* %x, i32 %at
  %pitch = load float, float* %px
  %pd = fpext float %pitch to double
  %semitones = fsub double %pd, 69.0
  %octaves = fdiv double %semitones, 12.0
  %ratio = call double @exp2(double %octaves)
  %hz = fmul double %ratio, 440.0
  %step = fdiv double %hz, 48000.0
  %phase = load double, double* %ps
  %advanced = fadd double %phase, %step
  %over = fcmp oge double %advanced, 1.0
  %wrapped = fsub double %advanced, 1.0
  %next.phase = select i1 %over, double %wrapped, double %advanced
  store double %next.phase, double* %ps
  %angle = fmul double %next.phase, 0x401921FB54442D18
  %sine = call double @sin(double %angle)
  %scaled = fmul double %sine, 0.25
  %v = fptrunc double %scaled to float
  %left = mul i32 %i, 2
  %pl = getelementptr float, float* %y, i32 %left
  store float %v, float* %pl
  %right = add i32 %left, 1
  %pr = getelementptr float, float* %y, i32 %right
  store float %v, float* %pr
  %next = add i32 %i, 1
  %done = icmp eq i32 %next, 512
  br i1 %done, label %end, label %loop
end:
  ret i32 2
}
)";
}

ZinthEntry zinthSineEntry()
{
    // The sample rate and block size stay at the struct's defaults, 48000 and 512, which are the
    // numbers written into the IR; changing one side means changing the other.
    ZinthEntry entry;
    entry.ir = zinthSineIr();
    entry.name = "sine";
    // One port with one channel, not a count of ports; likewise the output is a single port with
    // two channels.
    entry.audioInputs = {1};
    entry.audioOutputs = {2};
    entry.polyphonic = true;
    return entry;
}

// The outport positions are a fixed layout that connections refer to by index: 0 triggers, 1 to 7
// mono signals, 8 notes, 9 a trigger port, 10 mono, 11 a trigger port. Ports are inserted in
// ascending order, so each goes to the current end of the list.
common_atoms::PolyphonicNoteVoiceAtom* makeNoteVoiceAtom(ContentsMaker& maker, int32_t voices)
{
    core::TamsoCoreModule& m = *core::TamsoCoreModule::instance;
    auto port = [&](modrix::core::ClassDefinition* c) { return maker.make<core::Port>(c); };
    auto* atom = maker.make<common_atoms::PolyphonicNoteVoiceAtom>(
        common_atoms::TamsoCommonAtomsModule::instance->polyphonicNoteVoiceAtomClass.get());
    atom->insertIntoInPorts(port(m.notePortClass.get()), 0);
    atom->insertIntoOutPorts(port(m.noteTriggerPortClass.get()), 0);
    // The first of these, outport 1, is the pitch that addZinthInstrument connects to the sine.
    for (int i = 1; i <= 7; ++i) {
        atom->insertIntoOutPorts(maker.monoPort(), i);
    }
    atom->insertIntoOutPorts(port(m.notePortClass.get()), 8);
    atom->insertIntoOutPorts(port(m.triggerPortClass.get()), 9);
    atom->insertIntoOutPorts(maker.monoPort(), 10);
    atom->insertIntoOutPorts(port(m.triggerPortClass.get()), 11);
    atom->setDesiredVoices(voices);
    atom->setSoftVoiceLimit(voices);
    return atom;
}

void addZinthInstrument(core::DeviceChain* chain, uint32_t& nextId, const std::string& entryPath, int32_t voices,
                        int32_t fadeMilliseconds, std::vector<SmartPtr<modrix::core::ModelObject>>& held,
                        core::RootGenericModuleProcessingStrategy* strategy, const MakeStages& makeStages)
{
    common_atoms::TamsoCommonAtomsModule& a = *common_atoms::TamsoCommonAtomsModule::instance;
    ContentsMaker maker(nextId);
    // Must be set before addDevice, which makes the notes proxy only on this flag; the connections
    // below read maker.notesIn.
    maker.withNotesIn = true;
    common_atoms::PolyphonicNoteVoiceAtom* voiceAtom = makeNoteVoiceAtom(maker, voices);
    auto* sine = maker.make<common_atoms::ZinthAtom>(a.zinthAtomClass.get());
    sine->insertIntoInPorts(maker.monoPort(), 0);
    sine->insertIntoOutPorts(maker.stereoPort(), 0);
    // Just the path is stored here; the callers in this file have written the entry before they
    // get this far.
    sine->setCompilerCacheEntryPath(String(entryPath.c_str()));
    sine->setReadyForEngine(true);
    auto* combiner = maker.make<common_atoms::AudioVoiceCombinerAtom>(a.audioVoiceCombinerAtomClass.get());
    combiner->insertIntoInPorts(maker.stereoPort(), 0);
    // This second inport stays without a connection: the combiner's settings below list the sine
    // alone, which feeds inport 0.
    combiner->insertIntoInPorts(maker.monoPort(), 1);
    combiner->insertIntoOutPorts(maker.stereoPort(), 0);
    combiner->setFadeOutTime(fadeMilliseconds);

    // An empty function counts as false and gives empty stages, so the voice atom then reads the
    // notes proxy directly. Stages are made with the same maker, so their objects are held along
    // with the rest.
    const InstrumentStages stages = makeStages ? makeStages(maker) : InstrumentStages{};
    // The order of this list becomes the order of execution, so sources stand before their
    // readers: constants, note atom, voice atom, sine, combiner, then the later stages. Without
    // stages it is just voice atom, sine, combiner.
    std::vector<core::Component*> middle = stages.noteConstants;
    if (stages.noteAtom != nullptr) {
        middle.push_back(stages.noteAtom);
    }
    middle.insert(middle.end(), {voiceAtom, sine, combiner});
    middle.insert(middle.end(), stages.after.begin(), stages.after.end());
    // The wiring happens in a callback because the notes proxy does not exist until addDevice has
    // made it.
    core::DeviceContents* contents = maker.addDevice(chain, true, middle, [&](core::ProxyInPortComponent*) {
        // Marks a component as running per voice. The voice atom, sine and combiner get the mark;
        // the constants, the note atom and the stages after the combiner do not get it here.
        const auto polyphonic = [&](core::Component* c, std::vector<core::Component*> sources) {
            core::ComponentSettings* settings = maker.settingsFrom(std::move(sources));
            settings->setIsEffectivelyPolyphonic(true);
            c->setSettings(settings);
        };
        for (core::Component* c : stages.noteConstants) {
            c->setSettings(maker.settingsFrom({}));
        }
        core::Component* notes = maker.notesIn;
        if (stages.noteAtom != nullptr) {
            // settingsFrom gives source i to inport i, so putting the notes first reserves inport
            // 0 for them and sends noteSources[0] to inport 1.
            std::vector<core::Component*> sources{maker.notesIn};
            sources.insert(sources.end(), stages.noteSources.begin(), stages.noteSources.end());
            stages.noteAtom->setSettings(maker.settingsFrom(sources));
            notes = stages.noteAtom;
        }
        polyphonic(voiceAtom, {notes});
        polyphonic(sine, {voiceAtom});
        polyphonic(combiner, {sine});
        // Each stage reads the one before it: with after = {a, b}, a reads the combiner and b
        // reads a.
        core::Component* previous = combiner;
        for (core::Component* c : stages.after) {
            c->setSettings(maker.settingsFrom({previous}));
            previous = c;
        }
    });
    // The sine reads the voice atom's second output, the voice's pitch.
    sine->getSettings()->getInportConnectionsAt(0)->setEngineOutportIndex(1);
    // The same count as the voice atom's two limits, so the contents allocate as many voices as
    // the atom may use.
    member<modrix::core::Int32AttributeDefinition>(contents, "allocated_voices")->storeValue(contents, voices);
    contents->setProcessingStrategy(strategy);
    // Copies the maker's references out before the local maker goes away at the end of this
    // function.
    held.insert(held.end(), maker.held.begin(), maker.held.end());
}

void addDemoInstrument(MilestoneProject& project, const std::string& entryPath,
                       std::vector<SmartPtr<modrix::core::ModelObject>>& held)
{
    // The file is written before any atom that names its path is added.
    writeZinthEntry(entryPath, zinthSineEntry());
    project.instrument->setActive(true);
    setUnityInTheCentre(project.instrument);
    // The clip's content ends with its four beats (without a stop marker it
    // would stop as soon as it starts).
    setContentStop(project.noteContent, 4.0);
    // Ids are counted from 90000 here and in playZinthInstrument alike, so a document should get
    // just one of the two instruments.
    uint32_t nextId = 90000;
    addZinthInstrument(project.instrument->getDeviceChain(), nextId, entryPath, 4, 10, held,
                       core::RootGenericModuleProcessingStrategy::straight);
}

void playZinthInstrument(modrix::core::ModelObject& document, MilestoneProject& project, const std::string& entryPath,
                         std::vector<SmartPtr<modrix::core::ModelObject>>& held,
                         core::RootGenericModuleProcessingStrategy* strategy, const MakeStages& stages)
{
    writeZinthEntry(entryPath, zinthSineEntry());
    // Unchecked cast: the document passed in must be a TamsoDocument.
    auto& typed = static_cast<core::TamsoDocument&>(document);
    core::Metronome* metronome = typed.getMetronome();
    member<modrix::core::BoolAttributeDefinition>(metronome, "metronome_enabled")->storeValue(metronome, false);
    project.instrument->setActive(true);
    setUnityInTheCentre(project.instrument);

    std::vector<unsigned char> events;
    // Kind 1 starts a note and kind 2 ends it. The events are appended in time order, eight in
    // total: three at beat 0, three at 2, one at 3 and one at 4. At most three keys are down at
    // once, which fits the four voices, and none is down between beats 2 and 3.
    for (int key : {60, 64, 67}) {
        appendNote(events, 0.0, 1, key, 0.8f);
    }
    for (int key : {60, 64, 67}) {
        appendNote(events, 2.0, 2, key, 0.0f);
    }
    appendNote(events, 3.0, 1, 72, 0.8f);
    appendNote(events, 4.0, 2, 72, 0.0f);
    // Assigning through the reference replaces the clip's whole event data, so notes it held
    // before are gone.
    member<modrix::core::ByteArrayAttributeDefinition>(project.noteContent, "engine_playback_events")
        ->getValueReference(project.noteContent) = events;
    // The stop falls on the same beat as the end of the last note.
    setContentStop(project.noteContent, 4.0);

    uint32_t nextId = 90000;
    addZinthInstrument(project.instrument->getDeviceChain(), nextId, entryPath, 4, 10, held, strategy, stages);
}

} // namespace tmo::test
