/*
 * Gives both sides of the plug-in boundary one binary layout of plain structures and function
 * pointers. The host passes in a clap_host, the plug-in answers with a clap_plugin, and each finds
 * the other's optional tables by handing an id string to get_extension and casting the untyped
 * result. Audio blocks travel as a clap_process, whose events start with a clap_event_header and
 * are told apart by it. Function pointers carry no object, so the calls take their owner as first
 * argument.
 */
#pragma once

// The CLAP plug-in, host, process and extension structures (version 1.1.2),
// declared from the format's public description: what a host hands a
// plug-in, what it reads back, and the extensions it offers and asks for.
// Sizes are pinned below; the plug-in was built against the same layout.

#include <cstdint>

#include "plugin/clap/ClapEntry.h"
#include "plugin/clap/ClapEvents.h"

namespace plugin::clap {

using clap_id = std::uint32_t;
// All bits set rather than 0, because 0 is a usable id. in_place_pair of clap_audio_port_info
// holds this value when the port has no partner.
constexpr clap_id CLAP_INVALID_ID = 0xFFFFFFFFu;

// The plug-in keeps this pointer, so the structure and its strings must outlive the clap_plugin
// created with it. The callbacks are plain functions; host_data leads them back to the host's own
// object. request_callback only asks for a later on_main_thread call and may come from any thread.
struct clap_host {
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    void (*request_restart)(const clap_host* host);
    void (*request_process)(const clap_host* host);
    void (*request_callback)(const clap_host* host);
};

// Holds one port, as an array of channel pointers: data32[1][0] is the first sample of the second
// channel. constant_mask has one bit per channel, so 3 marks both channels of a stereo port as
// constant; the samples must be filled in all the same.
struct clap_audio_buffer {
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    std::uint64_t constant_mask;
};

// A declaration is enough here, since clap_process only points to the transport; the pointer is
// null when the host has no timeline to report.
struct clap_event_transport;

// frames_count must lie between the two limits given to activate, and event times must stay below
// it, in ascending order.
struct clap_process {
    std::int64_t steady_time;
    std::uint32_t frames_count;
    const clap_event_transport* transport;
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

// The status that process returns. 0 is the failure, so a test for "zero means success" would read
// it backwards.
enum : std::int32_t {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// The calls have a fixed order: init, activate, start_processing, process for each block,
// stop_processing, deactivate, destroy. activate and deactivate belong to the main thread, process
// and its start and stop to the audio thread. No other call is allowed before init has returned
// true, except destroy after a failed init.
struct clap_plugin {
    const clap_plugin_descriptor* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin* plugin);
    void (*destroy)(const clap_plugin* plugin);
    bool (*activate)(const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin* plugin);
    bool (*start_processing)(const clap_plugin* plugin);
    void (*stop_processing)(const clap_plugin* plugin);
    void (*reset)(const clap_plugin* plugin);
    std::int32_t (*process)(const clap_plugin* plugin, const clap_process* process);
    const void* (*get_extension)(const clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin* plugin);
};

// ---- events ----

constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// These values mean something only while the header's space_id is CLAP_CORE_EVENT_SPACE_ID. Check
// both fields before casting a header to one of the event structures below.
enum : std::uint16_t {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

enum : std::uint32_t { CLAP_EVENT_IS_LIVE = 1, CLAP_EVENT_DONT_RECORD = 2 };

// Serves note on, off, choke and end alike. note_id, port_index, channel and key are signed
// because -1 stands for "any": key -1 with channel 2 addresses every key of that channel. velocity
// runs from 0 to 1, so MIDI velocity 127 becomes 1.0.
struct clap_event_note {
    clap_event_header header;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double velocity;
};

// The unit of the event's value depends on this id: tuning counts semitones, while pan runs from 0
// to 1 with 0.5 as the centre.
enum : std::int32_t {
    CLAP_NOTE_EXPRESSION_VOLUME = 0,
    CLAP_NOTE_EXPRESSION_PAN = 1,
    CLAP_NOTE_EXPRESSION_TUNING = 2,
    CLAP_NOTE_EXPRESSION_VIBRATO = 3,
    CLAP_NOTE_EXPRESSION_EXPRESSION = 4,
    CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5,
    CLAP_NOTE_EXPRESSION_PRESSURE = 6,
};

struct clap_event_note_expression {
    clap_event_header header;
    std::int32_t expression_id;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

// cookie must be the one from the parameter's clap_param_info, or null, in which case the plug-in
// looks the parameter up by param_id. value is in the parameter's own range, not scaled to 0..1.
struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

// amount is an offset on top of the parameter's value and does not replace it: value 0.5 with
// amount 0.2 sounds as 0.7, and amount 0 brings back 0.5.
struct clap_event_param_mod {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double amount;
};

// Begin and end share this structure and differ only in header.type. They bracket the value
// changes of one user movement, so each begin needs its end.
struct clap_event_param_gesture {
    clap_event_header header;
    clap_id param_id;
};

// Bits to be combined: a playing transport with tempo, beats and time signature has 1 + 2 + 8 + 16
// = 27.
enum : std::uint32_t {
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

// Beats and seconds in fixed point: value * 2^31.
constexpr std::int64_t CLAP_BEATTIME_FACTOR = std::int64_t{1} << 31;
// Half a second is stored as 1073741824. Two seconds give 4294967296, beyond 32 bits, which is why
// the shift starts from a 64-bit 1.
constexpr std::int64_t CLAP_SECTIME_FACTOR = std::int64_t{1} << 31;

// Read a field only when its flag is set; the others hold nothing usable. Positions are fixed
// point, tempo is a plain double: beat 6 is 12884901888, and in 4/4 its bar_start is beat 4,
// 8589934592.
struct clap_event_transport {
    clap_event_header header;
    std::uint32_t flags;
    std::int64_t song_pos_beats;
    std::int64_t song_pos_seconds;
    double tempo;
    double tempo_inc;
    std::int64_t loop_start_beats;
    std::int64_t loop_end_beats;
    std::int64_t loop_start_seconds;
    std::int64_t loop_end_seconds;
    std::int64_t bar_start;
    std::int32_t bar_number;
    std::uint16_t tsig_num;
    std::uint16_t tsig_denom;
};

struct clap_event_midi {
    clap_event_header header;
    std::uint16_t port_index;
    std::uint8_t data[3];
};

// The message bytes lie outside the event, so header.size stays 40 whatever size says. Whoever
// keeps the event past the call must copy the buffer as well.
struct clap_event_midi_sysex {
    clap_event_header header;
    std::uint16_t port_index;
    const std::uint8_t* buffer;
    std::uint32_t size;
};

// ---- extensions ----

constexpr const char* CLAP_EXT_THREAD_CHECK = "clap.thread-check";
constexpr const char* CLAP_EXT_LOG = "clap.log";
constexpr const char* CLAP_EXT_STATE = "clap.state";
constexpr const char* CLAP_EXT_RENDER = "clap.render";
constexpr const char* CLAP_EXT_AUDIO_PORTS = "clap.audio-ports";
constexpr const char* CLAP_EXT_NOTE_PORTS = "clap.note-ports";
constexpr const char* CLAP_EXT_PARAMS = "clap.params";
constexpr const char* CLAP_EXT_LATENCY = "clap.latency";
constexpr const char* CLAP_EXT_THREAD_POOL = "clap.thread-pool";
constexpr const char* CLAP_EXT_POSIX_FD_SUPPORT = "clap.posix-fd-support";
constexpr const char* CLAP_EXT_TIMER_SUPPORT = "clap.timer-support";
constexpr const char* CLAP_EXT_GUI = "clap.gui";
constexpr const char* CLAP_EXT_NOTE_NAME = "clap.note-name";
// The draft suffix is part of the id. A plug-in built against another draft asks with a different
// string and finds nothing, instead of getting a table of another layout.
constexpr const char* CLAP_EXT_FILE_REFERENCE = "clap.file-reference.draft/0";
constexpr const char* CLAP_EXT_QUICK_CONTROLS = "clap.quick-controls.draft/0";
constexpr const char* CLAP_EXT_VOICE_INFO = "clap.voice-info";

struct clap_host_thread_check {
    bool (*is_main_thread)(const clap_host* host);
    bool (*is_audio_thread)(const clap_host* host);
};

struct clap_host_log {
    void (*log)(const clap_host* host, std::int32_t severity, const char* message);
};

// read may deliver fewer bytes than asked for, so callers loop until it returns 0 at the end or a
// negative number on error.
struct clap_istream {
    void* ctx;
    std::int64_t (*read)(const clap_istream* stream, void* buffer, std::uint64_t size);
};

// write may also accept only part of the buffer; the caller goes on from the count returned, and a
// negative count is an error.
struct clap_ostream {
    void* ctx;
    std::int64_t (*write)(const clap_ostream* stream, const void* buffer, std::uint64_t size);
};

struct clap_plugin_state {
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream);
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream);
};

struct clap_host_state {
    void (*mark_dirty)(const clap_host* host);
};

enum : std::int32_t { CLAP_RENDER_REALTIME = 0, CLAP_RENDER_OFFLINE = 1 };

struct clap_plugin_render {
    bool (*has_hard_realtime_requirement)(const clap_plugin* plugin);
    bool (*set)(const clap_plugin* plugin, std::int32_t mode);
};

enum : std::uint32_t { CLAP_AUDIO_PORT_IS_MAIN = 1 };

// Bits to be combined in one rescan call: changed names and channel counts give 1 + 4 = 5.
// is_rescan_flag_supported is asked about one bit at a time.
enum : std::uint32_t {
    CLAP_AUDIO_PORTS_RESCAN_NAMES = 1,
    CLAP_AUDIO_PORTS_RESCAN_FLAGS = 2,
    CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 4,
    CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 8,
    CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 16,
    CLAP_AUDIO_PORTS_RESCAN_LIST = 32,
};

// The caller provides the structure and get fills it in. name is copied into it, whereas port_type
// stays a pointer to the plug-in's string and must be compared by content.
struct clap_audio_port_info {
    clap_id id;
    char name[256];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports {
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input, clap_audio_port_info* info);
};

struct clap_host_audio_ports {
    bool (*is_rescan_flag_supported)(const clap_host* host, std::uint32_t flag);
    void (*rescan)(const clap_host* host, std::uint32_t flags);
};

enum : std::uint32_t { CLAP_NOTE_DIALECT_CLAP = 1, CLAP_NOTE_DIALECT_MIDI = 2 };

// supported_dialects is a mask, 3 for both dialects, while preferred_dialect holds a single one of
// its bits.
struct clap_note_port_info {
    clap_id id;
    std::uint32_t supported_dialects;
    std::uint32_t preferred_dialect;
    char name[256];
};

struct clap_plugin_note_ports {
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input, clap_note_port_info* info);
};

struct clap_host_note_ports {
    std::uint32_t (*supported_dialects)(const clap_host* host);
    void (*rescan)(const clap_host* host, std::uint32_t flags);
};

// The per-note, per-key, per-channel and per-port bits refine the plain automatable or modulatable
// bit. A stepped parameter that can be automated has 1 + 32 = 33.
enum : std::uint32_t {
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
};

enum : std::uint32_t {
    CLAP_PARAM_RESCAN_VALUES = 1,
    CLAP_PARAM_RESCAN_TEXT = 2,
    CLAP_PARAM_RESCAN_INFO = 4,
    CLAP_PARAM_RESCAN_ALL = 8,
};

enum : std::uint32_t { CLAP_PARAM_CLEAR_ALL = 1, CLAP_PARAM_CLEAR_AUTOMATIONS = 2, CLAP_PARAM_CLEAR_MODULATIONS = 4 };

// min_value, max_value and default_value define the range that parameter events use. id is the
// stable key for a parameter; the index given to get_info is only a position in the current list.
struct clap_param_info {
    clap_id id;
    std::uint32_t flags;
    void* cookie;
    char name[256];
    char module[1024];
    double min_value;
    double max_value;
    double default_value;
};

// flush exchanges parameter events while no blocks are processed and must never overlap process,
// which carries the same events otherwise. value_to_text writes at most size bytes, terminator
// included.
struct clap_plugin_params {
    std::uint32_t (*count)(const clap_plugin* plugin);
    bool (*get_info)(const clap_plugin* plugin, std::uint32_t param_index, clap_param_info* info);
    bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* value);
    bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value, char* display,
                          std::uint32_t size);
    bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* display, double* value);
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
};

