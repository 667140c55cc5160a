// A CLAP library of our own for tests. Listed: an instrument that is an
// audio effect too ("synth"), a descriptor of CLAP 0.x, one without id, a
// null descriptor and a "stereo" plug-in with null texts.
// QUONTA_TEST_CLAP_INIT=false makes the entry's init refuse.
// quontaTestModuleCounters tells how often init and deinit ran.
//
// Created besides the listed ones: "gain" (stereo in and out times its gain)
// and "knobs", whose every answer the tests set (TestClapKnobs.h).
//
// "synth": sine voices at the keys' pitch (0.25 x velocity each, up to 16),
// times its gain parameter (id 7, -12 to 12 dB), a stereo main output; it
// echoes every note on and off to its note output and every gain value it
// receives as an output value; a controller 100 message sets its latency to
// the value and asks for a restart. Voice info 8 of 16; note names for key 60
// and for every key; its state is the gain as 8 bytes. Its editor is an X11
// child window of the host's, filled with EDITOR_COLOUR when shown; a
// controller 101 message asks, from a thread of its own, for a size of 420 x 260.
// With QUONTA_TEST_CLAP_FLOATING set its editor is a floating top-level
// window of its own instead (class "TestClapFloating"), transient for the
// window the host names, titled as the host suggests; its events are read on
// the host's main thread (it asks for a callback every 20 ms while shown),
// and closing it hides it and tells the host (closed, not destroyed).

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "TestClapKnobs.h"
#include "plugin/clap/ClapHost.h"

using namespace plugin::clap;

