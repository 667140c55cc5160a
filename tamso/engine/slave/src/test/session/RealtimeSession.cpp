/*
 * Records what the engine plays through JACK and judges from the samples whether the metronome's
 * clicks keep time. The recorder client comes up first, because the configuration served to the
 * engine names its ports; the render session then calls back to build the project and to start and
 * stop the transport. Meanwhile JACK's thread fills buffers sized in advance and publishes its
 * progress through atomics, which the session's wait loop polls. When the session has ended, the
 * buffers become a WAV file, a list of click onsets and a log of gaps, and the onsets are matched
 * to beats with allowance for missed frames.
 */
#include "RealtimeSession.h"

#include <jack/jack.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "RenderQueueSession.h"
#include "RenderSession.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/testserver/TestServerConnection.h"
#include "support/JackServer.h"
#include "support/TempDir.h"
#include "tmo/configuration/EngineConfiguration.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/core/AudioDestination.h"
#include "tmo/core/AudioSource.h"
#include "tmo/core/TrackPostFaderAudioSource.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/engine_configuration/TamsoEngineConfigurationModule.h"
#include "tmo/hardware/AudioIoDevice.h"
#include "tmo/hardware/AudioPreferences.h"
#include "tmo/hardware/DummyAudioHostApi.h"
#include "tmo/hardware/EngineAudioPort.h"
#include "tmo/hardware/JackAudioHostApi.h"
#include "tmo/hardware/MidiPreferences.h"
#include "tmo/preferences/JackAudioIoDevice.h"
#include "tmo/preferences/Preferences.h"
#include "tmo/preferences/TamsoPreferencesModule.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"

