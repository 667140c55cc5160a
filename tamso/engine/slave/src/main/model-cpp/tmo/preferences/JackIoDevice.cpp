// The JACK device: its life cycle on the server, the engine ports as JACK
// ports, and the audio transfer between the engine's interleaved buffers and
// JACK's one-channel port buffers.

#include "tmo/preferences/JackIoDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/core/Exception.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/preferences/AudioIoDeviceConnectionState.h"
#include "tmo/preferences/ConnectableAudioIoDevice.h"
#include "tmo/preferences/EngineAudioPort.h"
#include "tmo/preferences/JackAudioHostApi.h"
#include "tmo/preferences/JackDynamicLibrary.h"

namespace tmo::preferences {

using base::core::IOException;
using base::core::String;

// The audio thread holds it for a few sample copies; the model thread only
// to change a table slot (never across a server call).
class JackIoDevice::SpinLock {
public:
    // Holds the flag for the lifetime of the object. The acquire here pairs with the release in
    // the destructor, so whoever takes the lock next sees the table changes made under it.
    explicit SpinLock(std::atomic<bool>& flag) : flag(flag)
    {
        while (flag.exchange(true, std::memory_order_acquire)) {
            // Waits by reading only and tries the exchange again once the flag looks free, which
            // spares the other core a contested cache line.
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

// The port index doubles as the index into the port tables, so a null port, a negative index or
// one from `portSlots` upwards has no place there.
bool hasSlot(EngineAudioPort* port)
{
    return port && port->getPortIndex() >= 0 && port->getPortIndex() < JackIoDevice::portSlots;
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
    // Null when no model device of this class is linked. Callers then leave out the ports and the
    // latency reports.
    return dynamic_cast<ConnectableAudioIoDevice*>(getLinkedModelDevice());
}

void JackIoDevice::doOpen()
{
    client = api->openClient();
    if (!client) {
        throw IOException(String("Could not connect to Jack"));
    }
    // The link lasts until `doClose`, `forceClose` or the destructor removes it.
    api->linkDevice(this);
    sampleRate = double(jack().jack_get_sample_rate(client));
    blockSize = jack().jack_get_buffer_size(client);
    // The latency is at least one block: with a block of 256 frames, 0 becomes 256. Physical
    // connections may raise it further in `connectEnginePort`.
    inputLatency = std::max(inputLatency, int32_t(blockSize));
    outputLatency = std::max(outputLatency, int32_t(blockSize));
    // A starting value for code that asks for the cycle length before the first process callback
    // has stored one.
    cycleFrames = blockSize;
    // Ports are registered now but connected only in `doStart`, because JACK makes connections
    // only for an active client.
    if (ConnectableAudioIoDevice* device = model()) {
        for (uint64_t i = 0; i < device->getEngineAudioInPortsCount(); ++i) {
            registerEnginePort(device->getEngineAudioInPortsAt(i));
        }
        for (uint64_t i = 0; i < device->getEngineAudioOutPortsCount(); ++i) {
            registerEnginePort(device->getEngineAudioOutPortsAt(i));
        }
    }
    // JACK wants the callback set before the client is activated. By now the port tables are
    // filled too, so the first cycle finds them ready.
    jack().jack_set_process_callback(client, &JackIoDevice::processCallback, this);
}

void JackIoDevice::doStart()
{
    const int result = jack().jack_activate(client);
    if (result != 0) {
        throw IOException(String(("jack_activate returned: " + std::to_string(result)).c_str()));
    }
    // Must be set before the next call, as `connectAllEnginePorts` returns at once while the
    // device is inactive. After a failed activation it stays false.
    active = true;
    connectAllEnginePorts();
}

void JackIoDevice::doStop()
{
    // The client is already null when `forgetClient` ran before, and there is nothing to
    // deactivate then.
    if (client) {
        jack().jack_deactivate(client);
    }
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
                    // The port leaves the table under the lock and is unregistered after it. The
                    // audio thread therefore cannot pick up a port that is being unregistered, and
                    // never waits for the server.
                    std::swap(taken, direction->ports[size_t(slot)]);
                    if (direction == &outputs) {
                        // Reset under the outputs lock, because `clearSilenceListPorts` reads the
                        // count under the same lock.
                        silenceCount = 0;
                    }
                }
                if (taken) {
                    jack().jack_port_unregister(client, taken);
                }
            }
        }
    }
    // Back to zero so that the next `doOpen` starts from its own block size. Otherwise its `max`
    // would carry over a higher latency from this session.
    inputLatency = 0;
    outputLatency = 0;
    client = nullptr;
    api->unlinkDevice(this);
}

