/*
 * Keeps the lists of connected MIDI input and output ports, and opens or closes devices by port
 * name. updatePorts takes a fresh enumeration, compares it with the lists and hands back what went
 * and what came. MidiInput and MidiOutput look their port up by name in those lists, so a port can
 * be opened only once an update has listed it. portsLock guards the lists and errorsLock the
 * errors waiting to be collected. A dummy API serves names added by hand, and the system API is
 * JACK unless a test has set another.
 */
#include "midiserver/MidiSystem.h"

#include <algorithm>
#include <mutex>

#include "base/core/OutputStream.h"
#include "base/core/SmallObjectPools.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "midiserver/JackMidiApi.h"

namespace MidiSystem {

using base::core::StringBuilder;
using base::core::System;

// ---- port descriptions

String ConnectedMidiPortInfo::toString() const
{
    StringBuilder text;
    text << "name: " << name << ", osName: " << osName << ", isInput: " << (isInput ? "true" : "false");
    return text.toString();
}

bool ConnectedMidiPortInfo::isSamePort(const ConnectedMidiPortInfo& other) const
{
    return osName == other.osName;
}

// ---- APIs

MidiApi::~MidiApi() = default;

void MidiApi::updatePorts(PortList& removed, PortList& added)
{
    if (!hasPortListChanged()) {
        return;
    }
    PortList freshInputs;
    PortList freshOutputs;
    // Enumeration runs before portsLock is taken, so a slow query does not hold up findPort or the
    // list copies.
    enumeratePorts(freshInputs, freshOutputs);
    std::lock_guard<base::core::Mutex> lock(portsLock);
    // Removal has to come first: a lost port that shows up again in the fresh list would otherwise
    // still match in addNewPorts and be skipped.
    removeVanishedPorts(freshInputs, freshOutputs, removed);
    addNewPorts(freshInputs, freshOutputs, added);
}

namespace {

bool anySame(const PortList& list, const ConnectedMidiPortInfo& port)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const SmartPtr<ConnectedMidiPortInfo>& p) { return p->isSamePort(port); });
}

} // namespace

void MidiApi::removeVanishedPorts(const PortList& freshInputs, const PortList& freshOutputs, PortList& removed)
{
    // The pairs hold pointers, so the swap below changes the member lists themselves.
    for (auto [listed, fresh] : {std::pair{&inputs, &freshInputs}, std::pair{&outputs, &freshOutputs}}) {
        PortList kept;
        for (const auto& port : *listed) {
            // A port marked lost goes even if the fresh list has it; addNewPorts then lists the
            // fresh object as a new port.
            if (port->isLost() || !anySame(*fresh, *port)) {
                removed.push_back(port);
            } else {
                kept.push_back(port);
            }
        }
        listed->swap(kept);
    }
}

void MidiApi::addNewPorts(const PortList& freshInputs, const PortList& freshOutputs, PortList& added)
{
    for (auto [listed, fresh] : {std::pair{&inputs, &freshInputs}, std::pair{&outputs, &freshOutputs}}) {
        for (const auto& port : *fresh) {
            // The list grows during this loop, so a port that the fresh list holds twice is added
            // once. A port already listed keeps its old object, number and name.
            if (anySame(*listed, *port)) {
                continue;
            }
            // Finds the smallest number from 1 up that no listed port with the same osName holds,
            // so numbers freed by removal are used again. With 1 and 3 taken for "Synth", the new
            // port gets 2 and the name "Synth #2"; number 1 carries no suffix.
            int32_t number = 1;
            for (;; ++number) {
                const bool taken = std::any_of(listed->begin(), listed->end(), [&](const auto& p) {
                    return p->number == number && p->osName == port->osName;
                });
                if (!taken) {
                    break;
                }
            }
            port->number = number;
            if (number == 1) {
                port->name = port->osName;
            } else {
                StringBuilder name;
                name << port->osName << " #" << number;
                port->name = name.toString();
            }
            added.push_back(port);
            listed->push_back(port);
        }
    }
}

// Matches the display name, with any suffix such as " #2", and not osName. Returns null when no
// listed port in that direction has the name.
SmartPtr<ConnectedMidiPortInfo> MidiApi::findPort(const String& name, bool isInput)
{
    std::lock_guard<base::core::Mutex> lock(portsLock);
    for (const auto& port : isInput ? inputs : outputs) {
        if (port->name == name) {
            return port;
        }
    }
    return nullptr;
}

// Appends to whatever out already holds and empties the list, so each error is handed over once.
void MidiApi::takeErrors(std::vector<SmartPtr<MidiError>>& out)
{
    std::lock_guard<base::core::Mutex> lock(errorsLock);
    for (auto& error : errors) {
        out.push_back(std::move(error));
    }
    errors.clear();
}

void MidiApi::reportError(const String& portName, bool isInput, const String& message)
{
    // Built before the lock is taken, which leaves only the push inside it.
    SmartPtr<MidiError> error(new MidiError(portName, isInput, message));
    std::lock_guard<base::core::Mutex> lock(errorsLock);
    errors.push_back(error);
}

void MidiApi::resetForTest()
{
    {
        // This lock ends with its block, so portsLock and errorsLock are not held together.
        std::lock_guard<base::core::Mutex> lock(portsLock);
        inputs.clear();
        outputs.clear();
    }
    std::lock_guard<base::core::Mutex> lock(errorsLock);
    errors.clear();
}

PortList MidiApi::listedInputs()
{
    std::lock_guard<base::core::Mutex> lock(portsLock);
    // The vector is copied under the lock, so a caller can walk it while updatePorts changes the
    // list; its entries point to the same port objects.
    return inputs;
}