namespace tmo::test {

std::string realtimeRecorderName()
{
    return base::core::test::JackServer::clientName("quonta-recorder");
}

namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;

// Operation ids of "transport".
constexpr int32_t REQUEST_TRANSPORT_START = 5807;
// The start is a handshake: the request goes out, the engine answers that it is starting,
// readiness is sent back, and then the started call is awaited. The stop request is sent without
// waiting for an answer.
constexpr int32_t TRANSPORT_STARTING = 5808;
constexpr int32_t REQUEST_TRANSPORT_STOP = 5809;
constexpr int32_t TRANSPORT_STARTED = 5811;
constexpr int32_t TRANSPORT_READY_TO_START = 5812;

constexpr int OUTPUTS = 2;
constexpr double BEATS_PER_SECOND = 2.0; // the small project's 120 BPM

// A JACK client with two input ports that, once asked, records them for a
// fixed number of frames into buffers made beforehand. Each cycle lands at
// its place in the server's frames since the recording began: a cycle the
// recorder missed (a busy machine) stays silent and is marked unrecorded,
// so what the engine played after it is not moved earlier.
class Recorder {
public:
    // A failed open leaves the client null and the ports unregistered, which ok() reports.
    // JackNoStartServer makes the open fail where no server runs instead of launching one. The
    // callbacks are set here because JACK accepts them only while the client is inactive, so
    // before activate().
    Recorder()
    {
        client = jack_client_open(realtimeRecorderName().c_str(), JackNoStartServer, &status);
        if (client == nullptr) {
            return;
        }
        for (int i = 0; i < OUTPUTS; ++i) {
            // Port names count from 1 while the index counts from 0, so ports[0] is "in_1";
            // portName() must build the same names.
            ports[i] = jack_port_register(client, ("in_" + std::to_string(i + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                          JackPortIsInput, 0);
        }
        jack_set_process_callback(client, &Recorder::process, this);
        jack_set_xrun_callback(client, &Recorder::xrun, this);
    }
    // Closing the client ends its callbacks while the buffers still exist, since members are
    // destroyed after this body has run.
    ~Recorder()
    {
        if (client != nullptr) {
            jack_client_close(client);
        }
    }
    // JACK holds this object's address as the callback argument, so a copy would share the client
    // and close it twice.
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The accessors below that ask JACK need an open client, so this is checked before they are
    // used.
    bool ok() const { return client != nullptr && ports[0] != nullptr && ports[1] != nullptr; }
    // What jack_client_open reported.
    int openStatus() const { return int(status); }
    int sampleRate() const { return int(jack_get_sample_rate(client)); }
    int period() const { return int(jack_get_buffer_size(client)); }
    int xruns() const { return overruns.load(); }
    // "client:in_1", under the name the server gave.
    std::string portName(int i) const { return std::string(jack_get_client_name(client)) + ":in_" + std::to_string(i + 1); }

    // Makes room for `frames` and starts taking part in the graph.
    bool activate(std::size_t frames)
    {
        // The buffers get their full size before jack_activate, because from then on process() may
        // run on JACK's thread, and it indexes them without growing them.
        for (std::vector<float>& channel : recorded) {
            channel.assign(frames, 0.0f);
        }
        written.assign(frames, 0);
        // Example: 480000 frames with a period of 1024 give 468 whole cycles, and 2 more entries
        // make 470. The lower bound of 1 keeps the division defined.
        capacity = frames;
        // One entry per cycle of the recording, with room for cycles cut short.
        cycles.assign(frames / std::max<std::size_t>(1, std::size_t(period())) + 2, Cycle{});
        return jack_activate(client) == 0;
    }
    // Until this is set process() returns at once, so the client can sit in the graph, its ports
    // open to connections, long before the recording begins.
    void start() { recording.store(true); }
    // Tells how far the recording has come in the server's time, not how many frames were written:
    // missed cycles leave silence behind but do not delay the end.
    bool full() const { return done.load() >= capacity; }

    std::vector<float> recorded[OUTPUTS];
    // 1 for every frame a cycle of the recorder wrote.
    std::vector<uint8_t> written;
    // Each cycle of the recording: where it landed and when it ran (the
    // steady clock's nanoseconds).
    struct Cycle {
        std::size_t at = 0;
        int64_t nanos = 0;
    };
    // While JACK's thread runs, read entries below cycleCount() alone: the count is raised after
    // an entry is complete, and its acquire load makes that entry visible.
    std::vector<Cycle> cycles;
    std::size_t cycleCount() const { return cycleRecords.load(std::memory_order_acquire); }

private:
    // The JACK thread: copies into the buffers, allocates nothing.
    static int process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<Recorder*>(arg);
        if (!self->recording.load(std::memory_order_acquire)) {
            return 0;
        }
        // This is the frame time at the start of the current cycle, so both channels land at the
        // same place however late in the cycle the callback runs.
        const jack_nframes_t now = jack_last_frame_time(self->client);
        // The first cycle after start() becomes frame 0 of the recording, and later positions are
        // measured from it.
        if (!self->started) {
            self->started = true;
            self->startFrame = now;
        }
        // Unsigned: the server's frame counter may wrap.
        const std::size_t at = std::min<std::size_t>(jack_nframes_t(now - self->startFrame), self->capacity);
        // With a capacity of 1000 and periods of 512, the second cycle lands at 512 and keeps 488
        // frames; a third is clamped to 1000 and keeps none. Clamping the position first stops the
        // subtraction from going below zero.
        const std::size_t count = std::min<std::size_t>(frames, self->capacity - at);
        for (int i = 0; i < OUTPUTS; ++i) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(self->ports[i], frames));
            std::copy(in, in + count, self->recorded[i].begin() + std::ptrdiff_t(at));
        }
        std::fill_n(self->written.begin() + std::ptrdiff_t(at), count, uint8_t{1});
        // A relaxed load is enough, as this thread alone writes the counter. The entry is filled
        // before the release store that publishes it, and a full table drops further entries but
        // still takes the samples.
        const std::size_t record = self->cycleRecords.load(std::memory_order_relaxed);
        if (count > 0 && record < self->cycles.size()) {
            self->cycles[record] = {at, std::chrono::steady_clock::now().time_since_epoch().count()};
            self->cycleRecords.store(record + 1, std::memory_order_release);
        }
        // Stored after the samples and marks, so that a thread which sees full() return true also
        // sees the data up to that point.
        self->done.store(at + count, std::memory_order_release);
        return 0;
    }
    static int xrun(void* arg)
    {
        static_cast<Recorder*>(arg)->overruns.fetch_add(1);
        return 0;
    }

