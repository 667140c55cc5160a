#pragma once

// MidiSystem: the MIDI device layer. It lists the MIDI ports the machine
// offers, gives each a stable display name, opens and closes ports, sends
// packed short messages and system-exclusive blocks, and hands every incoming
// message to the input dispatch (MidiInputDispatch.h).
//
// Two device APIs live for the whole process: the system API (JACK MIDI on
// the user's server, systemMidiApi()) and the dummy API, whose ports are
// names the user interface adds and removes (virtual ports that carry no
// data). The MIDI provider owns the input and output objects, picks the API
// that serves a port name, polls both APIs for list changes and errors and
// forwards them to the user interface.
//
// Packed short message: uint32 with the status byte in bits 0-7, data 1 in
// bits 8-15, data 2 in bits 16-23, bits 24-31 0 for plain MIDI.
//
// Life cycle of a port description: made by an enumeration -> listed
// (number and name set) by updatePorts -> maybe marked lost by a device
// failure -> dropped by the next update that finds it lost or not enumerated.
// Inputs and outputs: created closed -> open after a successful doOpen ->
// closed again by close, markClosed or their destructor. Device failures
// never throw to the caller: they become MidiError records in the API.

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/core/Mutex.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "midiserver/MidiInputDispatch.h"

namespace MidiSystem {

using base::core::SmartPtr;
using base::core::String;

class MidiApi;

// One port of one direction.
class ConnectedMidiPortInfo : public base::core::Object {
public:
    ConnectedMidiPortInfo(const String& osName, bool isInput) : osName(osName), isInput(isInput) {}

    // "name: <name>, osName: <osName>, isInput: true|false".
    String toString() const override;
    // Whether `other` names the same device: equal OS names (null = empty).
    virtual bool isSamePort(const ConnectedMidiPortInfo& other) const;

    void markLost() noexcept { lost.store(true, std::memory_order_release); }
    bool isLost() const noexcept { return lost.load(std::memory_order_acquire); }

    const String osName;
    String name;        // listed name; null until listed
    int32_t number = -1; // among listed ports of the same OS name; -1 until listed
    const bool isInput;

private:
    std::atomic<bool> lost{false};
};

class DummyConnectedMidiPortInfo : public ConnectedMidiPortInfo {
public:
    using ConnectedMidiPortInfo::ConnectedMidiPortInfo;
};

class MidiError : public base::core::Object {
public:
    MidiError(const String& portName, bool isInput, const String& message)
        : portName(portName), isInput(isInput ? 1 : 0), message(message)
    {
    }
    const String portName;
    const int32_t isInput;
    const String message;
};

using PortList = std::vector<SmartPtr<ConnectedMidiPortInfo>>;

class MidiInput;
class MidiOutput;

// A device API: the listed ports of both directions and the errors that
// wait for the MIDI provider.
class MidiApi {
public:
    MidiApi() = default;
    MidiApi(const MidiApi&) = delete;
    MidiApi& operator=(const MidiApi&) = delete;
    virtual ~MidiApi();

    // Closed objects serving `name`; the caller owns them.
    virtual MidiInput* createInput(const String& name, uint32_t portIndex) = 0;
    virtual MidiOutput* createOutput(const String& name, uint32_t portIndex, void* owner) = 0;
    // True once per change of the system's list (taken back atomically).
    virtual bool hasPortListChanged() = 0;
    // The ports the system offers now, in its order; no lock held.
    virtual void enumeratePorts(PortList& inputs, PortList& outputs) = 0;
    // Any thread. The system's list may have changed: list it again at the
    // next update. Nothing for APIs that notice their changes themselves.
    virtual void markPortListChanged() {}

    // MIDI provider's client thread. When the list changed: appends the
    // listed ports that went away to `removed` and the new ones, numbered
    // and named, to `added`.
    void updatePorts(PortList& removed, PortList& added);
    // Any thread. The first listed port of that direction whose listed name
    // equals `name`; null when none. Virtual for test APIs that watch the
    // lookups; an override returns what this one does.
    virtual SmartPtr<ConnectedMidiPortInfo> findPort(const String& name, bool isInput);
    // Any thread. Moves every reported error into `out`.
    void takeErrors(std::vector<SmartPtr<MidiError>>& out);
    // Any thread.
    void reportError(const String& portName, bool isInput, const String& message);

    // Tests: forget the listed ports and the errors.
    void resetForTest();
    // Any thread. Snapshots of the listed ports (for tests and diagnostics).
    PortList listedInputs();
    PortList listedOutputs();

private:
    void removeVanishedPorts(const PortList& freshInputs, const PortList& freshOutputs, PortList& removed);
    void addNewPorts(const PortList& freshInputs, const PortList& freshOutputs, PortList& added);

    base::core::Mutex portsLock;
    base::core::Mutex errorsLock;
    PortList inputs;
    PortList outputs;
    std::vector<SmartPtr<MidiError>> errors;
};

// An input port object, owned by the MIDI provider; it carries the dispatch
// state of its port index.
class MidiInput {
public:
    MidiInput(MidiApi& api, const String& portName, uint32_t portIndex)
        : dispatch(portIndex), api(api), portName(portName)
    {
    }
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;
    // Subclasses close first (their doClose needs their own state).
    virtual ~MidiInput();

    virtual bool isOpen() const = 0;

    // One thread at a time (the provider's sender or reader). Finds the
    // listed port by name ("No longer present" reported when it is gone),
    // prints "Opening MIDI device: " and opens it. Nothing when open.
    void open();
    // Prints "Closing MIDI device: ", closes and drops the port description.
    // Nothing when closed.
    void close();

