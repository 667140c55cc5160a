/*
 * Runs one CLAP plug-in behind the PluginInstance interface and answers the calls the plug-in
 * makes into the host. createPlugin() hands the plug-in a host record whose callbacks find this
 * object again through host_data; activation, processing, state and editor calls then go through
 * the extension tables fetched once by queryPluginExtensions(). For each block, process() turns
 * engine records into CLAP events, runs the plug-in and turns its output events back into records.
 * Requests that belong on the main thread but arrive elsewhere are posted there, holding a
 * reference and testing isDestroyed() before they act. Presets are files with a magic, the plug-in
 * id and the plug-in's own bytes.
 */
#include "plugin/clap/ClapPluginInstance.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "base/core/System.h"
#include "plugin/ClapEventContext.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginMetadata.h"
#include "plugin/PluginText.h"
#include "plugin/vst2/Vst2Plugin.h"

#ifndef QUONTA_VENDOR_VERSION
// Applies only when the build does not define the version itself.
#define QUONTA_VENDOR_VERSION 1000
#endif

using namespace base::core;

namespace plugin::clap {

namespace {

// Upper bound for what scanParameters() allocates; a larger count from the plug-in is cut to this.
constexpr std::uint32_t MAX_PARAMETERS = 65535;
constexpr std::uint32_t MAX_POOL_TASKS = 128;
constexpr std::size_t MAX_SYSEX = 16;

// A kernel thread id is never 0, so isAudioThread() can take 0 to mean that no audio thread is
// set.
std::uint32_t currentThread()
{
    return static_cast<std::uint32_t>(::gettid());
}

// "1.0.0" for 1000: major, minor, two-digit revision.
const char* hostVersionText()
{
    // Static because hostRecord.version keeps the bare pointer. 1234 gives "1.2.34"; the revision
    // is written without a leading zero, so 1005 gives "1.0.5".
    static const std::string text = std::to_string(QUONTA_VENDOR_VERSION / 1000) + "." +
                                    std::to_string(QUONTA_VENDOR_VERSION / 100 % 10) + "." +
                                    std::to_string(QUONTA_VENDOR_VERSION % 100);
    return text.c_str();
}

// Relies on the constructor having stored a ClapPluginInstance pointer in host_data; every host
// callback that needs the instance comes through here.
ClapPluginInstance& self(const clap_host* host)
{
    return *static_cast<ClapPluginInstance*>(host->host_data);
}

// The limit matters for fixed arrays filled by the plug-in, which may lack a terminator: reading
// stops at the end of the array. Null reads as empty.
String text(const char* value, std::size_t limit)
{
    if (value == nullptr) {
        return String();
    }
    return decodePluginText(value, ::strnlen(value, limit));
}

std::int64_t fixedPoint(double value)
{
    return std::llround(value * static_cast<double>(CLAP_BEATTIME_FACTOR));
}

// The inverse of normalize(): for a range of -10 to 30, 0.25 gives 0. fma() rounds once instead of
// twice.
double plainValue(const clap_param_info& info, double normalized)
{
    return std::fma(normalized, info.max_value - info.min_value, info.min_value);
}

// ---- host extensions: static functions that find the instance through host_data ----

const clap_host_thread_check threadCheck{
    [](const clap_host* host) { return self(host).getHost().isMainThread(); },
    [](const clap_host* host) { return self(host).isAudioThread(); },
};

// The severity is ignored, and one message is cut at 65536 bytes.
const clap_host_log hostLog{[](const clap_host*, std::int32_t, const char* message) {
    System::out()->println(text(message, 65536));
}};

const clap_host_state hostState{[](const clap_host* host) { self(host).modified(); }};
const clap_host_latency hostLatency{[](const clap_host* host) { self(host).latencyChanged(); }};
// The entries are positional and must keep the order of the clap_host_gui fields. Changed resize
// hints need no action, since getResizeHints() asks the plug-in each time.
const clap_host_gui hostGui{
    [](const clap_host*) {},
    [](const clap_host* host, std::uint32_t w, std::uint32_t h) { return self(host).guiRequestResize(w, h); },
    [](const clap_host* host) { return self(host).guiRequestShow(); },
    [](const clap_host* host) { return self(host).guiRequestHide(); },
    [](const clap_host* host, bool destroyed) { self(host).guiClosed(destroyed); },
};
const clap_host_thread_pool hostThreadPool{
    [](const clap_host* host, std::uint32_t n) { return self(host).requestExec(n); }};
// The second entry is null: the host takes the change notice only.
const clap_host_quick_controls hostQuickControls{[](const clap_host* host) { self(host).quickControlsChanged(); },
                                                 nullptr};
const clap_host_note_name hostNoteName{[](const clap_host* host) { self(host).noteNamesChanged(); }};
const clap_host_params hostParams{
    [](const clap_host* host, std::uint32_t flags) { self(host).paramsRescan(flags); },
    [](const clap_host* host, clap_id id, std::uint32_t flags) { self(host).paramsClear(id, flags); },
    [](const clap_host* host) { self(host).paramsRequestFlush(); },
};
const clap_host_voice_info hostVoiceInfo{[](const clap_host* host) { self(host).voiceInfoChanged(); }};
const clap_host_audio_ports hostAudioPorts{
    [](const clap_host*, std::uint32_t) { return true; },
    [](const clap_host* host, std::uint32_t flags) { self(host).audioPortsRescan(flags); },
};
const clap_host_note_ports hostNotePorts{
    [](const clap_host* host) -> std::uint32_t {
        // A call from the wrong thread is reported but still gets its answer.
        self(host).checkIsMainThread("clap_host_hote_ports.supported_dialects");
        return CLAP_NOTE_DIALECT_CLAP;
    },
    [](const clap_host* host, std::uint32_t) { self(host).notePortsRescan(); },
};

// ---- state files ----

// Writes beside the target and renames over it on success, so that a failed
// save leaves the file that was there.
struct StateWriter {
    std::string target;
    std::string temporary;
    int fd = -1;
    std::vector<std::uint8_t> buffer;
    bool failed = false;

    explicit StateWriter(const String& path) : target(path.toStdString()), temporary(target + ".saving")
    {
        // O_TRUNC lets a save reuse a temporary file left over from an interrupted one.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            throw IOException(joinText("Could not create ", path, ": ", std::strerror(errno)));
        }
        buffer.reserve(4096);
    }
    ~StateWriter()
    {
        // The descriptor is still open only if commit() was not reached, for example when the
        // plug-in's save failed and an exception passed through. The unfinished file is then
        // removed and the target stays untouched.
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
        }
    }
    // write() may take only part of the data, so the loop goes on from done. An interrupted call
    // is repeated; a return of 0 counts as failure, so the loop cannot spin without progress.
    bool drain()
    {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        buffer.clear();
        return true;
    }
    // Returns false only when a flush fails. With 4095 bytes held nothing is written yet; one more
    // byte triggers drain().
    bool append(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        buffer.insert(buffer.end(), p, p + size);
        return buffer.size() < 4096 || drain();
    }
    // Writes the most significant byte first, matching how readId() puts the word together:
    // 0x01020304 becomes 01 02 03 04.
    void int32(std::uint32_t value)
    {
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                       static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
        append(bytes, 4);
    }
    void commit()
    {
        const bool written = drain();
        const int closing = fd;
        // Cleared first, so the destructor neither closes the descriptor again nor unlinks the
        // temporary name after the rename.
        fd = -1;
        // close() is checked too, because some file systems report a failed write only there. The
        // rename comes last, once all data has been accepted, and replaces the target in one step.
        if (!written || ::close(closing) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
            // Saved before unlink(), which may overwrite errno.
            const int code = errno;
            ::unlink(temporary.c_str());
            throw IOException(joinText("Could not write ", String(target.c_str()), ": ", std::strerror(code)));
        }
    }
};

// Owns the descriptor for its lifetime. Reading is strictly forward, so the header, the id and the
// plug-in's data have to be taken in file order.
struct StateReader {
    int fd = -1;
    explicit StateReader(const String& path)
    {
        fd = ::open(path.toStdString().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw IOException(joinText("Could not open ", path, ": ", std::strerror(errno)));
        }
    }
    ~StateReader() { ::close(fd); }
    // Up to size bytes; 0 at the end, -1 on a read error.
    std::int64_t read(void* data, std::uint64_t size)
    {
        std::uint64_t done = 0;
        auto* p = static_cast<std::uint8_t*>(data);
        while (done < size) {
            // Each request is capped at 1 GiB, which keeps the byte count within what read() can
            // return, even for a huge size from the plug-in.
            const ssize_t n = ::read(fd, p + done, std::min<std::uint64_t>(size - done, 1u << 30));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return -1;
            }
            if (n == 0) {
                // The end of the file yields the bytes read so far, so a short count is a normal
                // result here; exactly() is the variant that refuses it.
                break;
            }
            done += static_cast<std::uint64_t>(n);
        }
        return static_cast<std::int64_t>(done);
    }
    // A short read and a read error both end in EOSException.
    void exactly(void* data, std::size_t size)
    {
        if (read(data, size) != static_cast<std::int64_t>(size)) {
            throw EOSException();
        }
    }
};

// The id as the base library writes a string: the code-point count for
// ASCII, else the UTF-16 unit count with the top bit set and the units.
void writeId(StateWriter& out, const String& id)
{
    // One character above 127 switches the whole id to the wide form. "ab" is written as 00 00 00
    // 02 61 62, while a lone U+00E9 becomes 80 00 00 01 00 E9.
    bool ascii = true;
    for (int i = 0; i < id.length(); ++i) {
        ascii = ascii && id[i] <= 127;
    }
    if (ascii) {
        out.int32(static_cast<std::uint32_t>(id.length()));
        for (int i = 0; i < id.length(); ++i) {
            const auto byte = static_cast<std::uint8_t>(id[i]);
            out.append(&byte, 1);
        }
        return;
    }
    std::vector<std::uint16_t> units;
    for (int i = 0; i < id.length(); ++i) {
        const char32_t c = id[i];
        // Characters beyond 16 bits are split into a surrogate pair: U+1F600 gives D83D and DE00.
        // That is why the count below is taken from units and not from id.length().
        if (c >= 0x10000) {
            units.push_back(static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(c));
        }
    }
    out.int32(static_cast<std::uint32_t>(units.size()) | 0x80000000u);
    for (std::uint16_t unit : units) {
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(unit >> 8), static_cast<std::uint8_t>(unit)};
        out.append(bytes, 2);
    }
}