namespace {

int counters[3] = {0, 0, 0}; // init, deinit, factory requests
// One object for the module, shared by the knobs instances and never reset here: counts and
// recorded bytes carry over from one instance to the next until a test clears them. Only the exec
// fields are atomic, because pool tasks write them from other threads.
TestClapKnobs knobs;

const char* const synthFeatures[] = {"instrument", "audio-effect", nullptr};
const char* const stereoFeatures[] = {"stereo", nullptr};
const char* const gainFeatures[] = {"audio-effect", nullptr};

const clap_plugin_descriptor descriptors[] = {
    {{1, 1, 0}, "com.quonta.test.synth", "Test Synth", "Quonta Test", nullptr, nullptr, nullptr, "2.0", nullptr,
     synthFeatures},
    {{0, 9, 4}, "com.quonta.test.old", "Old", "Quonta Test", nullptr, nullptr, nullptr, "0.1", nullptr, nullptr},
    {{1, 0, 0}, nullptr, "No Id", "Quonta Test", nullptr, nullptr, nullptr, "1.0", nullptr, nullptr},
    {{1, 2, 0}, "com.quonta.test.stereo", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     stereoFeatures},
};
const clap_plugin_descriptor gainDescriptor{
    {1, 1, 2}, "com.quonta.test.gain", "Test Gain", "Quonta Test", nullptr, nullptr, nullptr, "1.0", nullptr,
    gainFeatures};
// Not const, and its id points into knobs.id, so a test that overwrites that array changes the
// reported id in place. create still compares with the fixed text "com.quonta.test.knobs", so a
// changed id shows in the descriptor but cannot be used to create.
clap_plugin_descriptor knobsDescriptor{
    {1, 1, 2}, knobs.id, "Test Knobs", "Quonta Test", nullptr, nullptr, nullptr, "1.0", nullptr, synthFeatures};

enum class Kind { synth, gain, knobs };

// Knob ids start at 100, so they do not meet this one.
constexpr clap_id GAIN_ID = 7;
constexpr int VOICES = 16;

// One sine voice. A key of -1 marks it free; step is the phase advance per sample in radians,
// fixed when the note starts.
struct Voice {
    int key = -1;
    double phase = 0.0;
    double step = 0.0;
    double level = 0.0;
};

// The state behind one created plug-in, whatever its kind. It holds the clap_plugin handed to the
// host, whose plugin_data points back here, so both live and die together: create allocates them
// and destroy deletes them. The host pointers stay null until init has asked for them, and a host
// without an extension leaves them null, so users check first.
struct Instance {
    clap_plugin plugin{};
    Kind kind = Kind::synth;
    const clap_host* host = nullptr;
    double sampleRate = 48000.0;
    double gainDb = 0.0;
    std::uint32_t latency = 0;
    Voice voices[VOICES];
    const clap_host_thread_pool* pool = nullptr;
    const clap_host_note_ports* notePorts = nullptr;
    const clap_host_latency* hostLatency = nullptr;
    const clap_host_gui* hostGui = nullptr;
    // Editor.
    bool editor = false;
    Display* display = nullptr;
    Window window = 0;
    std::uint32_t width = 300;
    std::uint32_t height = 200;
    std::thread resizer;
    // The floating editor.
    unsigned long transientFor = 0;
    std::string title;
    // Set and cleared by the editor calls, read by the poller thread, hence atomic.
    std::atomic<bool> polling{false};
    std::thread poller;
};

constexpr unsigned long EDITOR_COLOUR = 0x33AA55;

Instance& of(const clap_plugin* plugin)
{
    return *static_cast<Instance*>(plugin->plugin_data);
}

// Clearing the flag before the join lets the poller leave its loop, which can take one 20 ms
// sleep. Both guiDestroy and destroy call this; the second call finds nothing to join. Afterwards
// guiShow may start a new poller.
void stopPolling(Instance& self)
{
    self.polling.store(false);
    if (self.poller.joinable()) {
        self.poller.join();
    }
}

// Decibels to an amplitude factor: 0 gives 1.0, 6 about 1.995 and -12 about 0.251.
double gainFactor(double db)
{
    return std::pow(10.0, db / 20.0);
}

// ---- parameters ----

std::uint32_t paramCount(const clap_plugin* plugin)
{
    return of(plugin).kind == Kind::knobs ? knobs.paramCount : 1;
}

bool paramInfo(const clap_plugin* plugin, std::uint32_t index, clap_param_info* info)
{
    // Clearing first leaves the fields not set below at zero; for the gain parameter that includes
    // the default value, 0 dB.
    std::memset(info, 0, sizeof *info);
    if (of(plugin).kind != Kind::knobs) {
        if (index != 0) {
            return false;
        }
        info->id = GAIN_ID;
        info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
        std::strcpy(info->name, "Gain");
        info->min_value = -12.0;
        info->max_value = 12.0;
        return true;
    }
    if (index >= knobs.paramCount) {
        return false;
    }
    // With duplicateId the first two parameters share an id: indices 0, 1, 2 give 100, 100, 102
    // instead of 100, 101, 102.
    info->id = knobs.duplicateId && index == 1 ? 100 : 100 + index;
    info->flags = CLAP_PARAM_IS_AUTOMATABLE;
    if (knobs.bypass && index == 0) {
        info->flags |= CLAP_PARAM_IS_BYPASS;
    }
    std::snprintf(info->name, sizeof info->name, "Knob %u", index);
    info->min_value = -12.0;
    // Makes an empty range, -12 to -12, which the default of 6 then lies outside of.
    info->max_value = knobs.minEqualsMax ? -12.0 : 12.0;
    info->default_value = 6.0;
    return true;
}

// Knobs answer gainDb for whatever id is asked. Neither their process nor their state load changes
// it, so it stays 0.0, unlike the default of 6 that paramInfo reports.
bool paramValue(const clap_plugin* plugin, clap_id id, double* value)
{
    *value = id == GAIN_ID || of(plugin).kind == Kind::knobs ? of(plugin).gainDb : 0.0;
    return true;
}

bool valueToText(const clap_plugin*, clap_id, double value, char* display, std::uint32_t size)
{
    std::snprintf(display, size, "%.2f dB", value);
    return true;
}

// strtod stops at the first character that is no number, so the " dB" that valueToText writes is
// skipped: "-3.50 dB" gives -3.5. If it read nothing, end still equals display and the text is
// refused.
bool textToValue(const clap_plugin*, clap_id, const char* display, double* value)
{
    char* end = nullptr;
    *value = std::strtod(display, &end);
    return end != display;
}

const clap_plugin_params params{paramCount, paramInfo, paramValue, valueToText, textToValue, nullptr};

// ---- ports ----

std::uint32_t audioPortCount(const clap_plugin* plugin, bool input)
{
    switch (of(plugin).kind) {
    case Kind::synth: return input ? 0 : 1;
    case Kind::gain: return 1;
    case Kind::knobs: return input ? knobs.inputPorts : 3;
    }
    return 0;
}

// Port 0 is main and stereo unless a knob says otherwise. The knobs inputs return early with one
// channel, so the two faults below touch outputs only: port 1 answers false although
// audioPortCount counts it, and port 2 claims to be main beside port 0.
bool audioPortGet(const clap_plugin* plugin, std::uint32_t index, bool input, clap_audio_port_info* info)
{
    std::memset(info, 0, sizeof *info);
    info->id = index;
    info->channel_count = 2;
    info->flags = index == 0 ? std::uint32_t{CLAP_AUDIO_PORT_IS_MAIN} : 0u;
    std::snprintf(info->name, sizeof info->name, "%s %u", input ? "In" : "Out", index);
    info->in_place_pair = CLAP_INVALID_ID;
    if (of(plugin).kind == Kind::knobs) {
        if (input) {
            info->channel_count = 1;
            return true;
        }
        if (index == 1 && knobs.failPort1) {
            return false;
        }
        if (index == 2 && knobs.port2Main) {
            info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        }
    }
    return true;
}

const clap_plugin_audio_ports audioPorts{audioPortCount, audioPortGet};

std::uint32_t notePortCount(const clap_plugin* plugin, bool)
{
    return of(plugin).kind == Kind::gain ? 0 : 1;
}

bool notePortGet(const clap_plugin*, std::uint32_t index, bool, clap_note_port_info* info)
{
    std::memset(info, 0, sizeof *info);
    info->id = index;
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    // The fields are filled in either way; only the answer tells the host that there is a single
    // port.
    return index == 0;
}

const clap_plugin_note_ports notePorts{notePortCount, notePortGet};

// ---- note names, voice info, latency, thread pool, state ----

std::uint32_t noteNameCount(const clap_plugin*)
{
    return 2;
}

// In CLAP -1 matches anything, so both names hold for all ports and channels, and the second one
// for all keys. The host thus gets "Middle C" for key 60 together with a general name that also
// covers it.
bool noteNameGet(const clap_plugin*, std::uint32_t index, clap_note_name* name)
{
    std::memset(name, 0, sizeof *name);
    name->port = -1;
    name->channel = -1;
    name->key = index == 0 ? 60 : -1;
    std::strcpy(name->name, index == 0 ? "Middle C" : "Any Key");
    return index < 2;
}

const clap_plugin_note_name noteName{noteNameCount, noteNameGet};

std::uint32_t badNoteNameCount(const clap_plugin*)
{
    return 5;
}

bool badNoteNameGet(const clap_plugin*, std::uint32_t index, clap_note_name* name)
{
    std::memset(name, 0, sizeof *name);
    const struct {
        int key, channel;
        // Keys run from 0 to 127 and channels from 0 to 15, so the first two entries are just out
        // of range. The third has valid numbers but only white space as its name. The last two are
        // valid one by one and clash over key 60. The port stays 0 from the memset.
        const char* text;
    } entries[] = {{128, 0, "High"}, {60, 16, "Channel"}, {61, 0, " \t\r\n"}, {60, 0, "C"}, {60, 0, "Again"}};
    if (index >= 5) {
        return false;
    }
    name->key = static_cast<std::int16_t>(entries[index].key);
    name->channel = static_cast<std::int16_t>(entries[index].channel);
    std::strcpy(name->name, entries[index].text);
    return true;
}

const clap_plugin_note_name badNoteName{badNoteNameCount, badNoteNameGet};

bool voiceInfoGet(const clap_plugin* plugin, clap_voice_info* info)
{
    const bool k = of(plugin).kind == Kind::knobs;
    info->voice_count = k ? knobs.voiceCount : 8;
    info->voice_capacity = k ? knobs.voiceCapacity : 16;
    info->flags = CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES;
    return true;
}

const clap_plugin_voice_info voiceInfo{voiceInfoGet};

std::uint32_t latencyGet(const clap_plugin* plugin)
{
    return of(plugin).latency;
}

const clap_plugin_latency latencyExtension{latencyGet};

// One pool task, run on whichever thread the host picks, possibly beside others; what it writes to
// knobs is therefore atomic. Indices from 64 on still run but have no counter.
void poolExec(const clap_plugin* plugin, std::uint32_t index)
{
    if (index < 64) {
        knobs.execCounts[index].fetch_add(1);
    }
    if (knobs.taskNanos > 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(knobs.taskNanos);
        // Spins instead of sleeping, so that the task really occupies its thread for taskNanos.
        while (std::chrono::steady_clock::now() < end) {
        }
    }
    Instance& self = of(plugin);
    // Only task 0 asks again, so one batch makes one nested request. The answer starts out true in
    // the knobs, so a refusal by the host is visible to the test.
    if (knobs.execFromTask && index == 0 && self.pool != nullptr) {
        knobs.execFromTaskAnswer.store(self.pool->request_exec(self.host, 2));
    }
}

const clap_plugin_thread_pool threadPool{poolExec};

bool stateSave(const clap_plugin* plugin, const clap_ostream* stream)
{
    const double gain = of(plugin).gainDb;
    // The gain must go out in a single write: a short count or a negative error does not equal 8
    // and fails the save. Knobs save the same 8 bytes.
    return stream->write(stream, &gain, sizeof gain) == sizeof gain;
}

bool stateLoad(const clap_plugin* plugin, const clap_istream* stream)
{
    Instance& self = of(plugin);
    if (self.kind == Kind::knobs) {
        ++knobs.loadCalls;
        knobs.loadedSize = stream->read(stream, knobs.loaded, sizeof knobs.loaded);
        // The second read shows what the stream answers once its data is used up. It goes to the
        // same buffer, so loaded keeps the start of the state only when the first read took in
        // everything, that is up to 64 bytes.
        knobs.readPastEnd = stream->read(stream, knobs.loaded, sizeof knobs.loaded);
        return true;
    }
    double gain = 0.0;
    if (stream->read(stream, &gain, sizeof gain) != sizeof gain) {
        return false;
    }
    // Reached only after all 8 bytes have arrived, so a state that is too short leaves the gain as
    // it was.
    self.gainDb = gain;
    return true;
}

const clap_plugin_state state{stateSave, stateLoad};

// ---- the plug-in ----

bool init(const clap_plugin* plugin)
{
    Instance& self = of(plugin);
    const auto get = [&](const char* id) { return self.host->get_extension(self.host, id); };
    self.pool = static_cast<const clap_host_thread_pool*>(get(CLAP_EXT_THREAD_POOL));
    self.notePorts = static_cast<const clap_host_note_ports*>(get(CLAP_EXT_NOTE_PORTS));
    self.hostLatency = static_cast<const clap_host_latency*>(get(CLAP_EXT_LATENCY));
    self.hostGui = static_cast<const clap_host_gui*>(get(CLAP_EXT_GUI));
    if (self.kind == Kind::knobs) {
        if (knobs.createMode == 2) {
            return false;
        }
        if (knobs.rescanInInit && self.notePorts != nullptr) {
            self.notePorts->rescan(self.host, 1);
        }
    }
    return true;
}

// Both threads must be joined before the delete: the poller uses the instance by reference, and
// destroying a std::thread that is still joinable ends the process. Closing the display also makes
// the X server drop windows that are still left on that connection. The plugin pointer is dangling
// after this.
void destroy(const clap_plugin* plugin)
{
    Instance& self = of(plugin);
    if (self.kind == Kind::knobs) {
        ++knobs.destroyCount;
    }
    if (self.resizer.joinable()) {
        self.resizer.join();
    }
    stopPolling(self);
    if (self.display != nullptr) {
        ::XCloseDisplay(self.display);
    }
    delete &self;
}

bool activate(const clap_plugin* plugin, double sampleRate, std::uint32_t, std::uint32_t)
{
    // Notes that start from now on take their step from this rate.
    of(plugin).sampleRate = sampleRate;
    return true;
}

void deactivate(const clap_plugin*) {}

bool startProcessing(const clap_plugin*)
{
    return true;
}

void stopProcessing(const clap_plugin*) {}

// Silences the held voices by making them free again; gain and latency stay.
void reset(const clap_plugin* plugin)
{
    for (Voice& voice : of(plugin).voices) {
        voice = Voice();
    }
}

// The reference must be to the header at the start of a whole event, because the host reads on
// from it as far as header.size says. The answer is ignored, so an event the host turns down is
// lost.
void push(const clap_process* process, const clap_event_header& event)
{
    process->out_events->try_push(process->out_events, &event);
}

// Applies one input event to the synth or gain plug-in; process calls it just before the frame the
// event belongs to. Events of other spaces are skipped, since their type numbers mean something
// else there.
void handle(Instance& self, const clap_process* process, const clap_event_header* event)
{
    if (event->space_id != CLAP_CORE_EVENT_SPACE_ID) {
        return;
    }
    switch (event->type) {
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF: {
        const auto* note = reinterpret_cast<const clap_event_note*>(event);
        const bool on = event->type == CLAP_EVENT_NOTE_ON;
        for (Voice& voice : self.voices) {
            // A note on takes the first free voice and stops looking. With all 16 taken it makes
            // no sound, but it is still echoed below.
            if (on && voice.key < 0) {
                voice.key = note->key;
                voice.phase = 0.0;
                // Key 69 is 440 Hz and 12 keys double it: key 81 gives 880 Hz, a step of about
                // 0.115 radians at 48000 Hz.
                voice.step = 2.0 * M_PI * 440.0 * std::pow(2.0, (note->key - 69) / 12.0) / self.sampleRate;
                voice.level = 0.25 * note->velocity;
                break;
            }
            // No break here: a note off frees each voice playing that key, whatever its channel or
            // note id, so a key struck twice is released by one note off.
            if (!on && voice.key == note->key) {
                voice.key = -1;
            }
        }
        push(process, note->header);
        break;
    }
    case CLAP_EVENT_PARAM_VALUE: {
        const auto* value = reinterpret_cast<const clap_event_param_value*>(event);
        if (value->param_id == GAIN_ID) {
            self.gainDb = value->value;
            clap_event_param_value echo = *value;
            // The echo's flags replace the incoming ones. Above 6 dB it is marked as not to be
            // recorded, so tests see both cases: 6.0 goes out with no flags, 6.5 with the mark.
            // The value itself is not clamped.
            echo.header.flags = value->value > 6.0 ? std::uint32_t{CLAP_EVENT_DONT_RECORD} : 0u;
            push(process, echo.header);
        }
        break;
    }
    case CLAP_EVENT_MIDI: {
        const auto* midi = reinterpret_cast<const clap_event_midi*>(event);
        // The mask drops the channel, so a control change on any of the 16 channels counts. The
        // bytes B0 64 40 (hex) are controller 100 with value 64 and set a latency of 64 samples.
        // The restart is requested because a CLAP host picks up a new latency around a
        // deactivation and activation.
        if ((midi->data[0] & 0xF0) == 0xB0 && midi->data[1] == 100) {
            self.latency = midi->data[2];
            self.host->request_restart(self.host);
        }
        // A finished thread stays joinable until guiDestroy or destroy joins it, so further
        // messages are ignored until then and a running thread is never overwritten. The thread
        // gets copies of the host pointers and does not touch the instance.
        if ((midi->data[0] & 0xF0) == 0xB0 && midi->data[1] == 101 && self.hostGui != nullptr && !self.resizer.joinable()) {
            const clap_host* host = self.host;
            const clap_host_gui* gui = self.hostGui;
            self.resizer = std::thread([host, gui] { gui->request_resize(host, 420, 260); });
        }
        break;
    }
    default:
        break;
    }
}

// Records what the host passed for this block, then plays back what the test prepared. The record
// is overwritten per block, except that a block without a transport leaves the last one in place.
std::int32_t processKnobs(Instance& self, const clap_process* process)
{
    if (process->transport != nullptr) {
        std::memcpy(knobs.transport, process->transport, sizeof knobs.transport);
    }
    knobs.steadyTime = process->steady_time;
    knobs.frames = process->frames_count;
    const clap_input_events* in = process->in_events;
    knobs.inputCount = in->size(in);
    knobs.inputSize = 0;
    for (std::uint32_t i = 0; i < knobs.inputCount; ++i) {
        const clap_event_header* e = in->get(in, i);
        // Events are packed back to back, each as long as its own size field. One that no longer
        // fits is left out while a shorter one after it may still go in, so inputCount can be
        // higher than the number of events stored.
        if (knobs.inputSize + e->size <= sizeof knobs.input) {
            std::memcpy(knobs.input + knobs.inputSize, e, e->size);
            knobs.inputSize += e->size;
        }
    }
    for (std::uint32_t offset = 0; offset + sizeof(clap_event_header) <= knobs.outputSize;) {
        const auto* e = reinterpret_cast<const clap_event_header*>(knobs.output + offset);
        // A size of 0 would keep the walk at the same offset for ever, and one that reaches past
        // outputSize would give the host bytes the test did not set. Either ends the walk; events
        // before it have already been pushed.
        if (e->size < sizeof(clap_event_header) || offset + e->size > knobs.outputSize) {
            break;
        }
        push(process, *e);
        offset += e->size;
    }
    if (knobs.poolTasks > 0 && self.pool != nullptr) {
        // The host runs the tasks through poolExec before this call returns, so their counts are
        // complete when the block ends.
        self.pool->request_exec(self.host, knobs.poolTasks);
    }
    return knobs.processStatus;
}

// Renders frame by frame so that events act on their exact sample. They must come sorted by time:
// the loop stops at the first one that lies ahead. A gain change at time 10 leaves frames 0 to 9
// alone and is heard from frame 10.
std::int32_t process(const clap_plugin* plugin, const clap_process* process)
{
    Instance& self = of(plugin);
    if (self.kind == Kind::knobs) {
        return processKnobs(self, process);
    }
    const clap_input_events* in = process->in_events;
    const std::uint32_t count = in->size(in);
    std::uint32_t next = 0;
    const clap_audio_buffer* out = process->audio_outputs_count > 0 ? &process->audio_outputs[0] : nullptr;
    const clap_audio_buffer* input = process->audio_inputs_count > 0 ? &process->audio_inputs[0] : nullptr;
    for (std::uint32_t frame = 0; frame < process->frames_count; ++frame) {
        while (next < count) {
            const clap_event_header* e = in->get(in, next);
            if (e->time > frame) {
                break;
            }
            handle(self, process, e);
            ++next;
        }
        const double gain = gainFactor(self.gainDb);
        double sample = 0.0;
        for (Voice& voice : self.voices) {
            if (voice.key >= 0) {
                sample += voice.level * std::sin(voice.phase);
                voice.phase += voice.step;
            }
        }
        // Without an output buffer the loop body is skipped, but events were handled and the
        // voices' phases moved on all the same. A gain output channel with no matching input
        // channel gets silence, and the synth writes the same sample to each channel.
        for (std::uint32_t c = 0; out != nullptr && out->data32 != nullptr && c < out->channel_count; ++c) {
            float dry = 0.0f;
            if (self.kind == Kind::gain && input != nullptr && input->data32 != nullptr && c < input->channel_count) {
                dry = input->data32[c][frame];
            }
            out->data32[c][frame] = self.kind == Kind::gain ? static_cast<float>(dry * gain)
                                                            : static_cast<float>(sample * gain);
        }
    }
    // Events timed at or after the end of the block are still applied, and so are those of a block
    // of 0 frames, where the loop above does not run.
    while (next < count) {
        handle(self, process, in->get(in, next++));
    }
    return CLAP_PROCESS_CONTINUE;
}

// ---- editor ----

bool floatingEditor()
{
    return std::getenv("QUONTA_TEST_CLAP_FLOATING") != nullptr;
}

bool guiSupported(const clap_plugin*, const char* api, bool floating)
{
    // Exactly one of the two modes is offered at a time. The environment is read again on each
    // call, so the variable must stay the same for as long as an editor lives.
    return std::strcmp(api, "x11") == 0 && floating == floatingEditor();
}

bool guiPreferred(const clap_plugin*, const char** api, bool* floating)
{
    *api = "x11";
    *floating = floatingEditor();
    return true;
}


// Makes no window yet: an embedded editor gets it in guiSetParent, a floating one on the first
// guiShow. A second create without a guiDestroy in between is refused.
bool guiCreate(const clap_plugin* plugin, const char* api, bool floating)
{
    Instance& self = of(plugin);
    if (!guiSupported(plugin, api, floating) || self.editor) {
        return false;
    }
    self.editor = true;
    return true;
}

void guiDestroy(const clap_plugin* plugin)
{
    Instance& self = of(plugin);
    stopPolling(self);
    // A host may end without destroying its instances: no thread outlives the editor.
    if (self.resizer.joinable()) {
        self.resizer.join();
    }
    if (self.display != nullptr && self.window != 0) {
        ::XDestroyWindow(self.display, self.window);
        ::XFlush(self.display);
    }
    // The zero tells the other calls that there is no window, and makes a floating editor build a
    // new one on its next show. The display stays open for that and is closed in destroy.
    self.window = 0;
    self.editor = false;
}

bool guiScale(const clap_plugin*, double)
{
    return true;
}

bool guiSize(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height)
{
    *width = of(plugin).width;
    *height = of(plugin).height;
    return true;
}

bool guiCanResize(const clap_plugin*)
{
    return true;
}

bool guiHints(const clap_plugin*, clap_gui_resize_hints* hints)
{
    *hints = clap_gui_resize_hints{true, true, false, 0, 0};
    return true;
}

bool guiAdjust(const clap_plugin*, std::uint32_t*, std::uint32_t*)
{
    return true;
}

// Fills the whole window in the stored size, so guiSetSize updates width and height before it
// calls this. The flush matters because Xlib otherwise keeps the requests in its buffer.
void paint(Instance& self)
{
    if (self.display == nullptr || self.window == 0) {
        return;
    }
    GC gc = ::XCreateGC(self.display, self.window, 0, nullptr);
    ::XSetForeground(self.display, gc, EDITOR_COLOUR);
    ::XFillRectangle(self.display, self.window, gc, 0, 0, self.width, self.height);
    ::XFreeGC(self.display, gc);
    ::XFlush(self.display);
}

bool guiSetSize(const clap_plugin* plugin, std::uint32_t width, std::uint32_t height)
{
    Instance& self = of(plugin);
    self.width = width;
    self.height = height;
    // Before there is a window the size is only stored, and the window is later created with it.
    if (self.display != nullptr && self.window != 0) {
        ::XResizeWindow(self.display, self.window, width, height);
        paint(self);
    }
    return true;
}

bool guiSetParent(const clap_plugin* plugin, const clap_window* window)
{
    Instance& self = of(plugin);
    if (std::strcmp(window->api, "x11") != 0) {
        return false;
    }
    if (self.display == nullptr) {
        // The editor has a connection of its own. Window ids are valid across the whole X server,
        // so the host's id can serve as parent here. Null means the display named by DISPLAY; if
        // it cannot be opened the host gets false.
        self.display = ::XOpenDisplay(nullptr);
    }
    if (self.display == nullptr) {
        return false;
    }
    self.window = ::XCreateSimpleWindow(self.display, window->x11, 0, 0, self.width, self.height, 0, 0, EDITOR_COLOUR);
    ::XSelectInput(self.display, self.window, ExposureMask);
    ::XFlush(self.display);
    return true;
}

bool guiSetTransient(const clap_plugin* plugin, const clap_window* window)
{
    if (!floatingEditor() || std::strcmp(window->api, "x11") != 0) {
        return false;
    }
    // Only remembered here and applied when the floating window is made, so the host has to call
    // this before the first show.
    of(plugin).transientFor = window->x11;
    return true;
}

void guiTitle(const clap_plugin* plugin, const char* title)
{
    Instance& self = of(plugin);
    // Kept for a floating window that does not exist yet; one that does is renamed at once.
    self.title = title;
    if (self.display != nullptr && self.window != 0) {
        ::XStoreName(self.display, self.window, title);
        ::XFlush(self.display);
    }
}

// The floating window, made on the first show.
bool makeFloatingWindow(Instance& self)
{
    if (self.display == nullptr) {
        self.display = ::XOpenDisplay(nullptr);
    }
    if (self.display == nullptr) {
        return false;
    }
    self.window = ::XCreateSimpleWindow(self.display, DefaultRootWindow(self.display), 0, 0, self.width, self.height,
                                        0, 0, EDITOR_COLOUR);
    ::XSelectInput(self.display, self.window, ExposureMask | StructureNotifyMask);
    XClassHint hint{const_cast<char*>("TestClapFloating"), const_cast<char*>("TestClapFloating")};
    ::XSetClassHint(self.display, self.window, &hint);
    // Announcing this protocol makes the window manager send a message on closing, which
    // onMainThread reads. Without it the manager may cut the whole connection, and Xlib's default
    // answer to that is to end the process.
    Atom close = ::XInternAtom(self.display, "WM_DELETE_WINDOW", False);
    ::XSetWMProtocols(self.display, self.window, &close, 1);
    if (self.transientFor != 0) {
        ::XSetTransientForHint(self.display, self.window, self.transientFor);
    }
    ::XStoreName(self.display, self.window, self.title.c_str());
    return true;
}

bool guiShow(const clap_plugin* plugin)
{
    Instance& self = of(plugin);
    // Only a floating editor can make its own window. An embedded one without a parent still has
    // window 0 and is refused below, as is a show before guiCreate.
    if (floatingEditor() && self.editor && self.window == 0 && !makeFloatingWindow(self)) {
        return false;
    }
    if (self.display == nullptr || self.window == 0) {
        return false;
    }
    ::XMapWindow(self.display, self.window);
    paint(self);
    // exchange returns the old value, so only the first show starts the thread. guiHide leaves it
    // running, and a later show finds true and starts no second one. It captures the instance by
    // reference, so stopPolling must run before the instance goes. It does no X calls itself; it
    // only makes the host call onMainThread.
    if (floatingEditor() && !self.polling.exchange(true)) {
        const clap_host* host = self.host;
        self.poller = std::thread([&self, host] {
            while (self.polling.load()) {
                host->request_callback(host);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    return true;
}

bool guiHide(const clap_plugin* plugin)
{
    Instance& self = of(plugin);
    if (self.display != nullptr && self.window != 0) {
        ::XUnmapWindow(self.display, self.window);
        ::XFlush(self.display);
    }
    return true;
}

const clap_plugin_gui gui{guiSupported, guiPreferred, guiCreate,    guiDestroy,      guiScale,
                          guiSize,      guiCanResize, guiHints,     guiAdjust,       guiSetSize,
                          guiSetParent, guiSetTransient, guiTitle,  guiShow,         guiHide};

// The knobs plug-in's editor draws nothing: it tells the tests what it was asked.
bool knobsCreate(const clap_plugin*, const char*, bool)
{
    knobs.created = true;
    return true;
}

void knobsDestroy(const clap_plugin*)
{
    knobs.created = false;
    ++knobs.destroys;
}

bool knobsScale(const clap_plugin*, double)
{
    ++knobs.scaleCalls;
    return true;
}

bool knobsSize(const clap_plugin*, std::uint32_t* width, std::uint32_t* height)
{
    *width = knobs.width;
    *height = knobs.height;
    return true;
}

bool knobsSetParent(const clap_plugin*, const clap_window* window)
{
    knobs.parent = window->x11;
    return true;
}

bool knobsShow(const clap_plugin*)
{
    ++knobs.shows;
    return true;
}

bool knobsHide(const clap_plugin*)
{
    ++knobs.hides;
    return true;
}

bool knobsSetSize(const clap_plugin*, std::uint32_t, std::uint32_t)
{
    return true;
}

const clap_plugin_gui knobsGui{guiSupported,   guiPreferred,    knobsCreate, knobsDestroy, knobsScale,
                               knobsSize,      guiCanResize,    guiHints,    guiAdjust,    knobsSetSize,
                               knobsSetParent, guiSetTransient, guiTitle,    knobsShow,    knobsHide};
// The same table with a null title function, for a host that has to check before it suggests a
// title.
const clap_plugin_gui knobsGuiWithoutTitle{guiSupported,   guiPreferred,    knobsCreate, knobsDestroy, knobsScale,
                                           knobsSize,      guiCanResize,    guiHints,    guiAdjust,    knobsSetSize,
                                           knobsSetParent, guiSetTransient, nullptr,     knobsShow,    knobsHide};

// The knobs are read on each query, so a test has to set them before the host asks. A null answer
// means the extension is not there.
const void* getExtension(const clap_plugin* plugin, const char* id)
{
    const Kind kind = of(plugin).kind;
    const bool k = kind == Kind::knobs;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) {
        return &params;
    }
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) {
        return &audioPorts;
    }
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) {
        return &notePorts;
    }
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) {
        return k && !knobs.state ? nullptr : &state;
    }
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) {
        return &latencyExtension;
    }
    // The order matters: the gain plug-in has the five extensions above and none of those below.
    if (kind == Kind::gain) {
        return nullptr;
    }
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) {
        if (k) {
            return !knobs.gui ? nullptr : knobs.guiWithoutTitle ? &knobsGuiWithoutTitle : &knobsGui;
        }
        return &gui;
    }
    if (std::strcmp(id, CLAP_EXT_NOTE_NAME) == 0) {
        if (k && knobs.badNoteNames) {
            return &badNoteName;
        }
        return k && !knobs.noteNames ? nullptr : &noteName;
    }
    if (std::strcmp(id, CLAP_EXT_VOICE_INFO) == 0) {
        return k && !knobs.voiceInfo ? nullptr : &voiceInfo;
    }
    if (std::strcmp(id, CLAP_EXT_THREAD_POOL) == 0) {
        return k && !knobs.threadPool ? nullptr : &threadPool;
    }
    return nullptr;
}

