#pragma once

// A system MIDI API for tests: its ports are names the test sets, its inputs
// deliver what the test hands them, its outputs record what they are sent
// (with the wall-clock time of the call).

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/core/System.h"
#include "midiserver/MidiSystem.h"

namespace MidiSystem::test {

struct SentMessage {
    uint32_t message = 0;           // 0 for sysex
    std::vector<uint8_t> bytes;     // sysex
    int64_t time = 0;               // the time it was sent with
    int64_t sentAt = 0;             // wall clock at the call
};

// A port that, like a device list indexed by position, is the same port only
// while the same OS name keeps its position among equal names.
class IndexedPortInfo : public ConnectedMidiPortInfo {
public:
    IndexedPortInfo(const String& osName, bool isInput, int32_t sameNameIndex)
        : ConnectedMidiPortInfo(osName, isInput), sameNameIndex(sameNameIndex)
    {
    }
    bool isSamePort(const ConnectedMidiPortInfo& other) const override
    {
        auto* indexed = dynamic_cast<const IndexedPortInfo*>(&other);
        return osName == other.osName && indexed != nullptr && indexed->sameNameIndex == sameNameIndex;
    }
    const int32_t sameNameIndex;
};

class FakeMidiApi : public MidiApi {
public:
    // The system's ports now (osName, isInput), in enumeration order; marks
    // the list changed.
    void setPorts(std::vector<std::pair<std::string, bool>> ports)
    {
        std::lock_guard<std::mutex> lock(mutex);
        present = std::move(ports);
        changed = true;
    }
    void markPortListChanged() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        changed = true;
    }
    bool hasPortListChanged() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(changed, false);
    }
    void enumeratePorts(PortList& inputs, PortList& outputs) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& [name, isInput] : present) {
            int32_t index = 0;
            for (const auto& p : isInput ? inputs : outputs) {
                index += p->osName == String(name.c_str()) ? 1 : 0;
            }
            (isInput ? inputs : outputs).emplace_back(new IndexedPortInfo(String(name.c_str()), isInput, index));
        }
    }
    MidiInput* createInput(const String& name, uint32_t portIndex) override;
    MidiOutput* createOutput(const String& name, uint32_t portIndex, void* owner) override;

    // Output opens wait, as on a device that answers late, until released.
    void holdOutputOpens()
    {
        std::lock_guard<std::mutex> lock(mutex);
        opensHeld = true;
    }
    void releaseOutputOpens()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            opensHeld = false;
        }
        gate.notify_all();
    }
    int32_t waitingOutputOpens()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return opensWaiting;
    }
    // An output's open, on the thread that opens it.
    void passOutputOpenGate()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++opensWaiting;
        gate.wait(lock, [&] { return !opensHeld; });
        --opensWaiting;
    }

private:
    std::mutex mutex;
    std::condition_variable gate;
    bool opensHeld = false;
    int32_t opensWaiting = 0;
    std::vector<std::pair<std::string, bool>> present;
    bool changed = true;
};

class FakeMidiInput : public MidiInput {
public:
    using MidiInput::MidiInput;
    ~FakeMidiInput() override { close(); }
    bool isOpen() const override { return opened; }
    // As the device callback would.
    void receive(uint32_t word, int64_t time) { dispatch.dispatchMessage(word, time); }
    int32_t opens = 0;
    int32_t closes = 0;

protected:
    void doOpen(ConnectedMidiPortInfo&) override
    {
        opened = true;
        ++opens;
    }
    void doClose() override
    {
        opened = false;
        ++closes;
    }
    void markClosed() override { opened = false; }

private:
    std::atomic<bool> opened{false};
};

class FakeMidiOutput : public MidiOutput {
public:
    using MidiOutput::MidiOutput;
    ~FakeMidiOutput() override { close(); }
    bool isOpen() const override { return opened; }
    void sendShortMessage(uint32_t message, int64_t time) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        sent.push_back({message, {}, time, int64_t(base::core::System::currentTimeNanos(true))});
    }
    void sendSysex(uint8_t* data, uint32_t length, int64_t time) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        sent.push_back(
            {0, std::vector<uint8_t>(data, data + length), time, int64_t(base::core::System::currentTimeNanos(true))});
    }
    std::vector<SentMessage> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }
    // The device goes away without a close.
    void vanish() { opened = false; }

protected:
    void doOpen(ConnectedMidiPortInfo&) override;
    void doClose() override { opened = false; }
    void markClosed() override { opened = false; }

private:
    std::atomic<bool> opened{false};
    std::mutex mutex;
    std::vector<SentMessage> sent;
};

inline MidiInput* FakeMidiApi::createInput(const String& name, uint32_t portIndex)
{
    return new FakeMidiInput(*this, name, portIndex);
}

inline void FakeMidiOutput::doOpen(ConnectedMidiPortInfo&)
{
    static_cast<FakeMidiApi&>(api).passOutputOpenGate();
    opened = true;
}

inline MidiOutput* FakeMidiApi::createOutput(const String& name, uint32_t, void* owner)
{
    return new FakeMidiOutput(*this, name, owner);
}

} // namespace MidiSystem::test