// The id read back as code points. The count comes from the file: it is
// read in pieces, so a huge one ends at the end of the file, not in memory.
std::u32string readId(StateReader& in)
{
    std::uint8_t header[4];
    in.exactly(header, 4);
    const std::uint32_t word = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                               (std::uint32_t{header[2]} << 8) | header[3];
    std::u32string result;
    const bool wide = (word & 0x80000000u) != 0;
    const std::uint32_t count = word & 0x7FFFFFFFu;
    std::vector<std::uint16_t> units;
    std::uint8_t piece[512];
    std::uint32_t left = count;
    while (left > 0) {
        // Either 256 units of two bytes or 512 single bytes, so a full piece exactly fills the
        // 512-byte array.
        const std::uint32_t take = std::min<std::uint32_t>(left, wide ? 256 : 512);
        in.exactly(piece, wide ? take * 2 : take);
        for (std::uint32_t i = 0; i < take; ++i) {
            if (wide) {
                units.push_back(static_cast<std::uint16_t>((piece[2 * i] << 8) | piece[2 * i + 1]));
            } else {
                result.push_back(piece[i]);
            }
        }
        left -= take;
    }
    // Joins surrogate pairs into single code points; D83D and DE00 become U+1F600 again. A half
    // without its partner is kept as it stands. For the narrow form units is empty and the loop
    // does nothing.
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint16_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            result.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            result.push_back(u);
        }
    }
    return result;
}

} // namespace

// ---- native audio context ----

ClapNativeAudioContext::ClapNativeAudioContext(ClapPluginInstance& instance, const PluginIOState& ioState)
    : ioState(ioState)
{
    (void)instance;
    // The header is set once here; fillTransport() rewrites only the fields behind it for each
    // block.
    transport.header.size = sizeof(clap_event_transport);
    transport.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    transport.header.type = CLAP_EVENT_TRANSPORT;
    // These pointers lead into this same object, so it has to stay at its address while the
    // plug-in uses the record.
    processRecord.transport = &transport;
    processRecord.audio_inputs = inputs;
    processRecord.audio_outputs = outputs;
    const auto fill = [](clap_audio_buffer* buffers, const PluginAudioBusList& buses) {
        // Buses past MAX_BUSES are left out, because the buffer arrays have no room for them.
        const std::uint32_t count = std::min<std::uint32_t>(static_cast<std::uint32_t>(buses.size()), MAX_BUSES);
        for (std::uint32_t i = 0; i < count; ++i) {
            buffers[i].channel_count = static_cast<std::uint32_t>(buses[i]->getChannelCount());
        }
        return count;
    };
    processRecord.audio_inputs_count = fill(inputs, ioState.getInputBuses());
    processRecord.audio_outputs_count = fill(outputs, ioState.getOutputBuses());
    if (PluginAudioContext* context = ioState.getAudioContext()) {
        // Only a starting value; process() sets the real frame count for each block.
        processRecord.frames_count = static_cast<std::uint32_t>(context->getBlockSize());
    }
}

// The context keeps all channels in one flat table, and each bus gets a pointer to its first
// channel there. With buses of 2 and 1 channels and 3 available, they point at entries 0 and 2.
// With only 2 available, the second bus gets null and a channel count of 0.
void ClapNativeAudioContext::bind(PluginAudioContext& context)
{
    const auto point = [](clap_audio_buffer* buffers, std::uint32_t count, float* const* table,
                          std::int32_t available) {
        std::int32_t first = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            // A bus past the context's channels sees none rather than a pointer past the table.
            const bool fits = first + static_cast<std::int32_t>(buffers[i].channel_count) <= available;
            buffers[i].data32 = fits ? const_cast<float**>(table + first) : nullptr;
            if (!fits) {
                buffers[i].channel_count = 0;
            }
            first += static_cast<std::int32_t>(buffers[i].channel_count);
        }
    };
    point(inputs, processRecord.audio_inputs_count, context.getInputChannels(), context.getInputChannelCount());
    point(outputs, processRecord.audio_outputs_count, context.getOutputChannels(), context.getOutputChannelCount());
}

// ---- creation ----

ClapPluginInstance::ClapPluginInstance(PluginHost& host, std::int32_t instanceId, ClapPlugin* plugin,
                                       std::string pluginId)
    : PluginInstance(host, instanceId, plugin), module(plugin), pluginId(std::move(pluginId))
{
    hostRecord.clap_version = {1, 1, 2};
    // The plug-in keeps a pointer to hostRecord and gives it back with every callback, so the
    // record and this object must outlive the plug-in.
    hostRecord.host_data = this;
    hostRecord.name = vst2::HOST_PRODUCT_NAME;
    hostRecord.vendor = vst2::HOST_VENDOR_NAME;
    hostRecord.url = "https://quonta.invalid";
    hostRecord.version = hostVersionText();
    // The lambdas capture nothing, which lets them convert to the plain function pointers of the C
    // interface; the instance comes from host_data instead.
    hostRecord.get_extension = [](const clap_host* host, const char* id) { return self(host).getHostExtension(id); };
    hostRecord.request_restart = [](const clap_host* host) { self(host).requestRestart(); };
    hostRecord.request_process = [](const clap_host* host) { self(host).requestProcess(); };
    hostRecord.request_callback = [](const clap_host* host) { self(host).requestCallback(); };
    task = std::make_unique<ThreadPool::ParallelFor<ClapPluginInstance, &ClapPluginInstance::threadPoolExec>>(
        this, &taskSemaphore);
}

ClapPluginInstance::~ClapPluginInstance()
{
    // The pool task goes first, because its items call the plug-in through threadPoolExec() and
    // must not run once destroyPlugin() has begun.
    task.reset();
    destroyPlugin();
}

// Either leaves a ready plug-in behind or throws PluginException. While create_plugin() runs,
// plugin is still null, so host callbacks that arrive in that time have to cope without a handle.
void ClapPluginInstance::createPlugin()
{
    const clap_plugin_factory* factory = module->getFactory();
    const String failure = joinText("Could not create CLAP instance for plugin id: ", String(pluginId.c_str()));
    if (factory == nullptr || factory->create_plugin == nullptr) {
        throw PluginException(joinText(failure, "; create_plugin() was not set"));
    }
    creating = true;
    const clap_plugin* made = factory->create_plugin(factory, &hostRecord, pluginId.c_str());
    creating = false;
    if (made == nullptr) {
        throw PluginException(joinText(failure, "; create_plugin() returned null"));
    }
    // Stored before init(), since the plug-in may call back into the host from there and those
    // callbacks need the handle.
    plugin = made;
    if (plugin->init == nullptr || !plugin->init(plugin)) {
        // Cleared before destroy(), so callbacks made during it find no plug-in and
        // destroyPlugin() later does not destroy it a second time.
        plugin = nullptr;
        if (made->destroy != nullptr) {
            made->destroy(made);
        }
        throw PluginException(joinText(failure, "; init() returned false"));
    }
    // The extensions are fetched before completeCreation() so that the tables are in place for
    // whatever it triggers.
    queryPluginExtensions();
    completeCreation();
    readNotePorts();
}

// Fetches the plug-in's extension tables once. Many methods call this first, because a host
// callback inside init() can arrive before createPlugin() gets to it. A pointer stays null when
// the plug-in lacks the extension, so users check the pointer and usually the function in it.
void ClapPluginInstance::queryPluginExtensions()
{
    if (plugin == nullptr) {
        report(markEarlyCall, "plugin called into the host before clap_plugin_factory->create_plugin() returned");
        return;
    }
    if (plugin->get_extension == nullptr || extensionsQueried) {
        return;
    }
    // Set before the first get_extension() call: a plug-in that calls back into the host from
    // there would otherwise start the whole query again.
    extensionsQueried = true;
    const auto get = [this](const char* id) { return plugin->get_extension(plugin, id); };
    extState = static_cast<const clap_plugin_state*>(get(CLAP_EXT_STATE));
    extRender = static_cast<const clap_plugin_render*>(get(CLAP_EXT_RENDER));
    extAudioPorts = static_cast<const clap_plugin_audio_ports*>(get(CLAP_EXT_AUDIO_PORTS));
    extNotePorts = static_cast<const clap_plugin_note_ports*>(get(CLAP_EXT_NOTE_PORTS));
    extParams = static_cast<const clap_plugin_params*>(get(CLAP_EXT_PARAMS));
    extLatency = static_cast<const clap_plugin_latency*>(get(CLAP_EXT_LATENCY));
    extThreadPool = static_cast<const clap_plugin_thread_pool*>(get(CLAP_EXT_THREAD_POOL));
    extPosixFd = get(CLAP_EXT_POSIX_FD_SUPPORT);
    extTimer = get(CLAP_EXT_TIMER_SUPPORT);
    extGui = static_cast<const clap_plugin_gui*>(get(CLAP_EXT_GUI));
    extNoteName = static_cast<const clap_plugin_note_name*>(get(CLAP_EXT_NOTE_NAME));
    extFileReference = get(CLAP_EXT_FILE_REFERENCE);
    extQuickControls = static_cast<const clap_plugin_quick_controls*>(get(CLAP_EXT_QUICK_CONTROLS));
    extVoiceInfo = static_cast<const clap_plugin_voice_info*>(get(CLAP_EXT_VOICE_INFO));
}

// Keeps only whether there is any note port in each direction. convertInput() reads noteInput on
// the audio thread while this may run on the main thread, hence the atomic store. Without the
// extension both values stay as they were.
void ClapPluginInstance::readNotePorts()
{
    queryPluginExtensions();
    if (extNotePorts != nullptr && extNotePorts->count != nullptr && extNotePorts->get != nullptr) {
        noteInput.store(extNotePorts->count(plugin, true) != 0);
        noteOutput.store(extNotePorts->count(plugin, false) != 0);
    }
}

void ClapPluginInstance::destroyPlugin()
{
    if (plugin == nullptr) {
        return;
    }
    const clap_plugin* going = plugin;
    // The editor is torn down while the plug-in handle is still valid, and its flag is cleared
    // first so that callbacks from destroy() see no open editor.
    if (editorCreated && extGui != nullptr && extGui->destroy != nullptr) {
        editorCreated = false;
        extGui->destroy(going);
    }
    // Cleared before the call, so that callbacks made during destroy() and later method calls see
    // that there is no plug-in. A second call returns at the top.
    plugin = nullptr;
    going->destroy(going);
    // The extension tables belong to the plug-in and must not be used after destroy(). With null
    // here, the checks in the other methods turn their work into no-ops.
    extState = nullptr;
    extRender = nullptr;
    extAudioPorts = nullptr;
    extNotePorts = nullptr;
    extParams = nullptr;
    extLatency = nullptr;
    extThreadPool = nullptr;
    extPosixFd = nullptr;
    extTimer = nullptr;
    extGui = nullptr;
    extNoteName = nullptr;
    extFileReference = nullptr;
    extQuickControls = nullptr;
    extVoiceInfo = nullptr;
}