// The floating editor's events: closing it by the window manager hides it
// and tells the host it was closed, not destroyed.
void onMainThread(const clap_plugin* plugin)
{
    // Called by the host after the poller's request. Embedded editors leave here at once.
    Instance& self = of(plugin);
    if (!floatingEditor() || self.display == nullptr || self.window == 0) {
        return;
    }
    const Atom close = ::XInternAtom(self.display, "WM_DELETE_WINDOW", False);
    // XPending counts the events at hand, so XNextEvent never blocks the host's main thread.
    while (::XPending(self.display) > 0) {
        XEvent event;
        ::XNextEvent(self.display, &event);
        if (event.type == Expose) {
            paint(self);
        } else if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == close) {
            ::XUnmapWindow(self.display, self.window);
            ::XFlush(self.display);
            if (self.hostGui != nullptr) {
                // The false says the window was not destroyed: it is only unmapped, guiShow can
                // map it again, and the host still has to call destroy for it.
                self.hostGui->closed(self.host, false);
            }
        }
    }
}

// Knows three ids. The "stereo" and "old" plug-ins are listed but answer null here, as an unknown
// id does. The result is owned by the host until it calls its destroy function.
const clap_plugin* create(const clap_plugin_factory*, const clap_host* host, const char* id)
{
    Kind kind;
    const clap_plugin_descriptor* desc;
    if (std::strcmp(id, "com.quonta.test.synth") == 0) {
        kind = Kind::synth;
        desc = &descriptors[0];
    } else if (std::strcmp(id, "com.quonta.test.gain") == 0) {
        kind = Kind::gain;
        desc = &gainDescriptor;
    } else if (std::strcmp(id, "com.quonta.test.knobs") == 0) {
        kind = Kind::knobs;
        desc = &knobsDescriptor;
        if (knobs.createMode == 1) {
            return nullptr;
        }
        // Calls the host while it is still waiting for the plug-in pointer, before an instance
        // exists, so the extension is fetched from the host directly.
        if (knobs.rescanInCreate) {
            const auto* ports = static_cast<const clap_host_note_ports*>(host->get_extension(host, CLAP_EXT_NOTE_PORTS));
            ports->rescan(host, 1);
        }
    } else {
        return nullptr;
    }
    auto* self = new Instance();
    self->kind = kind;
    self->host = host;
    self->plugin = clap_plugin{desc,  self,   init,         destroy,      activate, deactivate, startProcessing,
                               stopProcessing, reset, process, getExtension, onMainThread};
    // Takes the callback out of this instance only, so the host has to check the pointer before
    // calling it.
    if (kind == Kind::knobs && knobs.noMainThreadCallback) {
        self->plugin.on_main_thread = nullptr;
    }
    return &self->plugin;
}

