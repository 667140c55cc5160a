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
    Recorder()
    {
        client = jack_client_open(realtimeRecorderName().c_str(), JackNoStartServer, &status);
        if (client == nullptr) {
            return;
        }
        for (int i = 0; i < OUTPUTS; ++i) {
            ports[i] = jack_port_register(client, ("in_" + std::to_string(i + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                          JackPortIsInput, 0);
        }
        jack_set_process_callback(client, &Recorder::process, this);
        jack_set_xrun_callback(client, &Recorder::xrun, this);
    }
    ~Recorder()
    {
        if (client != nullptr) {
            jack_client_close(client);
        }
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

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
        for (std::vector<float>& channel : recorded) {
            channel.assign(frames, 0.0f);
        }
        written.assign(frames, 0);
        capacity = frames;
        return jack_activate(client) == 0;
    }
    void start() { recording.store(true); }
    bool full() const { return done.load() >= capacity; }

    std::vector<float> recorded[OUTPUTS];
    // 1 for every frame a cycle of the recorder wrote.
    std::vector<uint8_t> written;

private:
    // The JACK thread: copies into the buffers, allocates nothing.
    static int process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<Recorder*>(arg);
        if (!self->recording.load(std::memory_order_acquire)) {
            return 0;
        }
        const jack_nframes_t now = jack_last_frame_time(self->client);
        if (!self->started) {
            self->started = true;
            self->startFrame = now;
        }
        // Unsigned: the server's frame counter may wrap.
        const std::size_t at = std::min<std::size_t>(jack_nframes_t(now - self->startFrame), self->capacity);
        const std::size_t count = std::min<std::size_t>(frames, self->capacity - at);
        for (int i = 0; i < OUTPUTS; ++i) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(self->ports[i], frames));
            std::copy(in, in + count, self->recorded[i].begin() + std::ptrdiff_t(at));
        }
        std::fill_n(self->written.begin() + std::ptrdiff_t(at), count, uint8_t{1});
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
    jack_nframes_t startFrame = 0;
    std::atomic<std::size_t> done{0};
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
    engineModel();
    auto* p = preferences::TamsoPreferencesModule::instance;
    SmartPtr<ModelObject> config =
        blank(engine_configuration::TamsoEngineConfigurationModule::instance->engineConfigurationClass.get(), 1);
    // The stored value only: the stand-in's object reacts to nothing.
    static_cast<engine_configuration::EngineConfigurationBase*>(config.get())
        ->EngineConfigurationBase::setActiveDocumentServiceId(RENDER_SESSION_PROJECT_ID);
    SmartPtr<ModelObject> preferences = blank(p->preferencesClass.get(), 2);
    SmartPtr<ModelObject> audio = blank(p->audioPreferencesClass.get(), 3);
    storeRelationship(preferences.get(), "audio_preferences", audio.get());
    storeRelationship(preferences.get(), "midi_preferences", blank(p->midiPreferencesClass.get(), 4).get());
    storeRelationship(config.get(), "preferences", preferences.get());
    auto* audioPreferences = static_cast<preferences::AudioPreferences*>(audio.get());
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

SmartPtr<ModelObject> realtimeDummyConfiguration()
{
    engineModel();
    auto* p = preferences::TamsoPreferencesModule::instance;
    SmartPtr<ModelObject> api = blank(p->dummyAudioHostApiClass.get(), 20);
    SmartPtr<ModelObject> made = blank(p->audioIoDeviceClass.get(), 21);
    auto* device = static_cast<preferences::AudioIoDevice*>(made.get());
    device->setIdentifier(String("real-time"));
    device->setSelectedSampleRate(48000);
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
            interleaved[f * OUTPUTS + std::size_t(c)] = recorder.recorded[c][f];
        }
    }
    sf_writef_float(file, interleaved.data(), sf_count_t(frames));
    sf_close(file);
}

} // namespace

std::vector<int64_t> clickOnsets(const std::vector<float>& samples)
{
    std::vector<int64_t> onsets;
    int64_t quiet = 2000;
    for (std::size_t i = 0; i < samples.size(); ++i) {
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

bool clicksOnTheBeat(const std::vector<int64_t>& clicks, const std::vector<uint8_t>& written, int64_t beat)
{
    const auto missedBetween = [&](int64_t from, int64_t to) {
        int64_t missed = 0;
        for (int64_t f = std::max<int64_t>(from, 0); f < to && f < int64_t(written.size()); ++f) {
            missed += written[std::size_t(f)] == 0 ? 1 : 0;
        }
        return missed;
    };
    // A click found right after missed frames may have begun inside them.
    std::vector<int64_t> whole;
    for (int64_t onset : clicks) {
        if (onset == 0 || onset > int64_t(written.size()) || written[std::size_t(onset - 1)] != 0) {
            whole.push_back(onset);
        }
    }
    if (whole.size() < 2) {
        return false;
    }
    for (std::size_t i = 1; i < whole.size(); ++i) {
        const int64_t gap = whole[i] - whole[i - 1];
        const int64_t missed = missedBetween(whole[i - 1], whole[i]);
        // Whole beats, a click lost with the cycles missed, then a delay of
        // what the engine missed.
        const int64_t beats = std::max<int64_t>(1, (gap - missed + beat / 2) / beat);
        const int64_t delay = gap - beats * beat;
        if (delay < 0 || delay > missed || (beats > 1 && missed == 0)) {
            return false;
        }
    }
    return true;
}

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
    if (!recorder.activate(std::size_t(seconds * result.sampleRate))) {
        log("recorder: could not activate");
        result.jackServer = false;
        return result;
    }
    const std::string targets[OUTPUTS] = {recorder.portName(0), recorder.portName(1)};
    log("recorder: " + targets[0] + ", " + targets[1] + " at " + std::to_string(result.sampleRate) + " Hz");

    base::core::test::TempDir scratch;
    MilestoneProject project;
    RenderSessionScript script;
    script.configuration = jackConfiguration(targets);
    script.prepare = [&](ModelObject& document, uint8_t* chunk) {
        // The task stays queued: nobody asks for the queue here.
        project = prepareMilestoneProject(document, chunk, scratch.file("unused.wav"), false);
        auto& typed = static_cast<core::TamsoDocument&>(document);
        core::Track* master = static_cast<core::TrackGroup*>(typed.getTrackGroup())->getMasterTrack();
        master->getPostFaderSource()->setAudioBusType(core::AudioBusType::stereo);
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
        recorder.start();
        connection.send(operationCall(project.transportId, REQUEST_TRANSPORT_START).get());
        if (!awaitCall(connection, project.transportId, TRANSPORT_STARTING, calls)) {
            log("transport: never starting");
            return;
        }
        connection.send(operationCall(project.transportId, TRANSPORT_READY_TO_START).get());
        result.transportStarted = awaitCall(connection, project.transportId, TRANSPORT_STARTED, calls);
        log(result.transportStarted ? "transport: started" : "transport: never started");
        const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 30.0);
        while (!recorder.full() && std::chrono::steady_clock::now() < limit) {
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
    const int64_t beat = int64_t(std::lround(result.sampleRate / BEATS_PER_SECOND));
    result.clicksOnTheBeat = clicksOnTheBeat(result.clicks, recorder.written, beat);
    return result;
}

} // namespace tmo::test