// ---- names ----

std::vector<std::uint32_t> ClapPluginInstance::getDeviceTypes()
{
    std::vector<std::uint32_t> kinds;
    const clap_plugin_descriptor* desc = plugin == nullptr ? nullptr : plugin->desc;
    for (const char* const* f = desc == nullptr ? nullptr : desc->features; f != nullptr && *f != nullptr; ++f) {
        if (std::strcmp(*f, "instrument") == 0) {
            kinds.push_back(INSTRUMENT);
        } else if (std::strcmp(*f, "audio-effect") == 0 || std::strcmp(*f, "analyzer") == 0) {
            kinds.push_back(AUDIO_EFFECT);
        } else if (std::strcmp(*f, "note-effect") == 0) {
            kinds.push_back(NOTE_EFFECT);
        }
    }
    return kinds;
}

// Without a plug-in or descriptor the result is empty. The text is read up to 4096 bytes, as in
// the three getters below.
void ClapPluginInstance::getName(String& out)
{
    out = plugin == nullptr || plugin->desc == nullptr ? String() : text(plugin->desc->name, 4096);
}

void ClapPluginInstance::getVendorName(String& out)
{
    out = plugin == nullptr || plugin->desc == nullptr ? String() : text(plugin->desc->vendor, 4096);
}

void ClapPluginInstance::getPluginId(String& out)
{
    out = plugin == nullptr || plugin->desc == nullptr ? String() : text(plugin->desc->id, 4096);
}

void ClapPluginInstance::getVersion(String& out)
{
    out = plugin == nullptr || plugin->desc == nullptr ? String() : text(plugin->desc->version, 4096);
}

// A plug-in without the latency extension counts as having none.
std::int32_t ClapPluginInstance::getLatency()
{
    queryPluginExtensions();
    if (extLatency == nullptr || extLatency->get == nullptr) {
        return 0;
    }
    return static_cast<std::int32_t>(extLatency->get(plugin));
}

// ---- activation ----

void ClapPluginInstance::activate()
{
    queryPluginExtensions();
    if (plugin == nullptr) {
        return;
    }
    // The render mode is set before activate(), so the plug-in can take it into account when it
    // allocates.
    if (extRender != nullptr && extRender->set != nullptr) {
        extRender->set(plugin, isRealtime() ? CLAP_RENDER_REALTIME : CLAP_RENDER_OFFLINE);
    }
    const auto frames = static_cast<std::uint32_t>(getHost().getBlockSize());
    if (plugin->activate(plugin, static_cast<double>(getHost().getSampleRate()), frames, frames)) {
        // The state moves to ACTIVE only when the plug-in accepts. updateVoiceInfo() has to follow
        // that change, because it does nothing in an inactive state.
        setProcessingState(ACTIVE);
        updateVoiceInfo();
    }
}

// Steps down in the order CLAP requires: processing stops first, then the plug-in is deactivated.
// The second test sees the state set by the first, so a processing plug-in passes through both, an
// active one through the second only, and an inactive one through neither.
void ClapPluginInstance::deactivate()
{
    if (plugin == nullptr) {
        return;
    }
    if (getProcessingState() == PROCESSING) {
        plugin->stop_processing(plugin);
        setProcessingState(ACTIVE);
    }
    if (getProcessingState() == ACTIVE) {
        plugin->deactivate(plugin);
        setProcessingState(INACTIVE);
    }
}

// An inactive plug-in is left alone. One that was processing ends up ACTIVE, not PROCESSING, so
// processing has to be started again afterwards.
void ClapPluginInstance::reactivate()
{
    const std::int32_t state = getProcessingState();
    if (state == ACTIVE || state == PROCESSING) {
        deactivate();
        activate();
    }
}

// Calls the plug-in only; the processing state is not changed here, nor in stopProcessing().
void ClapPluginInstance::startProcessing()
{
    if (plugin != nullptr) {
        plugin->start_processing(plugin);
    }
}

void ClapPluginInstance::stopProcessing()
{
    if (plugin != nullptr) {
        plugin->stop_processing(plugin);
    }
}

// ---- parameters ----

void ClapPluginInstance::scanParameters()
{
    queryPluginExtensions();
    const clap_plugin_params* params = extParams;
    // All functions are required, including both text conversions; a partial extension is treated
    // as no parameters at all.
    if (params == nullptr || params->count == nullptr || params->get_info == nullptr || params->get_value == nullptr ||
        params->value_to_text == nullptr || params->text_to_value == nullptr) {
        setReportedParameterCount(0);
        descriptions.clear();
        return;
    }
    std::uint32_t count = params->count(plugin);
    if (count > MAX_PARAMETERS) {
        String name;
        getName(name);
        System::err()->println(joinText("Plugin ", name, " reports more parameter than Quonta can manage: ",
                                        static_cast<std::int32_t>(count),
                                        ". Shrinking the parameter count to: ", static_cast<std::int32_t>(MAX_PARAMETERS)));
        count = MAX_PARAMETERS;
    }
    setReportedParameterCount(static_cast<std::int32_t>(count));
    // One slot for each index of the plug-in, so descriptions is always addressed with the
    // plug-in's own index. A slot that is skipped below stays in place, which keeps the later
    // indexes right.
    descriptions.assign(count, clap_param_info{});
    std::unordered_map<clap_id, bool> seen;
    seen.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!params->get_info(plugin, i, &descriptions[i])) {
            continue;
        }
        const clap_id id = descriptions[i].id;
        // The first parameter with an id keeps it and later ones are left out, since lookups by id
        // could not tell them apart. The list can therefore be shorter than the reported count: if
        // index 1 is a duplicate, the entry after index 0 carries index 2.
        if (!seen.emplace(id, true).second) {
            reportMisbehaviour(markDuplicateId,
                               joinText("The param id ", static_cast<std::int32_t>(id), " is not unique"));
            continue;
        }
        SmartPtr<PluginParameterInfo> info(new PluginParameterInfo(this, static_cast<std::int32_t>(i), id));
        updateParameterInfo(*info);
        addParameter(info.get());
    }
}