struct clap_host_params {
    void (*rescan)(const clap_host* host, std::uint32_t flags);
    void (*clear)(const clap_host* host, clap_id param_id, std::uint32_t flags);
    void (*request_flush)(const clap_host* host);
};

struct clap_plugin_latency {
    std::uint32_t (*get)(const clap_plugin* plugin);
};

struct clap_host_latency {
    void (*changed)(const clap_host* host);
};

struct clap_plugin_thread_pool {
    void (*exec)(const clap_plugin* plugin, std::uint32_t task_index);
};

// request_exec returns once all tasks are done: num_tasks 4 leads to exec with indices 0, 1, 2 and
// 3, possibly at the same time. After false none has run, and the plug-in does the work itself.
struct clap_host_thread_pool {
    bool (*request_exec)(const clap_host* host, std::uint32_t num_tasks);
};

// The window API of this host: an X11 window id.
constexpr const char* CLAP_WINDOW_API_X11 = "x11";

// api tells which union member is valid, so set the two together.
struct clap_window {
    const char* api;
    union {
        unsigned long x11;
        void* ptr;
    };
};

struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};

// create comes before the sizing, parent and show calls, and destroy ends them. adjust_size
// changes the proposed width and height in place to a size the editor accepts, which then goes to
// set_size. set_parent is for embedded editors, set_transient for floating ones.
struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin* plugin);
    bool (*set_scale)(const clap_plugin* plugin, double scale);
    bool (*get_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize)(const clap_plugin* plugin);
    bool (*get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints);
    bool (*adjust_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size)(const clap_plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent)(const clap_plugin* plugin, const clap_window* window);
    bool (*set_transient)(const clap_plugin* plugin, const clap_window* window);
    void (*suggest_title)(const clap_plugin* plugin, const char* title);
    bool (*show)(const clap_plugin* plugin);
    bool (*hide)(const clap_plugin* plugin);
};