    jack_status_t status{};
    jack_client_t* client = nullptr;
    jack_port_t* ports[OUTPUTS] = {};
    std::size_t capacity = 0;
    std::atomic<bool> recording{false};
    bool started = false; // the JACK thread's
    // Holds a meaning once started is set; process() alone touches both, so neither needs to be
    // atomic.
    jack_nframes_t startFrame = 0;
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> cycleRecords{0};
    std::atomic<int> overruns{0};
};

// An object of `c` as a reader makes it: every member at its default.
SmartPtr<ModelObject> blank(modrix::core::ClassDefinition* c, uint32_t id)
{
    SmartPtr<ModelObject> object(c->newInstance());
    object->initRelationships();
    for (modrix::core::PropertyDefinition* property : c->getProperties()) {
        property->resetToDefault(object.get());
    }
    object->setObjectId(id);
    return object;
}

// The engine configuration of a user whose selected host API is `api`; the
// active project is the session's.
SmartPtr<ModelObject> configurationSelecting(ModelObject* api)
{
    // Comes before the module instances are used, here and in the two functions that build a host
    // API for this one.
    engineModel();
    auto* p = preferences::TamsoPreferencesModule::instance;
    SmartPtr<ModelObject> config =
        blank(engine_configuration::TamsoEngineConfigurationModule::instance->engineConfigurationClass.get(), 1);
    // The stored value only: the stand-in's object reacts to nothing.
    static_cast<engine_configuration::EngineConfigurationBase*>(config.get())
        ->EngineConfigurationBase::setActiveDocumentServiceId(RENDER_SESSION_PROJECT_ID);
    // The ids are fixed: 1 to 4 for the objects made here, 20 and up for the host API and what
    // belongs to it. An object added to either group needs an id that is still free.
    SmartPtr<ModelObject> preferences = blank(p->preferencesClass.get(), 2);
    SmartPtr<ModelObject> audio = blank(p->audioPreferencesClass.get(), 3);
    storeRelationship(preferences.get(), "audio_preferences", audio.get());
    storeRelationship(preferences.get(), "midi_preferences", blank(p->midiPreferencesClass.get(), 4).get());
    storeRelationship(config.get(), "preferences", preferences.get());
    auto* audioPreferences = static_cast<preferences::AudioPreferences*>(audio.get());
    // The host API is entered twice, once in the list of configured ones and once as the selected
    // one.
    audioPreferences->insertIntoConfiguredAudioHostApis(static_cast<preferences::AudioHostApi*>(api), 0);
    storeRelationship(audio.get(), "selected_audio_host_api", api);
    return config;
}

// The engine configuration of a user with the JACK host API selected: its
// device's two outputs go to `targets`.
SmartPtr<ModelObject> jackConfiguration(const std::string targets[OUTPUTS])
{
    engineModel();
    auto* p = preferences::TamsoPreferencesModule::instance;
    SmartPtr<ModelObject> api = blank(p->jackAudioHostApiClass.get(), 20);
    SmartPtr<ModelObject> device = blank(p->jackAudioIoDeviceClass.get(), 21);
    auto* jack = static_cast<preferences::JackAudioIoDevice*>(device.get());
    // Index 0 becomes port "out_1" with id 22, connected to targets[0], and index 1 becomes
    // "out_2" with id 23. The port's index, its name and its place in the device's list have to
    // agree.
    for (int i = 0; i < OUTPUTS; ++i) {
        SmartPtr<ModelObject> made = blank(p->engineAudioPortClass.get(), uint32_t(22 + i));
        member<modrix::core::BoolAttributeDefinition>(made.get(), "is_input")->storeValue(made.get(), false);
        member<modrix::core::Int32AttributeDefinition>(made.get(), "port_index")->storeValue(made.get(), i);
        auto* port = static_cast<preferences::EngineAudioPort*>(made.get());
        port->setPortName(String(("out_" + std::to_string(i + 1)).c_str()));
        port->setPortIdToConnectTo(String(targets[i].c_str()));
        jack->insertIntoEngineAudioOutPorts(port, uint64_t(i));
    }
    storeRelationship(api.get(), "audio_device", device.get());
    static_cast<preferences::JackAudioHostApi*>(api.get())->setName(String("JACK"));
    return configurationSelecting(api.get());
}

} // namespace