void JackIoDevice::forceClose()
{
    // Drops the client without deactivating it or unregistering its ports, unlike the path through
    // `doStop` and `doClose`.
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
    // Before the device is open this does nothing. `doOpen` registers the ports the model has at
    // that time.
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
        // A null `made`, when JACK refuses the port, empties the slot.
        direction.ports[slot] = made;
        // The silence list holds each filled output slot once, so it changes only when a slot goes
        // from empty to filled or back. With slots 0 and 1 listed, filling slot 2 gives 0, 1, 2,
        // while replacing the port in slot 1 leaves the list alone.
        if (!input && made && !replaced) {
            silenceList[size_t(silenceCount++)] = int32_t(slot);
        } else if (!input && !made && replaced) {
            // `std::remove` moves the remaining entries forward and returns the new end: taking 1
            // out of 0, 1, 2 leaves 0, 2 and a count of 2.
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
        // Swapping with null both empties the slot and keeps the port for unregistering after the
        // lock is released. If the slot was empty, nothing more happens.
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
    // Null for a closed device, a port without a slot or an empty slot, so callers need just one
    // test.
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
    // The state that is published unless the connection succeeds, also when the engine port has no
    // JACK port.
    AudioIoDeviceConnectionState* state = AudioIoDeviceConnectionState::not_connected;
    jack_port_t* own = registeredPort(port);
    if (own) {
        const std::string targetName = target.toStdString();
        // Looked up for its flags, which tell hardware ports from those of other programs, and to
        // confirm that the target exists.
        jack_port_t* found = jack().jack_port_by_name(client, targetName.c_str());
        const char* ownName = jack().jack_port_name(own);
        const bool input = port->getIsInput();
        // JACK takes the source first and the destination second. For an input the foreign port is
        // the source, for an output our own port is.
        const int result = input ? jack().jack_connect(client, targetName.c_str(), ownName)
                                 : jack().jack_connect(client, ownName, targetName.c_str());
        // EEXIST means the two ports were connected before, which is as good as a new connection.
        if (found && (result == 0 || result == EEXIST)) {
            const bool physical = (jack().jack_port_flags(found) & JackPortIsPhysical) != 0;
            state = physical ? AudioIoDeviceConnectionState::connected_to_physical_port
                             : AudioIoDeviceConnectionState::connected_to_virtual_port;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            const int32_t latency = physical ? int32_t(jack().jack_port_get_total_latency(client, own)) : 0;
#pragma GCC diagnostic pop
            int32_t& raised = input ? inputLatency : outputLatency;
            // Latency is only ever raised here: from 256, a port with 512 gives 512, and a later
            // one with 300 leaves it there. Virtual ports count as 0 and change nothing.
            raised = std::max(raised, latency);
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
    // Harmless to call early: without an active client or a model device no connection is tried.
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
    // The JACK port is renamed in place, so its slot and its connections stay. A port that is not
    // registered is skipped and will get its current name when it is registered.
    if (jack_port_t* own = registeredPort(port)) {
        const std::string name = port->getPortName().toStdString();
        jack().jack_port_set_name(own, name.c_str());
    }
}

void JackIoDevice::engineAudioPortConnectionChanged(EngineAudioPort* port, const String& previousTarget)
{
    // The old target has to be passed in because the port already holds the new one. The old
    // connection is undone first, with source and destination in the same order as when
    // connecting.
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
    // `arg` is the device that `doOpen` passed when it set the callback.
    auto* self = static_cast<JackIoDevice*>(arg);
    // Stored before the engine runs, because `silenceOutput`, `readInput` and `writeOutput` take
    // the length of the cycle from here.
    self->cycleFrames.store(frames, std::memory_order_relaxed);
    self->engine::IoDevice::processCallback(int32_t(frames), 0);
    // Zero tells JACK that the cycle went well. Any other value would report an error.
    return 0;
}

void JackIoDevice::clearSilenceListPorts(uint32_t frames)
{
    // Held over all ports, so none of them can be taken out of the table and unregistered while
    // its buffer is being cleared.
    SpinLock lock(outputs.lock);
    // Visits just the filled output slots instead of the whole table.
    for (int32_t i = 0; i < silenceCount; ++i) {
        if (jack_port_t* port = outputs.ports[size_t(silenceList[size_t(i)])]) {
            auto* samples = static_cast<float*>(jack().jack_port_get_buffer(port, frames));
            std::memset(samples, 0, sizeof(float) * frames);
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
    // JACK does not clear output buffers itself, so they are zeroed before the engine writes. A
    // channel the engine leaves alone in this cycle is then silent and does not repeat old
    // samples.
    silenceOutput();
}

void JackIoDevice::readInput(engine::AudioBuffer* buffer, const int32_t* channels, int32_t count, uint32_t frames,
                             uint32_t offset)
{
    const uint32_t stride = buffer->channels;
    // Asked once, so the whole call works with one answer. On a dead device every channel is
    // filled with zeros and no port buffer is touched.
    const bool inCycle = !hasDied();
    const uint32_t cycle = inCycle ? cycleFrames.load(std::memory_order_relaxed) : 0;
    // Only the part inside the current cycle is copied: with a cycle of 256, offset 192 and 128
    // frames, 64 are read and the other 64 become zeros. Testing the offset first keeps the
    // unsigned subtraction from wrapping.
    const uint32_t available = offset < cycle ? std::min(frames, cycle - offset) : 0;
    float* out = buffer->samples();
    // Marks the buffer as holding a full set of interleaved frames. `writeOutput` uses the same
    // field as its step from frame to frame.
    buffer->layout = stride;
    SpinLock lock(inputs.lock);
    for (uint32_t c = 0; c < stride; ++c) {
        const float* from = nullptr;
        // Buffer channels beyond the given list, and those whose slot is invalid or empty, keep a
        // null source and get silence.
        if (int32_t(c) < count) {
            const int32_t slot = channels[c];
            jack_port_t* port = slot >= 0 && slot < portSlots ? inputs.ports[size_t(slot)] : nullptr;
            if (port && inCycle) {
                from = static_cast<const float*>(jack().jack_port_get_buffer(port, cycle)) + offset;
            }
        }
        uint32_t f = 0;
        if (from) {
            for (; f < available; ++f) {
                // Interleaves one channel: with two channels, frame 3 of channel 1 goes to index
                // 7.
                out[f * stride + c] = from[f];
            }
        }
        // Continues from where the copy stopped, or from 0 without a source, so every sample of
        // the block is written.
        for (; f < frames; ++f) {
            out[f * stride + c] = 0.0f;
        }
    }
}

void JackIoDevice::writeOutput(const engine::AudioBuffer* buffer, const int32_t* channels, int32_t count,
                               uint32_t frames, uint32_t offset)
{
    if (hasDied()) {
        return; // the engine's output goes nowhere while the replacement thread drives it
    }
    const uint32_t cycle = cycleFrames.load(std::memory_order_relaxed);
    // The same limit as in `readInput`: frames beyond the cycle are not written, because the port
    // buffer ends there.
    const uint32_t available = offset < cycle ? std::min(frames, cycle - offset) : 0;
    const uint32_t stride = buffer->layout; // 0: one stored frame stands for all
    const float* in = buffer->samples();
    // Taken for the whole copy, which keeps the ports registered while their buffers are in use.
    SpinLock lock(outputs.lock);
    // Stops at the shorter of the two, the channel list or the buffer's channels.
    for (int32_t c = 0; c < count && uint32_t(c) < buffer->channels; ++c) {
        const int32_t slot = channels[c];
        jack_port_t* port = slot >= 0 && slot < portSlots ? outputs.ports[size_t(slot)] : nullptr;
        if (!port) {
            continue; // an unregistered channel is discarded
        }
        float* to = static_cast<float*>(jack().jack_port_get_buffer(port, cycle)) + offset;
        for (uint32_t f = 0; f < available; ++f) {
            // Replaces samples and does not mix, so if two channels name the same slot, the later
            // one is heard. With a stride of 0 the index stays at `c`, which repeats the one
            // stored frame over the block.
            to[f] = in[f * stride + uint32_t(c)];
        }
    }
}

} // namespace tmo::preferences