// After closed with was_destroyed true, the host still calls the plug-in's destroy to finish the
// editor.
struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host* host);
    bool (*request_resize)(const clap_host* host, std::uint32_t width, std::uint32_t height);
    bool (*request_show)(const clap_host* host);
    bool (*request_hide)(const clap_host* host);
    void (*closed)(const clap_host* host, bool was_destroyed);
};

// key stands before channel here, while the note events have channel before key; filling both by
// position swaps them. -1 matches any port, key or channel.
struct clap_note_name {
    char name[256];
    std::int16_t port;
    std::int16_t key;
    std::int16_t channel;
};

struct clap_plugin_note_name {
    std::uint32_t (*count)(const clap_plugin* plugin);
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, clap_note_name* note_name);
};

struct clap_host_note_name {
    void (*changed)(const clap_host* host);
};

// Only pointers to a page can be passed on; its members cannot be read through this declaration.
struct clap_quick_controls_page;

struct clap_plugin_quick_controls {
    std::uint32_t (*count)(const clap_plugin* plugin);
    bool (*get)(const clap_plugin* plugin, std::uint32_t page_index, clap_quick_controls_page* page);
};

struct clap_host_quick_controls {
    void (*changed)(const clap_host* host);
    void (*suggest_page)(const clap_host* host, clap_id page_id);
};