// Reads the description again, so it also serves to refresh a parameter after the plug-in has
// changed it.
void ClapPluginInstance::updateParameterInfo(PluginParameterInfo& info)
{
    const auto index = static_cast<std::size_t>(info.getIndex());
    if (extParams == nullptr || index >= descriptions.size()) {
        return;
    }
    // The plug-in fills a separate record, so a failed get_info() cannot leave a half-written
    // description; the previous one stays in use.
    clap_param_info fresh{};
    if (extParams->get_info != nullptr && extParams->get_info(plugin, static_cast<std::uint32_t>(index), &fresh)) {
        descriptions[index] = fresh;
    }
    const clap_param_info& d = descriptions[index];
    // A bypass parameter gets no name, range or flags here, although its description is refreshed
    // and scanParameters() still adds it to the list.
    if ((d.flags & CLAP_PARAM_IS_BYPASS) != 0) {
        return;
    }
    const bool stepped = (d.flags & CLAP_PARAM_IS_STEPPED) != 0;
    // A stepped parameter with exactly the values 0 and 1 is shown as a switch; a stepped range of
    // 0 to 2 is not.
    const bool toggle = stepped && d.min_value == 0.0 && d.max_value == 1.0;
    const String name = text(d.name, sizeof d.name);
    // The limits are passed as plain whole numbers, with any fraction cut off, but the default is
    // passed normalized.
    setParameterInfo(info, name, name, String(), String(), (d.flags & CLAP_PARAM_IS_READONLY) != 0,
                     (d.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0, toggle, stepped,
                     static_cast<std::int32_t>(d.min_value), static_cast<std::int32_t>(d.max_value),
                     normalize(index, d.default_value));
    info.setFlag(PluginParameterInfo::HIDDEN, (d.flags & CLAP_PARAM_IS_HIDDEN) != 0);
    info.setFlag(PluginParameterInfo::MODULATABLE, (d.flags & CLAP_PARAM_IS_MODULATABLE) != 0);
    // Key and channel together pick out a note much as a note id does, so having both counts as
    // per voice; one alone does not.
    const bool perKeyAndChannel = (d.flags & CLAP_PARAM_IS_MODULATABLE_PER_KEY) != 0 &&
                                  (d.flags & CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL) != 0;
    info.setFlag(PluginParameterInfo::MODULATABLE_PER_VOICE,
                 (d.flags & CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID) != 0 || perKeyAndChannel);
}

// Maps a plain value to 0..1 and limits it there: for a range of -10 to 30, 0 gives 0.25 and 50
// gives 1. An unknown index gives 0, and so does an empty range, which would otherwise divide by
// zero.
double ClapPluginInstance::normalize(std::size_t index, double value) const
{
    if (index >= descriptions.size()) {
        return 0.0;
    }
    const clap_param_info& d = descriptions[index];
    if (d.min_value == d.max_value) {
        return 0.0;
    }
    const double x = (value - d.min_value) / (d.max_value - d.min_value);
    // clamp() would let a NaN through, as its comparisons are all false for it.
    return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
}

// The pointer leads into the vector and becomes invalid when scanParameters() assigns it anew.
const clap_param_info* ClapPluginInstance::descriptionOf(const PluginParameterInfo& info) const
{
    const auto index = static_cast<std::size_t>(info.getIndex());
    return index < descriptions.size() ? &descriptions[index] : nullptr;
}

// The id asks the plug-in for the value, while the index finds the range to normalize it with;
// both have to belong to the same parameter.
double ClapPluginInstance::getParameterNormalizedValue(std::int32_t index, std::uint32_t id)
{
    double value = 0.0;
    if (extParams == nullptr || extParams->get_value == nullptr || !extParams->get_value(plugin, id, &value)) {
        return 0.0;
    }
    return normalize(static_cast<std::size_t>(index), value);
}

// Converts to the plain value first, because the plug-in formats its own units. out is empty when
// the plug-in has no text for it.
void ClapPluginInstance::computeParameterTextFromNormalizedValue(String& out, PluginParameterInfo& info, double value)
{
    out = String();
    const clap_param_info* d = descriptionOf(info);
    if (d == nullptr || extParams == nullptr || extParams->value_to_text == nullptr) {
        return;
    }
    char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    if (extParams->value_to_text(plugin, info.getId(), plainValue(*d, value), buffer, sizeof buffer)) {
        // The size limit covers a plug-in that fills the buffer without a terminator.
        out = text(buffer, sizeof buffer);
    }
}

void ClapPluginInstance::getParameterText(String& out, PluginParameterInfo& info)
{
    computeParameterTextFromNormalizedValue(out, info, getParameterNormalizedValue(info.getIndex(), info.getId()));
}

double ClapPluginInstance::computeParameterNormalizedValueFromText(PluginParameterInfo& info, const String& value)
{
    double plain = 0.0;
    if (extParams == nullptr || extParams->text_to_value == nullptr ||
        !extParams->text_to_value(plugin, info.getId(), value.toStdString().c_str(), &plain)) {
        // Text the plug-in cannot parse resets to the default value instead of raising an error.
        return info.getDefaultValue();
    }
    return normalize(static_cast<std::size_t>(info.getIndex()), plain);
}

// ---- buses ----

void ClapPluginInstance::addBuses(PluginAudioBusList& out, bool inputs)
{
    queryPluginExtensions();
    if (extAudioPorts == nullptr || extAudioPorts->count == nullptr || extAudioPorts->get == nullptr) {
        return;
    }
    const std::uint32_t count = extAudioPorts->count(plugin, inputs);
    std::int32_t offset = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        clap_audio_port_info port{};
        if (!extAudioPorts->get(plugin, i, inputs, &port)) {
            continue;
        }
        bool main = (port.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0;
        if (main && i != 0) {
            report(markSecondMainPort, "Only the first audio port can be main");
            main = false;
        }
        // A count from the plug-in beyond what a bus can carry would make a huge list.
        const auto channels = static_cast<std::int32_t>(std::min<std::uint32_t>(port.channel_count, 256));
        out.push_back(
            SmartPtr<PluginAudioBus>(new PluginAudioBus(text(port.name, sizeof port.name), offset, channels, main)));
        offset += channels;
    }
}

// ---- note names ----

void ClapPluginInstance::rebuildNoteNames()
{
    // Set before the checks, so a plug-in without note names is asked once and not at each
    // getNoteName() call.
    noteNamesBuilt = true;
    queryPluginExtensions();
    if (extNoteName == nullptr || extNoteName->count == nullptr || extNoteName->get == nullptr) {
        return;
    }
    noteNames.clear();
    const std::uint32_t count = extNoteName->count(plugin);
    // The count comes from the plug-in, so only the room reserved up front is limited; the loop
    // still visits every entry.
    noteNames.reserve(std::min<std::uint32_t>(count, 65536));
    for (std::uint32_t i = 0; i < count; ++i) {
        clap_note_name entry{};
        if (!extNoteName->get(plugin, i, &entry)) {
            continue;
        }
        // -1 is a wildcard here and in the channel test: it stands for every key or every channel.
        if (entry.key < -1 || entry.key > 127) {
            reportMisbehaviour(markNoteNameKey,
                               joinText("Plugin reported a note name with invalid key: ", std::int32_t{entry.key}));
            continue;
        }
        if (entry.channel < -1 || entry.channel > 15) {
            reportMisbehaviour(markNoteNameChannelOrBlank, joinText("Plugin reported a note name with invalid channel: ",
                                                                    std::int32_t{entry.channel}));
            continue;
        }
        const std::size_t length = ::strnlen(entry.name, sizeof entry.name);
        // An empty name counts as blank too, since all_of() is true for an empty range.
        if (std::all_of(entry.name, entry.name + length,
                        [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; })) {
            report(markNoteNameChannelOrBlank, "Plugin reported a blank note name");
            continue;
        }
        // Packs channel and key into one number. Both start at -1, and a channel has 129 possible
        // keys, so no two pairs collide: channel 0 with key 60 gives 190, and two wildcards give
        // 0. getNoteName() has to use the same formula.
        const std::int32_t key = (entry.channel + 1) * 129 + (entry.key + 1);
        // The first name for a pair stays; later ones are reported and ignored.
        if (noteNames.count(key) != 0) {
            reportMisbehaviour(markNoteNameTwice,
                               joinText("Plugin defined twice the same note name. key: ", std::int32_t{entry.key},
                                        ", channel: ", std::int32_t{entry.channel}));
            continue;
        }
        noteNames.emplace(key, text(entry.name, sizeof entry.name));
    }
}

// Looks from the most specific entry to the most general: exact pair, same key on any channel, any
// key on this channel, then any key on any channel. For channel 2 and key 60 that is (2, 60), (-1,
// 60), (2, -1), (-1, -1).
void ClapPluginInstance::getNoteName(String& out, std::int32_t channel, std::int32_t key)
{
    out = String();
    if (!noteNamesBuilt) {
        rebuildNoteNames();
    }
    if (extNoteName == nullptr || extNoteName->count == nullptr || extNoteName->get == nullptr || noteNames.empty()) {
        return;
    }
    const auto find = [this, &out](std::int32_t c, std::int32_t k) {
        const auto hit = noteNames.find((c + 1) * 129 + (k + 1));
        if (hit == noteNames.end()) {
            return false;
        }
        out = hit->second;
        return true;
    };
    // Besides a hit, the chain also ends where the remaining lookups would only repeat earlier
    // ones: after the second step when key is already -1, and after the fourth when channel is -1.
    if (find(channel, key) || (channel != -1 && find(-1, key)) || key == -1 || find(channel, -1) || channel == -1) {
        return;
    }
    find(-1, -1);
}

// ---- voice info ----

void ClapPluginInstance::updateVoiceInfo()
{
    const std::int32_t state = getProcessingState();
    if (getHandler() == nullptr || (state != ACTIVE && state != PROCESSING)) {
        return;
    }
    queryPluginExtensions();
    clap_voice_info info{};
    if (extVoiceInfo == nullptr || extVoiceInfo->get == nullptr || !extVoiceInfo->get(plugin, &info)) {
        return;
    }
    // The repairs run in this order so that both numbers are at least 1 before they are compared.
    // A count of 8 with a capacity of 4 is sent as 4 and 4; two zeros are sent as 1 and 1.
    if (info.voice_count < 1) {
        report(markVoiceCount, "voice info has a voice_count < 1");
        info.voice_count = 1;
    }
    if (info.voice_capacity < 1) {
        report(markVoiceCapacity, "voice info has a voice_capacity < 1");
        info.voice_capacity = 1;
    }
    if (info.voice_capacity < info.voice_count) {
        report(markVoiceCapacityBelowCount, "voice info has a voice_capacity < voice_count");
        info.voice_count = info.voice_capacity;
    }
    sendNotification(new PluginVoiceInfoNotification(static_cast<std::int32_t>(info.voice_count),
                                                     static_cast<std::int32_t>(info.voice_capacity),
                                                     (info.flags & CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES) != 0));
}

// ---- host functions ----

bool ClapPluginInstance::isAudioThread() const
{
    const std::uint32_t id = getAudioThreadId();
    return id != 0 && id == currentThread();
}

void ClapPluginInstance::reportWrongThread(const char* name)
{
    // A fresh mark for each call, so every wrong call is reported instead of only the first.
    bool unmarked = false;
    reportMisbehaviour(unmarked, joinText("Plugin called ", name,
                                          "() on the wrong thread, is must be called on the main thraed."));
}

// Reports and returns the verdict, but stops nothing itself. Some callers go on regardless; others
// use the result to post the work to the main thread.
bool ClapPluginInstance::checkIsMainThread(const char* name)
{
    if (getHost().isMainThread()) {
        return true;
    }
    reportWrongThread(name);
    return false;
}

// Returns null for an id the host does not offer. The tables are namespace constants, so the
// pointers stay valid for the whole run, and the lookup uses no plug-in state, which lets it work
// while create_plugin() is still running.
const void* ClapPluginInstance::getHostExtension(const char* id)
{
    if (id == nullptr) {
        return nullptr;
    }
    const struct {
        const char* id;
        const void* extension;
    } table[] = {
        {CLAP_EXT_THREAD_CHECK, &threadCheck}, {CLAP_EXT_LOG, &hostLog},
        {CLAP_EXT_STATE, &hostState},          {CLAP_EXT_LATENCY, &hostLatency},
        {CLAP_EXT_GUI, &hostGui},              {CLAP_EXT_THREAD_POOL, &hostThreadPool},
        {CLAP_EXT_QUICK_CONTROLS, &hostQuickControls}, {CLAP_EXT_NOTE_NAME, &hostNoteName},
        {CLAP_EXT_PARAMS, &hostParams},        {CLAP_EXT_VOICE_INFO, &hostVoiceInfo},
        {CLAP_EXT_AUDIO_PORTS, &hostAudioPorts}, {CLAP_EXT_NOTE_PORTS, &hostNotePorts},
    };
    for (const auto& entry : table) {
        if (std::strcmp(entry.id, id) == 0) {
            return entry.extension;
        }
    }
    return nullptr;
}

void ClapPluginInstance::requestRestart()
{
    // Keeps the object in memory until the posted function has run. The plug-in may be destroyed
    // in the meantime, which is why isDestroyed() is tested inside. The other posted functions in
    // this class follow the same pattern.
    SmartPtr<ClapPluginInstance> keep(this);
    getHost().execOnMainThread([keep] {
        if (keep->isDestroyed()) {
            return;
        }
        System::out()->println("PluginHost: Requesting restart of audio processing");
        // Set before the notification, so whoever receives it already finds the request recorded.
        keep->setRestartRequested();
        keep->sendNotification(new RequestRestartProcessingNotification());
    });
}

// Sends directly on the main thread; from elsewhere the notification is posted.
void ClapPluginInstance::requestProcess()
{
    if (getHost().isMainThread()) {
        sendNotification(new PluginProcessRequest());
        return;
    }
    SmartPtr<ClapPluginInstance> keep(this);
    getHost().asyncExecFunction([keep] {
        if (!keep->isDestroyed()) {
            keep->sendNotification(new PluginProcessRequest());
        }
    });
}

void ClapPluginInstance::requestCallback()
{
    if (plugin == nullptr) {
        // Still inside create_plugin: run once the handle exists, if it can be.
        SmartPtr<ClapPluginInstance> keep(this);
        getHost().asyncExecFunction([keep] {
            if (!keep->isDestroyed() && keep->plugin != nullptr) {
                // Starts again from the top, so the handler check and the thread check apply to
                // the new handle as well.
                keep->requestCallback();
            }
        });
        return;
    }
    if (plugin->on_main_thread == nullptr) {
        report(markCallbackWithoutHandler,
               "Plugin called clap_host.request_callback() but clap_plugin.on_main_thread is null");
        return;
    }
    // On the main thread the handler runs at once, inside the plug-in's own call.
    if (getHost().isMainThread()) {
        plugin->on_main_thread(plugin);
        return;
    }
    SmartPtr<ClapPluginInstance> keep(this);
    getHost().asyncExecFunction([keep] {
        if (!keep->isDestroyed() && keep->plugin != nullptr) {
            keep->plugin->on_main_thread(keep->plugin);
        }
    });
}

void ClapPluginInstance::paramsRescan(std::uint32_t flags)
{
    // The thread is only checked for the report; the request is carried out either way.
    checkIsMainThread("clap_host_params.rescan");
    // A full rescan covers the weaker flags and is honoured at any time. A request for values,
    // text or info is dropped while isInStateChange() holds.
    if ((flags & CLAP_PARAM_RESCAN_ALL) != 0) {
        markParameterListChanged();
    } else if ((flags & (CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_INFO)) != 0 &&
               !isInStateChange()) {
        markParameterValuesChanged();
    }
}

// CLEAR_ALL counts as both modulation and automation. An id that is not in the list is ignored.
void ClapPluginInstance::paramsClear(clap_id id, std::uint32_t flags)
{
    checkIsMainThread("clap_host_params.rescan");
    if (PluginParameterInfo* info = getParameterById(id)) {
        clearParameterReferences(info->getIndex(), (flags & (CLAP_PARAM_CLEAR_ALL | CLAP_PARAM_CLEAR_MODULATIONS)) != 0,
                                 (flags & (CLAP_PARAM_CLEAR_ALL | CLAP_PARAM_CLEAR_AUTOMATIONS)) != 0);
    }
}

// The route depends on thread and state. An active plug-in gets its flush through a process
// request, since parameters then travel with process(). An inactive one is flushed directly, which
// has to happen on the main thread; from elsewhere the call is posted and starts again, so the
// state is judged afresh there.
void ClapPluginInstance::paramsRequestFlush()
{
    if (isAudioThread()) {
        report(markFlushOnAudioThread,
               "plugin called clap_host_params.request_flush() on the AudioThread which implies that the plugin is "
               "either being called in clap_plugin.process() or being called by clap_plugin_params.flush().");
        return;
    }
    const std::int32_t state = getProcessingState();
    if (state == ACTIVE || state == PROCESSING) {
        requestProcess();
        return;
    }
    if (!getHost().isMainThread()) {
        SmartPtr<ClapPluginInstance> keep(this);
        getHost().asyncExecFunction([keep] {
            if (!keep->isDestroyed()) {
                keep->paramsRequestFlush();
            }
        });
        return;
    }
    // Without a flush there is nothing to take the values from.
    if (extParams == nullptr || extParams->flush == nullptr) {
        return;
    }
    // A context of its own with no input events: the flush serves only to collect what the plug-in
    // wants to report.
    ClapEventContext events;
    events.beginBlock();
    extParams->flush(plugin, events.getInputEvents(), events.getOutputEvents());
    const clap_input_events* out = events.getOutputView();
    for (std::uint32_t i = 0; i < out->size(out); ++i) {
        const clap_event_header* e = out->get(out, i);
        // The size is checked before the cast, so a shorter event is not read past its end. Events
        // other than parameter values are ignored.
        if (e == nullptr || e->space_id != CLAP_CORE_EVENT_SPACE_ID || e->type != CLAP_EVENT_PARAM_VALUE ||
            e->size < sizeof(clap_event_param_value)) {
            continue;
        }
        const auto* value = reinterpret_cast<const clap_event_param_value*>(e);
        if (PluginParameterInfo* info = getParameterById(value->param_id)) {
            // The plug-in reports plain values, and the rest of the host works with normalized
            // ones.
            pluginChangedNormalizedValue(info->getIndex(), value->param_id,
                                         normalize(static_cast<std::size_t>(info->getIndex()), value->value));
        }
    }
}

// The names flag is bit 0, so flags of 2 or more contain some structural change, which takes
// precedence. While ioLoopMark is set such a change is not passed on, but its names part still is:
// flags of 3 then mark only the names as changed.
void ClapPluginInstance::audioPortsRescan(std::uint32_t flags)
{
    if (flags == CLAP_AUDIO_PORTS_RESCAN_NAMES) {
        markBusNamesChanged();
    } else if (flags >= 2 && !ioLoopMark) {
        markIOBusesChanged();
    } else if ((flags & CLAP_AUDIO_PORTS_RESCAN_NAMES) != 0) {
        markBusNamesChanged();
    }
}

// Off the main thread the call is reported and the work is still done, only later on the main
// thread. The same holds for note names and voice info.
void ClapPluginInstance::notePortsRescan()
{
    if (checkIsMainThread("clap_host_hote_ports.rescan")) {
        readNotePorts();
        return;
    }
    SmartPtr<ClapPluginInstance> keep(this);
    getHost().asyncExecFunction([keep] {
        if (!keep->isDestroyed()) {
            keep->readNotePorts();
        }
    });
}

void ClapPluginInstance::latencyChanged()
{
    // Ignored while ioLoopMark is set, like structural port changes.
    if (ioLoopMark) {
        return;
    }
    markLatencyChanged();
}

void ClapPluginInstance::noteNamesChanged()
{
    if (checkIsMainThread("clap_host_note_name.changed")) {
        rebuildNoteNames();
        return;
    }
    SmartPtr<ClapPluginInstance> keep(this);
    getHost().asyncExecFunction([keep] {
        if (!keep->isDestroyed()) {
            keep->rebuildNoteNames();
        }
    });
}

void ClapPluginInstance::voiceInfoChanged()
{
    if (checkIsMainThread("clap_host_voice_info.changed")) {
        updateVoiceInfo();
        return;
    }
    SmartPtr<ClapPluginInstance> keep(this);
    getHost().asyncExecFunction([keep] {
        if (!keep->isDestroyed()) {
            keep->updateVoiceInfo();
        }
    });
}

// Only checks that the plug-in's side is complete and that the thread is right; no quick control
// data is read.
void ClapPluginInstance::quickControlsChanged()
{
    queryPluginExtensions();
    if (extQuickControls == nullptr || extQuickControls->count == nullptr || extQuickControls->get == nullptr) {
        report(markQuickControls, "clap_quick_controls.changed() was called but the clap_plugin_quick_controls is not "
                                  "defined or it is partially defined");
    }
    checkIsMainThread("clap_quick_controls.changed");
}

// ---- thread pool ----

void ClapPluginInstance::threadPoolExec(std::uint32_t index)
{
    extThreadPool->exec(plugin, index);
}

// Returns once all items are done, so it blocks the audio thread for that time. A false result
// means that nothing was run. A count of 0 succeeds without calling the plug-in.
bool ClapPluginInstance::requestExec(std::uint32_t count)
{
    queryPluginExtensions();
    if (extThreadPool == nullptr || extThreadPool->exec == nullptr) {
        report(markNoThreadPool, "The plugin called clap_host_thread_pool.request_exec() but did not provide a usable "
                                 "clap_plugin_thread_pool interface.");
        return false;
    }
    if (!isAudioThread()) {
        report(markExecOffAudioThread, "clap_host_thread_pool.request_exec must be called from the audio thread.");
        return false;
    }
    bool expected = false;
    // The exchange tests and sets the flag in one step, so only one request at a time gets past
    // it.
    if (!execRunning.compare_exchange_strong(expected, true)) {
        report(markExecRecursive, "clap_host_thread_pool.request_exec called recursively.");
        return false;
    }
    // A single item runs right here, without the pool and with the audio thread id left in place.
    if (count == 1) {
        extThreadPool->exec(plugin, 0);
    } else if (count >= 2) {
        ThreadPool* pool = getHost().getThreadPool();
        const std::uint32_t audioThread = getAudioThreadId();
        // While the items run, isAudioThread() is false on every thread, including this one, so a
        // request_exec() made from inside an item is turned away by the thread check above. The id
        // is restored once all items are done.
        setAudioThreadId(0);
        if (pool == nullptr) {
            // Without a pool the items run one after another on the calling thread.
            for (std::uint32_t i = 0; i < count; ++i) {
                extThreadPool->exec(plugin, i);
            }
        } else {
            // One generation per request: a helper left from an earlier
            // request can only claim items of this one, and the request ends
            // once every item claimed in it is done.
            task->execute(*pool, count);
        }
        setAudioThreadId(audioThread);
    }
    execRunning.store(false, std::memory_order_release);
    return true;
}

// ---- processing ----

void ClapPluginInstance::createNativeAudioContext(PluginIOState& ioState)
{
    if (PluginAudioContext* context = ioState.getAudioContext()) {
        // process() casts the native context back to this type without a check, so no other type
        // may be stored for this instance.
        context->setNativeContext(new ClapNativeAudioContext(*this, ioState));
    }
}

// Fills the event context with this block's notes, MIDI and parameter changes. Records come from
// the engine, so values that index or select something are range-checked and bad entries are
// dropped one by one, without failing the block.
void ClapPluginInstance::convertInput(PluginAudioContext& context, ClapEventContext& events, std::int32_t frames)
{
    (void)frames;
    const PluginIOState* state = getIOState();
    if (state == nullptr || state->hasNoteInput()) {
        const std::int32_t count = context.getInputEventCount();
        const PluginEventRecord* records = context.getInputEvents();
        // noteInput is read again for each event, because a port rescan on the main thread may
        // clear it during the block.
        for (std::int32_t i = 0; i < count && noteInput.load(); ++i) {
            const PluginEventRecord& r = records[i];
            const auto type = static_cast<PluginEventType>(r.type);
            // Size and type stay 0 here; each branch fills them in for its own event struct.
            clap_event_header header{0, r.sampleOffset, CLAP_CORE_EVENT_SPACE_ID, 0, 0};
            if (type == PluginEventType::MidiMessage) {
                const std::uint8_t status = r.midi.status;
                // Only note-on and note-off messages become CLAP notes. Everything else, such as
                // controllers or pitch bend, is passed on as raw MIDI.
                const bool noteMessage = status >= 0x80 && status <= 0x9F;
                if (noteMessage) {
                    // Data above 127 is no key or velocity: dropped rather than passed on.
                    if (r.midi.data1 > 127 || r.midi.data2 > 127) {
                        continue;
                    }
                    clap_event_note note{};
                    note.header = header;
                    note.header.size = sizeof note;
                    note.header.type = status >= 0x90 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF;
                    // MIDI has no note ids, so -1 leaves the match to channel and key. A status of
                    // 0x93 gives a note-on for channel 3.
                    note.note_id = -1;
                    note.channel = static_cast<std::int16_t>(status & 0x0F);
                    note.key = r.midi.data1;
                    note.velocity = std::min(static_cast<float>(r.midi.data2) / 127.0f, 1.0f);
                    events.addEvent(note.header);
                } else {
                    clap_event_midi midi{};
                    midi.header = header;
                    midi.header.size = sizeof midi;
                    midi.header.type = CLAP_EVENT_MIDI;
                    midi.data[0] = status;
                    midi.data[1] = r.midi.data1;
                    midi.data[2] = r.midi.data2;
                    events.addEvent(midi.header);
                }
                continue;
            }
            if (type == PluginEventType::SysEx) {
                clap_event_midi_sysex sysex{};
                sysex.header = header;
                sysex.header.size = sizeof sysex;
                sysex.header.type = CLAP_EVENT_MIDI_SYSEX;
                // Points at the engine's bytes without copying them, so the record has to stay
                // unchanged until the plug-in has processed the block.
                sysex.buffer = r.sysex.bytes;
                // The length comes from another process; the record holds 16 bytes.
                sysex.size = std::min<std::uint32_t>(r.sysex.length, MAX_SYSEX);
                events.addEvent(sysex.header);
                continue;
            }
            const std::int16_t channel = r.note.channel;
            const std::int16_t key = r.note.key;
            const bool allowAll = type == PluginEventType::NoteChoke || type == PluginEventType::NoteExpression;
            // Chokes and expressions may use -1 for all channels or keys; note-on and note-off
            // need a definite one.
            const std::int16_t lowest = allowAll ? -1 : 0;
            // The comparison depends on the order of the PluginEventType values: a new type placed
            // between NoteOn and NoteExpression would fall under this check.
            if (type >= PluginEventType::NoteOn && type <= PluginEventType::NoteExpression &&
                (channel < lowest || channel > 15 || key < lowest || key > 127)) {
                continue;
            }
            switch (type) {
            case PluginEventType::NoteOn:
            case PluginEventType::NoteOff:
            case PluginEventType::NoteChoke: {
                clap_event_note note{};
                note.header = header;
                note.header.size = sizeof note;
                note.header.type = type == PluginEventType::NoteOn    ? CLAP_EVENT_NOTE_ON
                                   : type == PluginEventType::NoteOff ? CLAP_EVENT_NOTE_OFF
                                                                      : CLAP_EVENT_NOTE_CHOKE;
                note.note_id = r.note.noteId;
                note.channel = channel;
                note.key = key;
                note.velocity = type == PluginEventType::NoteChoke ? 0.0 : r.note.value;
                events.addEvent(note.header);
                break;
            }
            case PluginEventType::NoteExpression: {
                clap_event_note_expression e{};
                e.header = header;
                e.header.size = sizeof e;
                e.header.type = CLAP_EVENT_NOTE_EXPRESSION;
                e.note_id = -1;
                e.channel = channel;
                e.key = key;
                const double v = r.note.value;
                // The pan and brightness kinds arrive as -1..1 and leave as 0..1, so 0 becomes
                // 0.5. The others keep their scale and are only limited. convertOutput() applies
                // the reverse mapping.
                switch (r.note.expressionKind) {
                case 0: e.expression_id = CLAP_NOTE_EXPRESSION_VOLUME; e.value = std::clamp(v, 0.0, 4.0); break;
                case 1: e.expression_id = CLAP_NOTE_EXPRESSION_PAN; e.value = std::clamp((v + 1) / 2, 0.0, 1.0); break;
                case 2: e.expression_id = CLAP_NOTE_EXPRESSION_TUNING; e.value = std::clamp(v, -120.0, 120.0); break;
                case 3:
                    e.expression_id = CLAP_NOTE_EXPRESSION_BRIGHTNESS;
                    e.value = std::clamp((v + 1) / 2, 0.0, 1.0);
                    break;
                case 4: e.expression_id = CLAP_NOTE_EXPRESSION_PRESSURE; e.value = std::clamp(v, 0.0, 1.0); break;
                default:
                    // The kind comes from another process: a stray one is dropped, not fatal.
                    continue;
                }
                events.addEvent(e.header);
                break;
            }
            default:
                break;
            }
        }
    }
    const std::int32_t changes = context.getParameterChangeCount();
    const PluginParameterChangeRecord* records = context.getParameterChanges();
    const auto& list = getParameters();
    for (std::int32_t i = 0; i < changes; ++i) {
        const PluginParameterChangeRecord& r = records[i];
        // A position from another process: one outside the list would index past the descriptions.
        if (r.parameterIndex >= list.size()) {
            continue;
        }
        // The record names a position in the parameter list, while descriptions is addressed by
        // the plug-in's index. The two differ once scanParameters() has skipped an entry, so the
        // step through getIndex() is needed.
        const auto index = static_cast<std::size_t>(list[r.parameterIndex]->getIndex());
        if (index >= descriptions.size()) {
            continue;
        }
        const clap_param_info& d = descriptions[index];
        clap_event_param_value e{};
        e.header.size = sizeof e;
        // The mask keeps the sample offset and removes whatever else is packed into the field.
        e.header.time = r.offsetAndEcho & PluginParameterChangeRecord::OFFSET_MASK;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.param_id = d.id;
        // The cookie is handed back as the plug-in gave it; CLAP provides it so that the plug-in
        // can find the parameter quickly.
        e.cookie = d.cookie;
        e.note_id = r.noteId;
        e.key = r.key;
        e.channel = r.channel;
        // Without a key and a channel the change addresses the whole plug-in, so the port is a
        // wildcard as well.
        e.port_index = static_cast<std::int16_t>(r.key == -1 && r.channel == -1 ? -1 : 0);
        if (r.modulation != 0) {
            e.header.type = CLAP_EVENT_PARAM_MOD;
            // Modulation is an offset, so it is scaled by the range without adding the minimum.
            // For -10 to 30, 0.25 gives +10 here, whereas the same number as a value gives 0.
            e.value = (d.max_value - d.min_value) * static_cast<double>(r.value);
        } else {
            e.header.type = CLAP_EVENT_PARAM_VALUE;
            e.value = plainValue(d, static_cast<double>(r.value));
        }
        events.addTimedEvent(e.header);
    }
    if (changes > 0) {
        // Parameter changes are added separately from the events above and have to be merged with
        // them; with no changes there is nothing to merge.
        events.mergeEvents(frames);
    }
}

// Appends the plug-in's output events to the engine's output records. Unknown types, foreign event
// spaces, truncated events and values out of range are skipped one at a time, so one bad event
// does not cost the others.
void ClapPluginInstance::convertOutput(PluginAudioContext& context, ClapEventContext& events, std::int32_t frames)
{
    std::int32_t* count = context.getOutputEventCountPointer();
    PluginEventRecord* records = context.getOutputEvents();
    if (count == nullptr || records == nullptr) {
        return;
    }
    const clap_input_events* out = events.getOutputView();
    const std::uint32_t size = out->size(out);
    std::uint32_t previous = 0;
    // The last valid sample offset; max() keeps it at 0 for an empty block.
    const std::uint32_t last = static_cast<std::uint32_t>(std::max(frames - 1, 0));
    for (std::uint32_t i = 0; i < size; ++i) {
        const clap_event_header* e = out->get(out, i);
        if (e == nullptr) {
            continue;
        }
        std::uint32_t time = e->time;
        if (time < previous) {
            // The text is built once: after the first report this runs every block.
            if (!markUnsortedOutput) {
                reportMisbehaviour(markUnsortedOutput,
                               joinText("Plugin produced output events which are not sorted: ",
                                        static_cast<std::int32_t>(time), " came after ",
                                        static_cast<std::int32_t>(previous)));
            }
            // Late events are moved up to keep the order: times of 10, 4 and 12 become 10, 10 and
            // 12.
            time = previous;
        }
        previous = time;
        if (e->space_id != CLAP_CORE_EVENT_SPACE_ID) {
            continue;
        }
        // The count is read back from the context for each event and clamped, so even a wrong
        // number there cannot lead to a write outside the records.
        const std::int32_t used = std::clamp(*count, 0, PluginAudioContext::EVENT_CAPACITY);
        if (used >= PluginAudioContext::EVENT_CAPACITY) {
            return; // the engine's area is full: the rest is dropped
        }
        PluginEventRecord r;
        // The record is a shared layout with several variants; clearing it keeps leftover stack
        // bytes out of the fields a type does not use.
        std::memset(&r, 0, sizeof r);
        // An offset past the block is pulled to its last sample: 600 becomes 511 in a block of 512
        // frames.
        r.sampleOffset = static_cast<std::uint16_t>(std::min(time, last));
        bool keep = false;
        switch (e->type) {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE:
        case CLAP_EVENT_NOTE_END: {
            // The size is compared before each cast below, so a truncated event is not read beyond
            // its end.
            if (e->size < sizeof(clap_event_note)) {
                break;
            }
            const auto* n = reinterpret_cast<const clap_event_note*>(e);
            const bool choke = e->type == CLAP_EVENT_NOTE_CHOKE;
            const bool end = e->type == CLAP_EVENT_NOTE_END;
            const int lowest = choke ? -1 : 0;
            // Note-end events skip the range check, so wildcards in them pass through unchanged.
            if (!end && (n->key < lowest || n->key > 127 || n->channel < lowest || n->channel > 15)) {
                break;
            }
            r.type = static_cast<std::uint16_t>(e->type == CLAP_EVENT_NOTE_ON    ? PluginEventType::NoteOn
                                                : e->type == CLAP_EVENT_NOTE_OFF ? PluginEventType::NoteOff
                                                : choke                          ? PluginEventType::NoteChoke
                                                                                 : PluginEventType::NoteEnd);
            // Only a note end carries the plug-in's note id, which lets it be matched with the id
            // sent along with the note-on.
            r.note.noteId = end ? n->note_id : -1;
            r.note.channel = n->channel;
            r.note.key = n->key;
            if (!choke && !end) {
                // clamp() alone would pass a NaN on, so it is replaced by 0 first.
                r.note.value = static_cast<float>(std::isnan(n->velocity) ? 0.0 : std::clamp(n->velocity, 0.0, 1.0));
            }
            keep = true;
            break;
        }
        case CLAP_EVENT_NOTE_EXPRESSION: {
            if (e->size < sizeof(clap_event_note_expression)) {
                break;
            }
            const auto* x = reinterpret_cast<const clap_event_note_expression*>(e);
            const double v = std::isnan(x->value) ? 0.0 : x->value;
            std::uint8_t kind = 0;
            double value = 0.0;
            switch (x->expression_id) {
            case CLAP_NOTE_EXPRESSION_VOLUME: kind = 0; value = std::clamp(v, 0.0, 4.0); break;
            // Turns 0..1 back into -1..1: 0.5 gives 0, and brightness is treated the same way.
            case CLAP_NOTE_EXPRESSION_PAN: kind = 1; value = std::clamp(2 * v - 1, -1.0, 1.0); break;
            case CLAP_NOTE_EXPRESSION_TUNING: kind = 2; value = std::clamp(v, -120.0, 120.0); break;
            case CLAP_NOTE_EXPRESSION_BRIGHTNESS: kind = 3; value = std::clamp(2 * v - 1, -1.0, 1.0); break;
            case CLAP_NOTE_EXPRESSION_PRESSURE: kind = 4; value = std::clamp(v, 0.0, 1.0); break;
            // Continues with the next event, so an unknown expression produces no record.
            default: continue;
            }
            r.type = static_cast<std::uint16_t>(PluginEventType::NoteExpression);
            r.note.noteId = -1;
            r.note.channel = static_cast<std::int16_t>(std::clamp<int>(x->channel, 0, 15));
            r.note.key = x->key;
            r.note.value = static_cast<float>(value);
            r.note.expressionKind = kind;
            keep = true;
            break;
        }
        case CLAP_EVENT_PARAM_VALUE: {
            if (e->size < sizeof(clap_event_param_value)) {
                break;
            }
            const auto* p = reinterpret_cast<const clap_event_param_value*>(e);
            PluginParameterInfo* info = getParameterById(p->param_id);
            if (info == nullptr) {
                break;
            }
            r.type = static_cast<std::uint16_t>(PluginEventType::ParameterValue);
            r.parameterValue.parameterId = p->param_id;
            // The engine gets the position in the parameter list, while normalize() below needs
            // the plug-in's own index.
            r.parameterValue.parameterIndex = info->getPosition();
            r.parameterValue.value = normalize(static_cast<std::size_t>(info->getIndex()), p->value);
            // Bit 0 tells the engine that the change may be recorded; it is left out when the
            // plug-in sets DONT_RECORD.
            r.parameterValue.flags = (e->flags & CLAP_EVENT_DONT_RECORD) != 0 ? 0u : 1u;
            keep = true;
            break;
        }
        case CLAP_EVENT_PARAM_GESTURE_BEGIN:
        case CLAP_EVENT_PARAM_GESTURE_END: {
            if (e->size < sizeof(clap_event_param_gesture)) {
                break;
            }
            const auto* g = reinterpret_cast<const clap_event_param_gesture*>(e);
            PluginParameterInfo* info = getParameterById(g->param_id);
            if (info == nullptr) {
                break;
            }
            r.type = static_cast<std::uint16_t>(PluginEventType::ParameterGesture);
            r.parameterGesture.parameterId = g->param_id;
            r.parameterGesture.parameterIndex = info->getPosition();
            r.parameterGesture.begin = e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 1 : 0;
            keep = true;
            break;
        }
        case CLAP_EVENT_MIDI: {
            if (e->size < sizeof(clap_event_midi)) {
                break;
            }
            const auto* m = reinterpret_cast<const clap_event_midi*>(e);
            r.type = static_cast<std::uint16_t>(PluginEventType::MidiMessage);
            r.midi.status = m->data[0];
            r.midi.data1 = m->data[1];
            r.midi.data2 = m->data[2];
            keep = true;
            break;
        }
        case CLAP_EVENT_MIDI_SYSEX: {
            if (e->size < sizeof(clap_event_midi_sysex)) {
                break;
            }
            const auto* s = reinterpret_cast<const clap_event_midi_sysex*>(e);
            // A longer message is dropped whole, because a cut one would be a broken message. A
            // null buffer is accepted only with a size of 0.
            if (s->size > MAX_SYSEX || (s->size > 0 && s->buffer == nullptr)) {
                break;
            }
            r.type = static_cast<std::uint16_t>(PluginEventType::SysEx);
            if (s->size > 0) {
                std::memcpy(r.sysex.bytes, s->buffer, s->size);
            }
            r.sysex.length = static_cast<std::uint8_t>(s->size);
            keep = true;
            break;
        }
        default:
            break;
        }
        if (keep) {
            // The record is written before the count is raised, so the count does not cover a slot
            // that is still empty.
            records[used] = r;
            *count = used + 1;
        }
    }
}

// Rewrites the transport for one block. The header was set by the constructor of
// ClapNativeAudioContext and stays as it is.
void ClapPluginInstance::fillTransport(ClapNativeAudioContext& native, const PluginTransportInfo& info)
{
    clap_event_transport& t = native.getTransport();
    std::uint32_t flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                          CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    // Bit 0 is playing, bit 4 looping and bit 5 recording: flags of 17 mean playing inside a loop.
    const bool playing = (info.flags & 1u) != 0;
    const bool looping = (info.flags & (1u << 4)) != 0;
    const bool recording = (info.flags & (1u << 5)) != 0;
    flags |= playing ? std::uint32_t{CLAP_TRANSPORT_IS_PLAYING} : 0u;
    flags |= recording ? std::uint32_t{CLAP_TRANSPORT_IS_RECORDING} : 0u;
    flags |= looping ? std::uint32_t{CLAP_TRANSPORT_IS_LOOP_ACTIVE} : 0u;
    t.flags = flags;
    t.tempo = info.tempo;
    // The tempo is taken as constant within a block.
    t.tempo_inc = 0.0;
    t.song_pos_beats = fixedPoint(info.positionInBeats);
    t.song_pos_seconds = fixedPoint(info.positionInSeconds);
    t.bar_start = fixedPoint(info.barStartInBeats);
    t.bar_number = info.barNumber;
    t.tsig_num = info.timeSignatureNumerator;
    t.tsig_denom = info.timeSignatureDenominator;
    // Loop points are sent as 0 while no loop is active, so old positions do not show through.
    t.loop_start_beats = looping ? fixedPoint(info.loopStartInBeats) : 0;
    t.loop_end_beats = looping ? fixedPoint(info.loopEndInBeats) : 0;
    t.loop_start_seconds = looping ? fixedPoint(info.loopStartInSeconds) : 0;
    t.loop_end_seconds = looping ? fixedPoint(info.loopEndInSeconds) : 0;
    native.getProcess().steady_time = static_cast<std::int64_t>(info.positionInSamples);
}

// Runs one block and returns 0 after an error or when the plug-in may sleep, 1 when it wants to go
// on, and 2 for the remaining CLAP states such as a tail. Active input or an open editor window
// gives 1 whatever the status.
std::int32_t ClapPluginInstance::process(std::int32_t frames, bool inputActive)
{
    PluginAudioContext* context = getAudioContext();
    auto* native = context == nullptr ? nullptr : static_cast<ClapNativeAudioContext*>(context->getNativeContext());
    // Picks the event context of the current audio thread, so instances that run in parallel on
    // different threads do not share one.
    const std::int32_t index = context == nullptr ? -1 : context->getCurrentAudioThreadIndex();
    if (plugin == nullptr || native == nullptr || frames <= 0 || index < 0 ||
        index >= PluginAudioThreadContextManager::getClapEventContextCount()) {
        // The block is skipped without touching the output, and the result depends on the input
        // alone.
        return inputActive ? 1 : 0;
    }
    ClapEventContext& events = PluginAudioThreadContextManager::getClapEventContext(index);
    // Has to come before the conversion, so that events of the block that used this context before
    // are gone.
    events.beginBlock();
    clap_process& record = native->getProcess();
    record.in_events = events.getInputEvents();
    record.out_events = events.getOutputEvents();
    // A block longer than the context holds would run the plug-in past its buffers.
    record.frames_count = static_cast<std::uint32_t>(std::min(frames, context->getBlockSize()));
    convertInput(*context, events, static_cast<std::int32_t>(record.frames_count));
    if (const PluginTransportInfo* transport = context->getTransport()) {
        fillTransport(*native, *transport);
    }
    const std::int32_t status = plugin->process(plugin, &record);
    // Must run before this thread's next block, which reuses the same event context.
    convertOutput(*context, events, static_cast<std::int32_t>(record.frames_count));
    if (inputActive || getEditorWindow() != nullptr) {
        return 1;
    }
    switch (status) {
    case CLAP_PROCESS_ERROR:
    case CLAP_PROCESS_SLEEP: return 0;
    case CLAP_PROCESS_CONTINUE: return 1;
    default: return 2;
    }
}

// ---- state ----

void ClapPluginInstance::savePreset(const String& path)
{
    queryPluginExtensions();
    if (extState == nullptr || extState->save == nullptr || extState->load == nullptr) {
        return;
    }
    StateWriter writer(path);
    writer.append("clap", 4);
    String id;
    getPluginId(id);
    writeId(writer, id);
    clap_ostream stream{&writer, [](const clap_ostream* s, const void* data, std::uint64_t size) -> std::int64_t {
                            auto& w = *static_cast<StateWriter*>(s->ctx);
                            // Once a write has failed, later ones are refused as well, so no data
                            // lands behind a gap.
                            if (w.failed || (size > 0 && data == nullptr)) {
                                return -1;
                            }
                            if (!w.append(data, static_cast<std::size_t>(size))) {
                                w.failed = true;
                                System::err()->println(
                                    joinText("Failed to write CLAP plugin preset: ", std::strerror(errno)));
                                return -1;
                            }
                            return static_cast<std::int64_t>(size);
                        }};
    if (!extState->save(plugin, &stream)) {
        // The exception destroys the writer, which deletes the temporary file and leaves an
        // earlier preset as it was.
        throw IOException(String("Could not save plugin state"));
    }
    // A plug-in may ignore a failed write and still return true, so the flag is checked
    // separately.
    if (writer.failed) {
        throw IOException(String("Could not save plugin state"));
    }
    writer.commit();
}

// Checks the magic and the id before the plug-in sees any data, so a preset of another plug-in
// cannot disturb the current state.
void ClapPluginInstance::loadPreset(const String& path)
{
    queryPluginExtensions();
    if (extState == nullptr || extState->save == nullptr || extState->load == nullptr) {
        return;
    }
    StateReader reader(path);
    char magic[4] = {};
    if (reader.read(magic, 4) != 4 || std::memcmp(magic, "clap", 4) != 0) {
        throw IOException(String("Invalid magic"));
    }
    const std::u32string fileId = readId(reader);
    String id;
    getPluginId(id);
    // Both sides are compared by code point; different lengths settle it before any character is
    // read.
    bool same = static_cast<int>(fileId.size()) == id.length();
    for (int i = 0; same && i < id.length(); ++i) {
        same = fileId[static_cast<std::size_t>(i)] == id[i];
    }
    if (!same) {
        throw IOException(String("Plugin ID do not match"));
    }
    // The reader already stands behind the id, so the plug-in sees only its own bytes, followed by
    // 0 at the end of the file.
    clap_istream stream{&reader, [](const clap_istream* s, void* data, std::uint64_t size) -> std::int64_t {
                            if (size > 0 && data == nullptr) {
                                return -1;
                            }
                            return static_cast<StateReader*>(s->ctx)->read(data, size);
                        }};
    if (!extState->load(plugin, &stream)) {
        throw IOException(String("Could not load state"));
    }
}

// ---- editor ----

bool ClapPluginInstance::completeGui() const
{
    const clap_plugin_gui* g = extGui;
    return g != nullptr && g->is_api_supported != nullptr && g->get_preferred_api != nullptr && g->create != nullptr &&
           g->destroy != nullptr && g->set_scale != nullptr && g->get_size != nullptr && g->can_resize != nullptr &&
           g->get_resize_hints != nullptr && g->adjust_size != nullptr && g->set_size != nullptr &&
           g->suggest_title != nullptr && g->show != nullptr && g->hide != nullptr;
}

// Asks once and remembers the answers. extGui is used unchecked, so completeGui() has to be true
// first.
void ClapPluginInstance::fillEditorSupport()
{
    if (editorSupportQueried) {
        return;
    }
    editorSupportQueried = true;
    embeddedSupported = extGui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false);
    floatingSupported = extGui->is_api_supported(plugin, CLAP_WINDOW_API_X11, true);
}

