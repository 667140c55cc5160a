// The JACK device: its life cycle on the server, the engine ports as JACK
// ports, and the audio transfer between the engine's interleaved buffers and
// JACK's one-channel port buffers.

#include "tmo/hardware/JackIoDevice.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "engine/core/ThreadCancellation.h"
#include "engine/jack/JackBufferHandOver.h"
#include "engine/jack/JackClientGuard.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/preferences/AudioIoDeviceConnectionState.h"
#include "tmo/hardware/ConnectableAudioIoDevice.h"
#include "tmo/hardware/EngineAudioPort.h"
#include "tmo/hardware/JackAudioHostApi.h"
#include "tmo/hardware/JackChannelCopy.h"
#include "tmo/hardware/JackDynamicLibrary.h"
#include "engine/vector/ModulationMapping.h"

namespace tmo::preferences {

using base::core::IOException;
using base::core::String;

// The audio thread holds it for a few sample copies; the model thread only
// to change a table slot (never across a server call).
class JackIoDevice::SpinLock {
public:
    explicit SpinLock(std::atomic<bool>& flag) : flag(flag)
    {
        while (flag.exchange(true, std::memory_order_acquire)) {
            while (flag.load(std::memory_order_relaxed)) {
            }
        }
    }
    ~SpinLock() { flag.store(false, std::memory_order_release); }
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

private:
    std::atomic<bool>& flag;
};

namespace {

JackDynamicLibrary& jack()
{
    return JackDynamicLibrary::global();
}

bool hasSlot(EngineAudioPort* port)
{
    return port && port->getPortIndex() >= 0 && port->getPortIndex() < JackIoDevice::portSlots;
}

} // namespace

std::atomic<JackIoDevice::TransportNodeFinder> JackIoDevice::transportNodeFinder{nullptr};

namespace {

void printErrLine(const char* text)
{
    base::core::System::err()->println(base::core::StringBuilder(text));
    base::core::System::err()->flush();
}

} // namespace

JackIoDevice::JackIoDevice(JackAudioHostApi* api, bool transportMaster) : api(api), transportMaster(transportMaster)
{
}

JackIoDevice::~JackIoDevice()
{
    // A device released without a close (after a server shutdown) must not
    // stay reachable from the server's callbacks.
    api->unlinkDevice(this);
    api->stopProcessing(this);
}

String JackIoDevice::getPrimaryDeviceId()
{
    return String("jack");
}

String JackIoDevice::getSecondaryDeviceId()
{
    return String("jack");
}

ConnectableAudioIoDevice* JackIoDevice::model() const
{
    return dynamic_cast<ConnectableAudioIoDevice*>(getLinkedModelDevice());
}

void JackIoDevice::doOpen()
{
    client = api->openClient();
    if (!client) {
        throw IOException(String("Could not connect to Jack"));
    }
    api->linkDevice(this);
    sampleRate = double(jack().jack_get_sample_rate(client));
    blockSize = jack().jack_get_buffer_size(client);
    inputLatency = std::max(inputLatency.load(), int32_t(blockSize));
    outputLatency = std::max(outputLatency.load(), int32_t(blockSize));
    cycleFrames = blockSize;
    // Read in place of an input channel without a port; JACK's largest cycle.
    silence.assign(std::max<size_t>(blockSize, maxCycleFrames), 0.0f);
    discard.assign(silence.size(), 0.0f);
    if (ConnectableAudioIoDevice* device = model()) {
        for (uint64_t i = 0; i < device->getEngineAudioInPortsCount(); ++i) {
            registerEnginePort(device->getEngineAudioInPortsAt(i));
        }
        for (uint64_t i = 0; i < device->getEngineAudioOutPortsCount(); ++i) {
            registerEnginePort(device->getEngineAudioOutPortsAt(i));
        }
    }
    // JACK's process thread is the audio thread: its per-thread state is made
    // as it starts (allocated: a stop then ends the thread by an asynchronous
    // cancellation, held off meanwhile).
    jack().jack_set_thread_init_callback(
        client,
        [](void*) {
            engine::withCancellationHeldOff([] {
                engine::ModulationScratch::threadStarted();
                return 0;
            });
        },
        nullptr);
    jack().jack_set_process_callback(client, &JackIoDevice::processCallback, api.get());
}

void JackIoDevice::doStart()
{
    api->startProcessing(this);
    processThreadRunning = false;
    // The transport callbacks are registered while the client is inactive:
    // jack_activate returns once its new process thread has begun its setup,
    // and libjack begins another for a transport callback registered before
    // that setup ended. A deactivation ends only the last one begun; the other
    // waits on for cycles after the close and crashes the program as libjack
    // unmaps its shared memory.
    if (transportMaster) {
        takeTimebase();
    }
    if (jack().jack_set_sync_callback(client, &JackIoDevice::syncCallback, this) != 0) {
        printErrLine("Could not set JACK sync callback");
    }
    const int result = jack().jack_activate(client);
    if (result != 0) {
        dropTransportCallbacks();
        api->stopProcessing(this);
        throw IOException(String(("jack_activate returned: " + std::to_string(result)).c_str()));
    }
    active = true;
    connectAllEnginePorts();
}

void JackIoDevice::takeTimebase()
{
    if (jack().jack_set_timebase_callback(client, 0, &JackIoDevice::timebaseCallback, this) != 0) {
        printErrLine("Could not register as JACK transport master");
    }
}

void JackIoDevice::dropTransportCallbacks()
{
    if (transportMaster) {
        jack().jack_release_timebase(client);
    }
    jack().jack_set_sync_callback(client, nullptr, nullptr);
}

bool JackIoDevice::waitForProcessThread()
{
    // Bounded only for a server that stopped running the client's cycles.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!processThreadRunning.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void JackIoDevice::changeTransportMaster(bool value)
{
    if (client && active && value != transportMaster) {
        if (!value) {
            jack().jack_release_timebase(client);
        } else if (waitForProcessThread()) {
            // Registered while active only once the process thread ran a
            // cycle (so ended its setup): see doStart.
            takeTimebase();
        } else {
            printErrLine("Could not register as JACK transport master");
            return;
        }
    }
    transportMaster = value;
}

void JackIoDevice::doStop()
{
    if (client) {
        if (transportMaster) {
            jack().jack_release_timebase(client);
        }
        jack().jack_deactivate(client);
        // Cleared once inactive, where no process thread calls it and none is
        // begun for it; libjack keeps no pointer to this device afterwards.
        jack().jack_set_sync_callback(client, nullptr, nullptr);
    }
    api->stopProcessing(this);
    active = false;
}

void JackIoDevice::doClose()
{
    if (client) {
        for (Direction* direction : {&inputs, &outputs}) {
            for (int32_t slot = 0; slot < portSlots; ++slot) {
                jack_port_t* taken = nullptr;
                {
                    SpinLock lock(direction->lock);
                    std::swap(taken, direction->ports[size_t(slot)]);
                    if (direction == &outputs) {
                        silenceCount = 0;
                    }
                }
                if (taken) {
                    jack().jack_port_unregister(client, taken);
                }
            }
        }
    }
    inputLatency = 0;
    outputLatency = 0;
    client = nullptr;
    api->unlinkDevice(this);
}

void JackIoDevice::forceClose()
{
    forgetClient();
    api->unlinkDevice(this);
}

void JackIoDevice::forgetClient()
{
    client = nullptr;
    active = false;
}

// ---- engine ports ----

void JackIoDevice::registerEnginePort(EngineAudioPort* port)
{
    if (!client || !hasSlot(port)) {
        return;
    }
    const bool input = port->getIsInput();
    Direction& direction = input ? inputs : outputs;
    const size_t slot = size_t(port->getPortIndex());
    // The server round trip happens outside the lock the audio thread takes.
    const std::string name = port->getPortName().toStdString();
    jack_port_t* made = jack().jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                  input ? JackPortIsInput : JackPortIsOutput, 0);
    jack_port_t* replaced = nullptr;
    {
        SpinLock lock(direction.lock);
        replaced = direction.ports[slot];
        direction.ports[slot] = made;
        if (!input && made && !replaced) {
            silenceList[size_t(silenceCount++)] = int32_t(slot);
        } else if (!input && !made && replaced) {
            silenceCount = int32_t(std::remove(silenceList.begin(), silenceList.begin() + silenceCount, int32_t(slot)) -
                                   silenceList.begin());
        }
    }
    // Two engine ports claiming one slot: the earlier JACK port is not left orphaned.
    if (replaced) {
        jack().jack_port_unregister(client, replaced);
    }
}

void JackIoDevice::unregisterEnginePort(EngineAudioPort* port)
{
    if (!client || !hasSlot(port)) {
        return;
    }
    const bool input = port->getIsInput();
    Direction& direction = input ? inputs : outputs;
    const size_t slot = size_t(port->getPortIndex());
    jack_port_t* taken = nullptr;
    {
        SpinLock lock(direction.lock);
        std::swap(taken, direction.ports[slot]);
        if (!input && taken) {
            silenceCount = int32_t(std::remove(silenceList.begin(), silenceList.begin() + silenceCount, int32_t(slot)) -
                                   silenceList.begin());
        }
    }
    if (taken) {
        jack().jack_port_unregister(client, taken);
    }
}

// Model thread: the only writer of the tables, so reading a slot needs no lock.
jack_port_t* JackIoDevice::registeredPort(EngineAudioPort* port)
{
    if (!client || !hasSlot(port)) {
        return nullptr;
    }
    return (port->getIsInput() ? inputs : outputs).ports[size_t(port->getPortIndex())];
}

void JackIoDevice::connectEnginePort(EngineAudioPort* port)
{
    const String& target = port->getPortIdToConnectTo();
    if (target.isEmpty()) {
        return;
    }
    AudioIoDeviceConnectionState* state = AudioIoDeviceConnectionState::not_connected;
    jack_port_t* own = registeredPort(port);
    if (own) {
        const std::string targetName = target.toStdString();
        jack_port_t* found = jack().jack_port_by_name(client, targetName.c_str());
        const char* ownName = jack().jack_port_name(own);
        const bool input = port->getIsInput();
        const int result = input ? jack().jack_connect(client, targetName.c_str(), ownName)
                                 : jack().jack_connect(client, ownName, targetName.c_str());
        if (found && (result == 0 || result == EEXIST)) {
            const bool physical = (jack().jack_port_flags(found) & JackPortIsPhysical) != 0;
            state = physical ? AudioIoDeviceConnectionState::connected_to_physical_port
                             : AudioIoDeviceConnectionState::connected_to_virtual_port;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            const int32_t latency = physical ? int32_t(jack().jack_port_get_total_latency(client, own)) : 0;
#pragma GCC diagnostic pop
            std::atomic<int32_t>& raised = input ? inputLatency : outputLatency;
            raised = std::max(raised.load(), latency);
            if (ConnectableAudioIoDevice* device = model()) {
                device->publishActiveInputLatency(inputLatency);
                device->publishActiveOutputLatency(outputLatency);
            }
        }
    }
    port->publishConnectionState(state);
}

void JackIoDevice::connectAllEnginePorts()
{
    ConnectableAudioIoDevice* device = model();
    if (!active || !device) {
        return;
    }
    for (uint64_t i = 0; i < device->getEngineAudioInPortsCount(); ++i) {
        connectEnginePort(device->getEngineAudioInPortsAt(i));
    }
    for (uint64_t i = 0; i < device->getEngineAudioOutPortsCount(); ++i) {
        connectEnginePort(device->getEngineAudioOutPortsAt(i));
    }
}

void JackIoDevice::engineAudioPortAdded(EngineAudioPort* port)
{
    registerEnginePort(port);
}

void JackIoDevice::engineAudioPortRemoved(EngineAudioPort* port)
{
    unregisterEnginePort(port);
}

void JackIoDevice::engineAudioPortNameChanged(EngineAudioPort* port)
{
    if (jack_port_t* own = registeredPort(port)) {
        const std::string name = port->getPortName().toStdString();
        jack().jack_port_set_name(own, name.c_str());
    }
}

void JackIoDevice::engineAudioPortConnectionChanged(EngineAudioPort* port, const String& previousTarget)
{
    jack_port_t* own = registeredPort(port);
    if (!previousTarget.isEmpty() && own) {
        const std::string previous = previousTarget.toStdString();
        const char* ownName = jack().jack_port_name(own);
        if (port->getIsInput()) {
            jack().jack_disconnect(client, previous.c_str(), ownName);
        } else {
            jack().jack_disconnect(client, ownName, previous.c_str());
        }
    }
    if (!port->getPortIdToConnectTo().isEmpty()) {
        connectEnginePort(port);
    }
}

// ---- audio thread ----

int JackIoDevice::processCallback(jack_nframes_t frames, void* arg)
{
    return engine::withCancellationHeldOff([&] {
        engine::JackClientGuard::markProcessThread();
        auto* api = static_cast<JackAudioHostApi*>(arg);
        if (JackIoDevice* self = api->enterProcess()) {
            self->processThreadRunning.store(true, std::memory_order_release);
            self->cycleFrames.store(frames, std::memory_order_relaxed);
            self->engine::IoDevice::processCallback(int32_t(frames), 0);
        }
        api->leaveProcess();
        return 0;
    });
}

void JackIoDevice::clearSilenceListPorts(uint32_t frames)
{
    SpinLock lock(outputs.lock);
    for (int32_t i = 0; i < silenceCount; ++i) {
        if (jack_port_t* port = outputs.ports[size_t(silenceList[size_t(i)])]) {
            auto* samples = static_cast<float*>(jack().jack_port_get_buffer(port, frames));
            engine::takeJackBuffer(samples);
            std::memset(samples, 0, sizeof(float) * frames);
            engine::handOnJackBuffer(samples);
        }
    }
}

void JackIoDevice::silenceOutput()
{
    // After the device died the replacement thread calls in outside JACK's
    // cycle: the port buffers are not ours then.
    if (!hasDied()) {
        clearSilenceListPorts(cycleFrames.load(std::memory_order_relaxed));
    }
}

void JackIoDevice::beforeEngineProcess()
{
    silenceOutput();
    if (transportLink && client && !hasDied()) {
        followJackTransport();
    }
}

// ---- transport ----

void JackIoDevice::onEngineAttached(engine::Engine* engine)
{
    transportLink = std::make_unique<TransportLink>();
    transportLink->engine = engine;
}

void JackIoDevice::onEngineDetached(engine::Engine*)
{
    transportLink = nullptr;
}

void JackIoDevice::setTimebaseNode(TimebaseNodeHooks* node)
{
    std::lock_guard<base::core::Mutex> lock(deviceMutex);
    if (transportLink) {
        transportLink->timebaseNode = node;
    }
}

TransportNodeHooks* JackIoDevice::linkedTransportNode()
{
    if (!transportLink->transportNode) {
        if (TransportNodeFinder find = transportNodeFinder.load()) {
            transportLink->transportNode = find(transportLink->engine);
        }
    }
    return transportLink->transportNode;
}

void JackIoDevice::startTransport(TransportNodeHooks&)
{
    if (transportLink) {
        transportLink->startConfirmed = true;
    }
}

void JackIoDevice::requestTransportStart(TransportModelHooks&)
{
    if (client) {
        jack().jack_transport_start(client);
    }
}

void JackIoDevice::stopTransport(TransportNodeHooks&)
{
    if (client) {
        jack().jack_transport_stop(client);
    }
}

// Under the device mutex (beforeEngineProcess).
void JackIoDevice::followJackTransport()
{
    jack_position_t position;
    const int32_t state = int32_t(jack().jack_transport_query(client, &position));
    TransportLink& link = *transportLink;
    TransportNodeHooks* node = linkedTransportNode();
    if (node && state == JackTransportRolling && link.lastJackState != JackTransportRolling) {
        if (link.lastJackState != JackTransportStarting) {
            node->sendToModel(TransportNodeHooks::transportStartingMessage);
        }
        if (node->getSyncMode() == TransportNodeHooks::followsSyncSource && node->hasSyncSource() &&
            node->getSyncSourceState() == TransportNodeHooks::syncSourceNotArmed) {
            node->setSyncSourceState(TransportNodeHooks::syncSourceStartRequested);
            node->setStartPending();
        } else {
            node->resyncPositions();
            if (!node->isNotReporting()) {
                node->sendToModel(TransportNodeHooks::transportStartedMessage);
            }
        }
    } else if (node && state == JackTransportStopped && link.lastJackState != JackTransportStopped) {
        node->immediateStop();
        if (!node->isNotReporting()) {
            node->sendToModel(TransportNodeHooks::transportStoppedMessage);
        }
    }
    link.lastJackState = state;
}

// JACK's process thread, before a cycle while the server's transport starts:
// the start waits until the transport node confirmed it is ready.
//
// libjack stores a transport callback and its argument one after the other
// while the process thread may already call it (taking or releasing the
// timebase while running): a cycle in between comes with a null argument,
// answered here as a client with no callback would be.
int JackIoDevice::syncCallback(jack_transport_state_t state, jack_position_t*, void* arg)
{
    auto* self = static_cast<JackIoDevice*>(arg);
    if (self == nullptr) {
        return 1;
    }
    return engine::withCancellationHeldOff([&] { return self->answerSync(state); });
}

int JackIoDevice::answerSync(jack_transport_state_t state)
{
    std::lock_guard<base::core::Mutex> lock(deviceMutex);
    TransportLink* link = transportLink.get();
    if (!link || state != JackTransportStarting) {
        return 1;
    }
    if (!link->startAnnounced) {
        link->startConfirmed = false;
        if (TransportNodeHooks* node = linkedTransportNode()) {
            node->sendToModel(TransportNodeHooks::transportStartingMessage);
        }
        link->startAnnounced = true;
    }
    const bool ready = link->startConfirmed.load();
    if (ready) {
        link->startAnnounced = false;
    }
    return ready ? 1 : 0;
}

// JACK's process thread, as the server's timebase master: bar, beat and tick
// of the timebase node's play position. Without a time signature (or with a
// numerator of 0) no bar and beat are given.
void JackIoDevice::timebaseCallback(jack_transport_state_t, jack_nframes_t, jack_position_t* position, int,
                                    void* arg)
{
    // A null argument: see syncCallback; the position is left as it is.
    auto* self = static_cast<JackIoDevice*>(arg);
    if (self == nullptr) {
        return;
    }
    engine::withCancellationHeldOff([&] {
        self->fillPosition(position);
        return 0;
    });
}

void JackIoDevice::fillPosition(jack_position_t* position)
{
    std::lock_guard<base::core::Mutex> lock(deviceMutex);
    TransportLink* link = transportLink.get();
    position->valid = jack_position_bits_t(position->valid & ~JackPositionBBT);
    if (!link || !link->timebaseNode) {
        return;
    }
    const TimebaseNodeHooks& node = *link->timebaseNode;
    int64_t start = 0;
    uint32_t packed = 0;
    int32_t barOffset = 0;
    if (!node.getTimeSignature(start, packed, barOffset)) {
        return;
    }
    const double unit = 4294967296.0; // 2^32
    const double denominator = std::ldexp(1.0, int((packed & 0xFF) / 16));
    const uint32_t numerator = ((packed >> 8) & 0x3F) + ((packed >> 14) & 0x3F) + ((packed >> 20) & 0x3F) +
                               ((packed >> 26) & 0x3F);
    if (numerator == 0) {
        return;
    }
    const double quarters = double(std::max<int64_t>(node.getPlayPosition() - start, 0)) / unit;
    const double barsExact = quarters * denominator / (4.0 * numerator);
    const double bars = std::floor(barsExact);
    const double beatExact = (barsExact - bars) * numerator;
    const double beat = std::floor(beatExact);
    position->valid = jack_position_bits_t(position->valid | JackPositionBBT);
    position->bar = int32_t(barOffset + 1 + int64_t(bars));
    position->beat = int32_t(beat) + 1;
    position->tick = int32_t((beatExact - beat) * 960.0);
    position->ticks_per_beat = 960.0;
    position->beats_per_minute = node.getTempo();
    position->beats_per_bar = float(numerator);
    position->beat_type = float(denominator);
    position->bar_start_tick = (double(start) + bars * (4.0 * numerator / denominator) * unit) * 960.0 / unit;
}

void JackIoDevice::readInput(engine::AudioBuffer* buffer, const int32_t* channels, int32_t count, uint32_t frames,
                             uint32_t offset)
{
    const uint32_t stride = buffer->channels;
    const bool inCycle = !hasDied();
    const uint32_t cycle = inCycle ? cycleFrames.load(std::memory_order_relaxed) : 0;
    // A channel without a port reads silence, never longer than JACK's largest cycle.
    const uint32_t copied =
        std::min({offset < cycle ? std::min(frames, cycle - offset) : 0u, uint32_t(silence.size())});
    float* out = buffer->samples();
    buffer->layout = stride;
    if (copied > 0 && stride <= maxBufferChannels) {
        SpinLock lock(inputs.lock);
        const float* from[maxBufferChannels];
        void* taken[maxBufferChannels];
        for (uint32_t c = 0; c < stride; ++c) {
            from[c] = silence.data();
            taken[c] = nullptr;
            const int32_t slot = int32_t(c) < count ? channels[c] : -1;
            if (jack_port_t* port = slot >= 0 && slot < portSlots ? inputs.ports[size_t(slot)] : nullptr) {
                taken[c] = jack().jack_port_get_buffer(port, cycle);
                engine::takeJackBuffer(taken[c]);
                from[c] = static_cast<const float*>(taken[c]) + offset;
            }
        }
        jack_copy::toInterleavedAll(from, out, stride, copied);
        engine::handOnJackBuffers(taken, stride);
    }
    const uint32_t done = stride <= maxBufferChannels ? copied : 0;
    std::memset(out + size_t(done) * stride, 0, sizeof(float) * stride * (frames - done));
}

void JackIoDevice::writeOutput(const engine::AudioBuffer* buffer, const int32_t* channels, int32_t count,
                               uint32_t frames, uint32_t offset)
{
    if (hasDied()) {
        return; // the engine's output goes nowhere while the replacement thread drives it
    }
    const uint32_t cycle = cycleFrames.load(std::memory_order_relaxed);
    // A channel without a port goes to the discard buffer.
    const uint32_t available =
        std::min({offset < cycle ? std::min(frames, cycle - offset) : 0u, uint32_t(discard.size())});
    const uint32_t stride = buffer->channels;
    if (available == 0 || stride > maxBufferChannels) {
        return;
    }
    const float* in = buffer->samples();
    SpinLock lock(outputs.lock);
    float* to[maxBufferChannels];
    void* taken[maxBufferChannels];
    for (uint32_t c = 0; c < stride; ++c) {
        to[c] = discard.data();
        taken[c] = nullptr;
        const int32_t slot = int32_t(c) < count ? channels[c] : -1;
        if (jack_port_t* port = slot >= 0 && slot < portSlots ? outputs.ports[size_t(slot)] : nullptr) {
            taken[c] = jack().jack_port_get_buffer(port, cycle);
            engine::takeJackBuffer(taken[c]);
            to[c] = static_cast<float*>(taken[c]) + offset;
        }
    }
    if (buffer->layout == 0) {
        // Compressed: the one stored frame stands for every frame.
        for (uint32_t c = 0; c < stride; ++c) {
            std::fill(to[c], to[c] + available, in[c]);
        }
    } else {
        jack_copy::fromInterleavedAll(in, stride, to, available);
    }
    engine::handOnJackBuffers(taken, stride);
}

} // namespace tmo::preferences