// Ids 20 and 21 are used again here without a clash, as each configuration is a separate object
// tree. Unlike the JACK host API with its single audio_device, this one lists its device and
// selects it as well.
SmartPtr<ModelObject> realtimeDummyConfiguration()
{
    engineModel();
    auto* p = preferences::TamsoPreferencesModule::instance;
    SmartPtr<ModelObject> api = blank(p->dummyAudioHostApiClass.get(), 20);
    SmartPtr<ModelObject> made = blank(p->audioIoDeviceClass.get(), 21);
    auto* device = static_cast<preferences::AudioIoDevice*>(made.get());
    device->setIdentifier(String("real-time"));
    device->setSelectedSampleRate(48000);
    // At 48000 Hz a block of 512 frames lasts about 10.7 ms.
    device->setSelectedBlockSize(512);
    device->setInputCount(2);
    device->setOutputCount(2);
    auto* dummy = static_cast<preferences::DummyAudioHostApi*>(api.get());
    dummy->setName(String("Dummy"));
    dummy->insertIntoConfiguredAudioDevices(device, 0);
    storeRelationship(api.get(), "selected_audio_device", device);
    return configurationSelecting(api.get());
}

namespace {

// A file that cannot be opened is skipped without a word; the verdict on the clicks does not
// depend on it, as it is drawn from the recorder's buffers.
void writeWave(const std::string& path, const Recorder& recorder, int sampleRate)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = OUTPUTS;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return;
    }
    const std::size_t frames = recorder.recorded[0].size();
    std::vector<float> interleaved(frames * OUTPUTS);
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < OUTPUTS; ++c) {
            // Frames are interleaved: frame 3 of channel 1 goes to index 3 * 2 + 1 = 7. Both
            // channels have the same length, given by activate().
            interleaved[f * OUTPUTS + std::size_t(c)] = recorder.recorded[c][f];
        }
    }
    // This call counts frames rather than single samples, hence the length without the channel
    // count.
    sf_writef_float(file, interleaved.data(), sf_count_t(frames));
    sf_close(file);
}

} // namespace