bool ClapPluginInstance::hasEditor()
{
    queryPluginExtensions();
    if (!completeGui()) {
        return false;
    }
    fillEditorSupport();
    return embeddedSupported || floatingSupported;
}

// The plug-in's stated preference wins. Without one, a separate window is chosen only if embedding
// is not possible.
bool ClapPluginInstance::prefersDetachedEditor()
{
    queryPluginExtensions();
    if (!completeGui()) {
        return false;
    }
    fillEditorSupport();
    const char* api = nullptr;
    bool floating = false;
    if (extGui->get_preferred_api(plugin, &api, &floating)) {
        return floating;
    }
    return floatingSupported && !embeddedSupported;
}

// Creates the embedded form. An editor that is already open is kept and reported as true, so
// create() is not called twice in a row.
bool ClapPluginInstance::createEditor()
{
    queryPluginExtensions();
    if (!completeGui() || editorCreated) {
        return editorCreated;
    }
    editorCreated = extGui->create(plugin, CLAP_WINDOW_API_X11, false);
    return editorCreated;
}

// Creates the floating form, where the plug-in brings its own window. The owner is an X11 window
// id, which set_transient() uses to tie the new window to it; this step is optional in CLAP and
// skipped if missing.
bool ClapPluginInstance::openOwnEditorWindow(std::int64_t owner)
{
    queryPluginExtensions();
    if (!completeGui() || !extGui->create(plugin, CLAP_WINDOW_API_X11, true)) {
        return false;
    }
    editorCreated = true;
    setOwnEditorWindow(true);
    if (extGui->set_transient != nullptr) {
        clap_window window{CLAP_WINDOW_API_X11, {static_cast<unsigned long>(owner)}};
        extGui->set_transient(plugin, &window);
    }
    // Shown by the caller once it has its title.
    return true;
}