enum : std::uint64_t { CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES = 1 };

// voice_capacity is the number of voices allocated, voice_count the number currently usable, so
// the count never exceeds the capacity.
struct clap_voice_info {
    std::uint32_t voice_count;
    std::uint32_t voice_capacity;
    std::uint64_t flags;
};

struct clap_plugin_voice_info {
    bool (*get)(const clap_plugin* plugin, clap_voice_info* info);
};

struct clap_host_voice_info {
    void (*changed)(const clap_host* host);
};

static_assert(sizeof(clap_host) == 88);
static_assert(sizeof(clap_plugin) == 96);
static_assert(sizeof(clap_audio_buffer) == 32);
static_assert(sizeof(clap_process) == 64);
static_assert(sizeof(clap_event_transport) == 104);
// The header's 16 bytes, note_id and three 16-bit fields end at 26; the double needs a multiple of
// 8, so velocity starts at 32 and ends at 40.
static_assert(sizeof(clap_event_note) == 40);
static_assert(sizeof(clap_event_note_expression) == 40);
// param_id ends at 20, cookie fills 24 to 32, the note address ends at 42, and value fills 48 to
// 56.
static_assert(sizeof(clap_event_param_value) == 56);
static_assert(sizeof(clap_event_param_mod) == 56);
static_assert(sizeof(clap_event_midi) == 24);
static_assert(sizeof(clap_event_midi_sysex) == 40);
static_assert(sizeof(clap_param_info) == 1320);
// name ends at 260 and channel_count at 268; port_type moves up to 272, and the trailing id is
// padded from 284 to 288.
static_assert(sizeof(clap_audio_port_info) == 288);
// Nothing here needs more than 2-byte alignment, so 256 + 3 * 2 = 262 stays unpadded.
static_assert(sizeof(clap_note_name) == 262);
static_assert(sizeof(clap_window) == 16);
static_assert(sizeof(clap_voice_info) == 16);

} // namespace plugin::clap