PortList MidiApi::listedOutputs()
{
    std::lock_guard<base::core::Mutex> lock(portsLock);
    return outputs;
}

// ---- inputs and outputs

MidiInput::~MidiInput() = default;

void MidiInput::open()
{
    if (isOpen()) {
        return;
    }
    // Marked before the lookup: a listing that adds the port right after it
    // finds the mark, and the provider opens the port again.
    awaitingListing.store(true);
    SmartPtr<ConnectedMidiPortInfo> found = api.findPort(portName, true);
    if (!found) {
        // awaitingListing is not reset on this path, so a later listing of the port can still find
        // the mark.
        api.reportError(portName, true, String("No longer present"));
        markClosed();
        return;
    }
    awaitingListing.store(false);
    StringBuilder line;
    line << "Opening MIDI device: " << found->toString();
    System::out()->println(line);
    // Set before doOpen so that it is in place while the device opens, and cleared again if doOpen
    // leaves the input closed.
    port = found;
    doOpen(*found);
    if (!isOpen()) {
        port = nullptr;
    }
}

void MidiInput::close()
{
    if (!isOpen()) {
        return;
    }
    StringBuilder line;
    // Logged before doClose, while port still describes the device.
    line << "Closing MIDI device: " << (port ? port->toString() : String());
    System::out()->println(line);
    doClose();
    port = nullptr;
}

MidiOutput::~MidiOutput() = default;

// Copies the pointer under portLock, because open and close replace it under the same lock.
SmartPtr<ConnectedMidiPortInfo> MidiOutput::currentPort() const
{
    std::lock_guard<base::core::Mutex> lock(portLock);
    return port;
}

void MidiOutput::open()
{
    if (isOpen()) {
        return;
    }
    // As MidiInput::open: marked before the lookup.
    awaitingListing.store(true);
    SmartPtr<ConnectedMidiPortInfo> found = api.findPort(portName, false);
    if (!found) {
        // Unlike a missing input, a missing output adds nothing to the error list.
        markClosed();
        return;
    }
    awaitingListing.store(false);
    if (!isQueued()) {
        StringBuilder line;
        line << "Opening MIDI device: " << found->toString();
        System::out()->println(line);
    }
    {
        std::lock_guard<base::core::Mutex> lock(portLock);
        port = found;
    }
    doOpen(*found);
}

void MidiOutput::close()
{
    if (!isOpen()) {
        return;
    }
    SmartPtr<ConnectedMidiPortInfo> current = currentPort();
    if (!isQueued()) {
        StringBuilder line;
        line << "Closing MIDI device: " << (current ? current->toString() : String());
        System::out()->println(line);
    }
    doClose();
    // Taken only after doClose, so currentPort can still answer while the device closes.
    std::lock_guard<base::core::Mutex> lock(portLock);
    port = nullptr;
}

// ---- the dummy API

void DummyMidiApi::lock() noexcept
{
    bool expected = false;
    while (!spin.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
        // A failed exchange stores the value it saw, true, in expected. Without this reset the
        // next try would compare true with true and take a lock that is still held.
        expected = false;
        __builtin_ia32_pause();
    }
}

MidiInput* DummyMidiApi::createInput(const String& name, uint32_t portIndex)
{
    return new DummyMidiInput(*this, name, portIndex);
}

MidiOutput* DummyMidiApi::createOutput(const String& name, uint32_t, void* owner)
{
    return new DummyMidiOutput(*this, name, owner);
}

void DummyMidiApi::enumeratePorts(PortList& inputs, PortList& outputs)
{
    lock();
    for (const String& name : inputNames) {
        inputs.emplace_back(new DummyConnectedMidiPortInfo(name, true));
    }
    for (const String& name : outputNames) {
        outputs.emplace_back(new DummyConnectedMidiPortInfo(name, false));
    }
    unlock();
}

void DummyMidiApi::add(std::vector<String>& names, const String& name)
{
    lock();
    // A name already present leaves changed alone, so adding it twice does not trigger a new
    // enumeration by itself.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
        changed.store(true);
    }
    unlock();
}

void DummyMidiApi::remove(std::vector<String>& names, const String& name)
{
    lock();
    auto it = std::find(names.begin(), names.end(), name);
    if (it != names.end()) {
        names.erase(it);
        changed.store(true);
    }
    unlock();
}

void DummyMidiApi::clearForTest()
{
    lock();
    inputNames.clear();
    outputNames.clear();
    // Emptying the names does not leave a change flagged.
    changed.store(false);
    unlock();
}

DummyMidiApi& dummyMidiApi()
{
    static DummyMidiApi api;
    return api;
}

namespace {
// Null selects the JACK API. The pointer is not owned, so a test's API must outlive its use here.
std::atomic<MidiApi*> systemApiOverride{nullptr};
} // namespace

MidiApi& systemMidiApi()
{
    if (MidiApi* api = systemApiOverride.load(std::memory_order_acquire)) {
        return *api;
    }
    return jackMidiApi();
}

void setSystemMidiApiForTest(MidiApi* api)
{
    // Release pairs with the acquire in systemMidiApi, so a thread that sees the pointer also sees
    // the object built behind it.
    systemApiOverride.store(api, std::memory_order_release);
}

void markSystemPortListChanged()
{
    systemMidiApi().markPortListChanged();
}

void freeSysexBlock(uint8_t* data, uint32_t length) noexcept
{
    if (data != nullptr) {
        // The size given here must match the allocation, so a block of length 255 must have been
        // allocated with 256 bytes. The cast comes before the addition so that the sum is not
        // formed in uint32_t.
        base::core::freeSmallObject(size_t(length) + 1, data);
    }
}

} // namespace MidiSystem