// Needs both the host window and the plug-in's GUI: in CLAP, create() has to come before
// set_parent().
bool ClapPluginInstance::attachEditor()
{
    queryPluginExtensions();
    PluginWindow* window = getEditorWindow();
    if (!completeGui() || extGui->set_parent == nullptr || window == nullptr) {
        return false;
    }
    clap_window parent{CLAP_WINDOW_API_X11, {static_cast<unsigned long>(window->getNativeHandle())}};
    return extGui->set_parent(plugin, &parent);
}

void ClapPluginInstance::setContentScaleFactor(double factor)
{
    queryPluginExtensions();
    // The factor is remembered only when it is really passed on, so a call without a complete GUI
    // does not block a later one with the same value.
    if (factor != editorScale && completeGui()) {
        editorScale = factor;
        extGui->set_scale(plugin, factor);
    }
}

// Accepts 10 to 16000 pixels in each direction. When it returns false, width and height keep their
// old values.
bool ClapPluginInstance::getPluginSize(std::int32_t& width, std::int32_t& height)
{
    queryPluginExtensions();
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (!completeGui() || !extGui->get_size(plugin, &w, &h) || w < 10 || w > 16000 || h < 10 || h > 16000) {
        return false;
    }
    width = static_cast<std::int32_t>(w);
    height = static_cast<std::int32_t>(h);
    return true;
}