    MidiInputDispatch dispatch;
    MidiApi& api;
    const String portName;
    // Set while the last open found no listed port of the name (a port named
    // before the first listing): the provider opens it again when its
    // listing adds ports. An open sets it before it looks, so a listing that
    // lands between the lookup and the end of the open finds it set.
    std::atomic<bool> awaitingListing{false};

protected:
    virtual void doOpen(ConnectedMidiPortInfo& port) = 0;
    virtual void doClose() = 0;
    // Forget the device without calls to it (failure or device gone).
    virtual void markClosed() = 0;

    // The description of the open port; null while closed. Guarded by the
    // opening thread; read by device callbacks only while open.
    SmartPtr<ConnectedMidiPortInfo> port;
};

// An output port object. The output queue (MidiOutputQueue.h) hands each
// message to its device output at the message's time; a device output sends
// what it is handed at once, unless it places messages at their times itself
// (JACK MIDI: at their frames within a cycle) and so takes them ahead.
class MidiOutput {
public:
    MidiOutput(MidiApi& api, const String& portName, void* owner) : owner(owner), api(api), portName(portName) {}
    MidiOutput(const MidiOutput&) = delete;
    MidiOutput& operator=(const MidiOutput&) = delete;
    virtual ~MidiOutput();

    virtual bool isOpen() const = 0;
    // True for the queue, false for device outputs.
    virtual bool isQueued() const { return false; }
    // How long before its time a message is handed to this output: 0 for
    // outputs that send at once; an output that places each message at its
    // time itself wants it early enough to be placed.
    virtual int64_t aheadNanos() const noexcept { return 0; }

    // Like MidiInput::open, without a report when the port is gone; the
    // queue prints no line of its own (its target does).
    void open();
    void close();

    // Any thread. `time`: wall-clock ns, 0 = as soon as possible.
    virtual void sendShortMessage(uint32_t message, int64_t time) = 0;
    // Any thread. Sends `length` bytes. A device output copies what it keeps;
    // the queue takes ownership of `data` (a small-object block of length + 1
    // bytes) from the call on.
    virtual void sendSysex(uint8_t* data, uint32_t length, int64_t time) = 0;

    void* const owner;
    MidiApi& api;
    const String portName;
    // As MidiInput's.
    std::atomic<bool> awaitingListing{false};

    // The description of the open port; null while closed.
    SmartPtr<ConnectedMidiPortInfo> currentPort() const;

protected:
    virtual void doOpen(ConnectedMidiPortInfo& port) = 0;
    virtual void doClose() = 0;
    virtual void markClosed() = 0;

    mutable base::core::Mutex portLock;
    SmartPtr<ConnectedMidiPortInfo> port;

    friend class MidiOutputQueue;
};

// --- The dummy API: virtual ports named by the user interface.

class DummyMidiApi : public MidiApi {
public:
    MidiInput* createInput(const String& name, uint32_t portIndex) override;
    MidiOutput* createOutput(const String& name, uint32_t portIndex, void* owner) override;
    bool hasPortListChanged() override { return changed.exchange(false); }
    void enumeratePorts(PortList& inputs, PortList& outputs) override;

    // Any thread. Adds the name unless present (then marks the list changed).
    void addInput(const String& name) { add(inputNames, name); }
    void addOutput(const String& name) { add(outputNames, name); }
    // Any thread. Removes the name if present; marks the list changed.
    void removeInput(const String& name) { remove(inputNames, name); }
    void removeOutput(const String& name) { remove(outputNames, name); }
    // Tests: forget every name (the list counts as unchanged).
    void clearForTest();

private:
    void add(std::vector<String>& names, const String& name);
    void remove(std::vector<String>& names, const String& name);
    void lock() noexcept;
    void unlock() noexcept { spin.store(false, std::memory_order_release); }

    std::atomic<bool> spin{false};
    std::vector<String> inputNames;
    std::vector<String> outputNames;
    std::atomic<bool> changed{false};
};

class DummyMidiInput : public MidiInput {
public:
    using MidiInput::MidiInput;
    ~DummyMidiInput() override { close(); }
    bool isOpen() const override { return opened.load(); }

protected:
    void doOpen(ConnectedMidiPortInfo&) override { opened.store(true); }
    void doClose() override { opened.store(false); }
    void markClosed() override { opened.store(false); }

private:
    std::atomic<bool> opened{false};
};

class DummyMidiOutput : public MidiOutput {
public:
    using MidiOutput::MidiOutput;
    ~DummyMidiOutput() override { close(); }
    bool isOpen() const override { return opened.load(); }
    void sendShortMessage(uint32_t, int64_t) override {}
    void sendSysex(uint8_t*, uint32_t, int64_t) override {}

protected:
    void doOpen(ConnectedMidiPortInfo&) override { opened.store(true); }
    void doClose() override { opened.store(false); }
    void markClosed() override { opened.store(false); }

private:
    std::atomic<bool> opened{false};
};

// The process's two APIs.
DummyMidiApi& dummyMidiApi();
// The system MIDI API: JACK MIDI unless a test installed another.
MidiApi& systemMidiApi();
// Tests: serve the system role with `api` (null: the JACK API again). Only
// while no provider runs.
void setSystemMidiApiForTest(MidiApi* api);
// The user interface reported changed hardware: the system API lists its
// ports again at the next update. Any thread.
void markSystemPortListChanged();

// Releases a block that a sysex sender handed over (allocateSmallObject of
// length + 1 bytes).
void freeSysexBlock(uint8_t* data, uint32_t length) noexcept;

} // namespace MidiSystem