std::uint32_t count(const clap_plugin_factory*)
{
    return 5;
}

// Index 2 is the null descriptor, which has no entry in the array, so later indices move down by
// one: 3 gives descriptors[2], the one without id, and 4 gives descriptors[3], "stereo". This is
// why count says 5 for an array of 4.
const clap_plugin_descriptor* descriptor(const clap_plugin_factory*, std::uint32_t index)
{
    if (index == 2) {
        return nullptr;
    }
    return index < 2 ? &descriptors[index] : index < 5 ? &descriptors[index - 1] : nullptr;
}

// Not const, since quontaTestClapFactory hands it out for tests to change. A change lasts for the
// whole module until it is undone.
clap_plugin_factory factory{count, descriptor, create};

bool entryInit(const char*)
{
    // Counted before the variable is looked at, so a refused init counts too. Only the exact text
    // "false" refuses.
    ++counters[0];
    const char* mode = std::getenv("QUONTA_TEST_CLAP_INIT");
    return mode == nullptr || std::strcmp(mode, "false") != 0;
}

void entryDeinit()
{
    ++counters[1];
}

const void* getFactory(const char* id)
{
    // Requests for unknown factory ids are counted as well.
    ++counters[2];
    return std::strcmp(id, "clap.plugin-factory") == 0 ? &factory : nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry{{1, 1, 0}, entryInit,
                                                                                      entryDeinit, getFactory};

// Points at the live array of three, so a test can fetch it once and watch the numbers change
// while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const int* quontaTestModuleCounters()
{
    return counters;
}

extern "C" __attribute__((visibility("default"))) TestClapKnobs* quontaTestClapKnobs()
{
    return &knobs;
}

extern "C" __attribute__((visibility("default"))) clap_plugin_factory* quontaTestClapFactory()
{
    return &factory;
}