bool ClapPluginInstance::canResize()
{
    queryPluginExtensions();
    return completeGui() && extGui->can_resize(plugin);
}

// Lets the plug-in move the size to the nearest one it supports. Width and height are overwritten
// with its answer, limited to 16000, even when it returns false.
bool ClapPluginInstance::checkSizeConstraint(std::int32_t& width, std::int32_t& height)
{
    queryPluginExtensions();
    if (!completeGui() || width < 0 || height < 0) {
        return false;
    }
    auto w = static_cast<std::uint32_t>(width);
    auto h = static_cast<std::uint32_t>(height);
    const bool ok = extGui->adjust_size(plugin, &w, &h);
    width = static_cast<std::int32_t>(std::min<std::uint32_t>(w, 16000));
    height = static_cast<std::int32_t>(std::min<std::uint32_t>(h, 16000));
    return ok;
}

// The three results are written only on success.
bool ClapPluginInstance::getResizeHints(bool& preserve, std::int32_t& aspectWidth, std::int32_t& aspectHeight)
{
    queryPluginExtensions();
    clap_gui_resize_hints hints{};
    if (!completeGui() || !extGui->get_resize_hints(plugin, &hints)) {
        return false;
    }
    preserve = hints.preserve_aspect_ratio;
    aspectWidth = static_cast<std::int32_t>(hints.aspect_ratio_width);
    aspectHeight = static_cast<std::int32_t>(hints.aspect_ratio_height);
    return true;
}