std::vector<int64_t> clickOnsets(const std::vector<float>& samples)
{
    std::vector<int64_t> onsets;
    // Starting at the threshold lets a loud very first frame count as an onset.
    int64_t quiet = 2000;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A click's waveform passes through zero many times, but those dips are short. With loud
        // frames at 100, 130 and 24100, the second follows 29 quiet frames and belongs to the
        // first click, while the third follows 23969 and starts a new one.
        if (std::fabs(samples[i]) > 0.1f) {
            if (quiet >= 2000) {
                onsets.push_back(int64_t(i));
            }
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

// Walks the clicks in order and measures each from the last one judged, so the beat numbers build
// on each other. The beat must be above zero, as the gap is divided by it, and the clicks must
// ascend.
std::vector<int64_t> beatsOfClicks(const std::vector<int64_t>& clicks, const std::vector<uint8_t>& written, int64_t beat)
{
    const int64_t size = int64_t(written.size());
    const auto missedBetween = [&](int64_t from, int64_t to) {
        int64_t missed = 0;
        for (int64_t f = std::max<int64_t>(from, 0); f < to && f < size; ++f) {
            missed += written[std::size_t(f)] == 0 ? 1 : 0;
        }
        return missed;
    };
    // Whether a frame in [from, to] was missed.
    const auto missedWithin = [&](int64_t from, int64_t to) {
        for (int64_t f = std::max<int64_t>(from, 0); f <= to && f < size; ++f) {
            if (written[std::size_t(f)] == 0) {
                return true;
            }
        }
        return false;
    };
    std::vector<int64_t> beats(clicks.size(), -1);
    int64_t previous = -1; // the last click judged
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        const int64_t onset = clicks[i];
        // An onset is judged when the frame just before it was recorded, or when no such frame
        // exists. A skipped click keeps -1 and does not become the reference for the next.
        if (!(onset == 0 || onset > size || written[std::size_t(onset - 1)] != 0)) {
            continue; // begun among missed frames, perhaps
        }
        if (previous < 0) {
            beats[i] = 0;
            previous = int64_t(i);
            continue;
        }
        const int64_t from = clicks[std::size_t(previous)];
        const int64_t gap = onset - from;
        const int64_t missed = missedBetween(from, onset);
        // The most whole beats (the least delay) that explain the gap: a
        // delay of no more than the missed frames, every click left out
        // among missed frames (delayed by no more than the delay at the end).
        int64_t found = 0;
        // Example with a beat of 24000, a gap of 49000 and 1500 missed frames: two beats leave a
        // delay of 1000, which is allowed, if a missed frame lies 24000 to 25000 after the
        // reference. Otherwise one beat is tried, its delay of 25000 exceeds 1500, and nothing
        // explains the gap. A gap shorter than a beat never enters the loop.
        for (int64_t k = gap / beat; k >= 1 && found == 0; --k) {
            const int64_t delay = gap - k * beat;
            bool explained = delay <= missed;
            // With k at 1 no click was left out, so this loop has nothing to check.
            for (int64_t j = 1; j < k && explained; ++j) {
                explained = missedWithin(from + j * beat, from + j * beat + delay);
            }
            found = explained ? k : 0;
        }
        // One gap without an explanation voids the whole list, not just this click.
        if (found == 0) {
            return {};
        }
        beats[i] = beats[std::size_t(previous)] + found;
        previous = int64_t(i);
    }
    return beats;
}

bool clicksOnTheBeat(const std::vector<int64_t>& clicks, const std::vector<uint8_t>& written, int64_t beat)
{
    const std::vector<int64_t> beats = beatsOfClicks(clicks, written, beat);
    // Unjudged clicks are not counted, and the empty list of a failed match counts as zero, so
    // both a broken rhythm and a lone click give false.
    return std::count_if(beats.begin(), beats.end(), [](int64_t b) { return b >= 0; }) >= 2;
}

// Returns early when the recorder cannot join a server, before the engine is launched. After that
// a failing step is logged and leaves its flag false, while the session still ends and the
// recording is still written and examined.
RealtimeSessionResult runRealtimeSession(const std::string& program, const std::string& wavePath, double seconds,
                                         const std::function<void(const std::string&)>& log)
{
    RealtimeSessionResult result;
    Recorder recorder;
    result.jackServer = recorder.ok();
    if (!result.jackServer) {
        result.recorderStatus = recorder.openStatus();
        log("recorder: its JACK client did not open (status " + std::to_string(result.recorderStatus) + ")");
        return result;
    }
    result.sampleRate = recorder.sampleRate();
    // The client must be active before the engine tries to connect to its ports. The length
    // follows the server's rate: 10 seconds at 48000 Hz are 480000 frames.
    if (!recorder.activate(std::size_t(seconds * result.sampleRate))) {
        log("recorder: could not activate");
        result.jackServer = false;
        return result;
    }
    const std::string targets[OUTPUTS] = {recorder.portName(0), recorder.portName(1)};
    log("recorder: " + targets[0] + ", " + targets[1] + " at " + std::to_string(result.sampleRate) + " Hz");

    base::core::test::TempDir scratch;
    // Filled by the prepare callback and read by the run callback. Both capture by reference, so
    // everything they use has to outlive runRenderSession below.
    MilestoneProject project;
    RenderSessionScript script;
    script.configuration = jackConfiguration(targets);
    script.prepare = [&](ModelObject& document, uint8_t* chunk) {
        // The task stays queued: nobody asks for the queue here.
        project = prepareMilestoneProject(document, chunk, scratch.file("unused.wav"), false);
        auto& typed = static_cast<core::TamsoDocument&>(document);
        core::Track* master = static_cast<core::TrackGroup*>(typed.getTrackGroup())->getMasterTrack();
        master->getPostFaderSource()->setAudioBusType(core::AudioBusType::stereo);
        // Starts clear of the ids that prepareMilestoneProject hands out from 70000.
        uint32_t nextId = 95000;
        stereoHardwareOutput(document, master->getPostFaderSource(), nextId);
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t* chunk) {
        result.configured = true;
        if (!awaitFirstChunk(chunk)) {
            log("the engine's first chunk never passed");
            return;
        }
        EngineCalls calls;
        // Recording begins before the transport is asked to start, so the first click cannot be
        // lost; the price is some silence at the front, which the onset search passes over.
        recorder.start();
        connection.send(operationCall(project.transportId, REQUEST_TRANSPORT_START).get());
        if (!awaitCall(connection, project.transportId, TRANSPORT_STARTING, calls)) {
            log("transport: never starting");
            return;
        }
        connection.send(operationCall(project.transportId, TRANSPORT_READY_TO_START).get());
        // A missing answer does not end the run here: the recording goes on, so the file shows
        // what was played.
        result.transportStarted = awaitCall(connection, project.transportId, TRANSPORT_STARTED, calls);
        log(result.transportStarted ? "transport: started" : "transport: never started");
        // A busy machine runs the server's cycles late, so its frames come
        // slower than the wall clock's: the wait goes on while cycles come
        // (20 s without one ends it), five minutes at most.
        const auto start = std::chrono::steady_clock::now();
        auto lastCycle = start;
        std::size_t cyclesSeen = 0;
        while (!recorder.full()) {
            const auto now = std::chrono::steady_clock::now();
            // Each new cycle resets the 20 second limit, while the five minutes count from the
            // start whatever happens.
            if (recorder.cycleCount() != cyclesSeen) {
                cyclesSeen = recorder.cycleCount();
                lastCycle = now;
            }
            if (now - lastCycle > std::chrono::seconds(20) || now - start > std::chrono::minutes(5)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        result.recorded = recorder.full();
        log(result.recorded ? "recorder: full" : "recorder: did not fill");
        connection.send(operationCall(project.transportId, REQUEST_TRANSPORT_STOP).get());
    };
    const RenderSessionResult session = runRenderSession(program, log, script);
    result.projectConnected = session.connected;
    result.exitStatus = session.exitStatus;
    result.crashDump = session.crashDump;
    result.semaphoresLeft = session.semaphoresLeft;
    result.engineOut = session.engineOut;
    result.engineErr = session.engineErr;

    writeWave(wavePath, recorder, result.sampleRate);
    result.clicks = clickOnsets(recorder.recorded[0]);
    result.xruns = recorder.xruns();
    result.period = recorder.period();
    // The step is left out of the loop head because each branch moves f itself. A run of unwritten
    // frames from 512 up to 1536 is logged as one range with its end excluded, and adds 1024 to
    // the total.
    for (std::size_t f = 0; f < recorder.written.size();) {
        if (recorder.written[f] != 0) {
            ++f;
            continue;
        }
        std::size_t end = f;
        while (end < recorder.written.size() && recorder.written[end] == 0) {
            ++end;
        }
        log("recorder: missed frames " + std::to_string(f) + " to " + std::to_string(end));
        result.missedFrames += int64_t(end - f);
        f = end;
    }
    // Long pauses between the recorder's cycles. Where no frames were missed
    // around one, the server ran no cycle meanwhile (each advances its frames).
    const std::size_t cycles = recorder.cycleCount();
    // Starts at 1, since a pause needs an earlier cycle to be measured from. Nanoseconds divided
    // by 1000000 give milliseconds.
    for (std::size_t i = 1; i < cycles; ++i) {
        const int64_t pause = (recorder.cycles[i].nanos - recorder.cycles[i - 1].nanos) / 1000000;
        if (pause >= 200) {
            log("recorder: no cycle for " + std::to_string(pause) + " ms before frame " +
                std::to_string(recorder.cycles[i].at));
        }
    }
    // Asked only of a recording that did not fill: once it is full no more cycles are entered, and
    // the time since the last one would say nothing.
    if (cycles > 0 && !result.recorded) {
        const int64_t pause =
            (std::chrono::steady_clock::now().time_since_epoch().count() - recorder.cycles[cycles - 1].nanos) / 1000000;
        log("recorder: no cycle for " + std::to_string(pause) + " ms after frame " +
            std::to_string(recorder.cycles[cycles - 1].at) + " (the last)");
    }
    // 48000 Hz gives 24000 frames a beat and 44100 Hz gives 22050.
    const int64_t beat = int64_t(std::lround(result.sampleRate / BEATS_PER_SECOND));
    result.clicksOnTheBeat = clicksOnTheBeat(result.clicks, recorder.written, beat);
    return result;
}

} // namespace tmo::test