void ClapPluginInstance::setOwnEditorWindowTitle(const String& title)
{
    if (completeGui()) {
        extGui->suggest_title(plugin, title.toStdString().c_str());
    }
}

void ClapPluginInstance::setWindowTitle(const String& title)
{
    // The base class handles the host's side; the plug-in gets the title as well because it may
    // have a window of its own.
    PluginInstance::setWindowTitle(title);
    setOwnEditorWindowTitle(title);
}

void ClapPluginInstance::showGUI()
{
    if (completeGui()) {
        extGui->show(plugin);
    }
}

void ClapPluginInstance::hideGUI()
{
    if (completeGui()) {
        extGui->hide(plugin);
    }
}

// The plug-in is resized first and the host window follows. The window takes the new size even if
// the plug-in refuses or cannot resize; the result tells only what the plug-in said.
bool ClapPluginInstance::resizePlugin(std::int32_t width, std::int32_t height)
{
    queryPluginExtensions();
    bool result = true;
    if (completeGui() && extGui->can_resize(plugin)) {
        result = extGui->set_size(plugin, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    }
    if (PluginWindow* window = getEditorWindow()) {
        // The flag is on exactly while the host window is being changed here.
        setPluginResizing(true);
        window->storeSize(width, height);
        window->setContentSize(width, height);
        setPluginResizing(false);
    }
    return result;
}

void ClapPluginInstance::closeGUI()
{
    if (editorCreated && completeGui()) {
        // Cleared before destroy(), so a host call the plug-in makes from there finds no open
        // editor. The window is deleted only afterwards, because the plug-in's view lives inside
        // it until then.
        editorCreated = false;
        extGui->destroy(plugin);
    }
    editorCreated = false;
    setOwnEditorWindow(false);
    deleteEditorWindow();
}

// Off the main thread, true means only that the resize was posted. The editor may close before it
// runs, so the conditions are tested again there.
bool ClapPluginInstance::guiRequestResize(std::uint32_t width, std::uint32_t height)
{
    if (!getHost().isMainThread()) {
        SmartPtr<ClapPluginInstance> keep(this);
        getHost().asyncExecFunction([keep, width, height] {
            if (!keep->isDestroyed() && keep->editorCreated && keep->getEditorWindow() != nullptr) {
                keep->resizePlugin(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
            }
        });
        return true;
    }
    // Uses the same limits of 10 to 16000 as getPluginSize().
    if (!completeGui() || !editorCreated || getEditorWindow() == nullptr || width < 10 || width > 16000 ||
        height < 10 || height > 16000) {
        report(markResizeWithoutGui, "Plugin called clap_host_gui->request_resize() but do not have an opened gui");
        return false;
    }
    return resizePlugin(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
}

bool ClapPluginInstance::guiRequestShow()
{
    if (!getHost().isMainThread()) {
        SmartPtr<ClapPluginInstance> keep(this);
        getHost().asyncExecFunction([keep] {
            if (!keep->isDestroyed() && keep->editorCreated) {
                // Runs the whole method again, this time on the main thread, with all its checks.
                keep->guiRequestShow();
            }
        });
        return true;
    }
    if (!completeGui() || !editorCreated) {
        report(markShowWithoutGui, "Plugin called clap_host_gui->request_show() but do not have an opened gui");
        return false;
    }
    // Acts only when the editor is marked hidden, so repeated requests do nothing and still return
    // true.
    if (PluginWindow* window = getEditorWindow(); window != nullptr && isEditorHidden()) {
        setPluginResizing(true);
        window->show();
        setPluginResizing(false);
        setEditorHidden(false);
        showGUI();
    }
    return true;
}

bool ClapPluginInstance::guiRequestHide()
{
    if (!getHost().isMainThread()) {
        SmartPtr<ClapPluginInstance> keep(this);
        getHost().asyncExecFunction([keep] {
            if (!keep->isDestroyed() && keep->editorCreated) {
                keep->guiRequestHide();
            }
        });
        return true;
    }
    if (!completeGui() || !editorCreated) {
        report(markHideWithoutGui, "Plugin called clap_host_gui->request_hide() but do not have an opened gui");
        return false;
    }
    if (PluginWindow* window = getEditorWindow(); window != nullptr && !isEditorHidden()) {
        // Marked hidden before the window changes, so a request that arrives meanwhile sees the
        // new state.
        setEditorHidden(true);
        window->hide();
        hideGUI();
    }
    return true;
}

// The plug-in reports that its window was closed. If its GUI is gone, CLAP expects destroy() as
// the acknowledgement; otherwise the editor is only marked hidden and can be shown again later.
void ClapPluginInstance::guiClosed(bool wasDestroyed)
{
    SmartPtr<ClapPluginInstance> keep(this);
    getHost().execOnMainThread([keep, wasDestroyed] {
        ClapPluginInstance& self = *keep;
        if (self.isDestroyed()) {
            return;
        }
        if (!self.completeGui() || !self.editorCreated) {
            self.report(self.markClosedWithoutGui,
                        "Plugin called clap_host_gui->closed() but do not have an opened gui");
            return;
        }
        if (wasDestroyed) {
            // Cleared first, as in closeGUI(), so that callbacks from destroy() do not take the
            // editor for open.
            self.editorCreated = false;
            self.extGui->destroy(self.plugin);
            self.setOwnEditorWindow(false);
            self.deleteEditorWindow();
        } else {
            self.setEditorHidden(true);
        }
    });
}

} // namespace plugin::clap
