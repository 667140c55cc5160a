// The JACK host API: loading the client library, connecting to the server,
// the server's callbacks, and the report of its clients and ports.

#include "tmo/hardware/JackAudioHostApi.h"

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "engine/core/ThreadCancellation.h"
#include "engine/jack/JackClientGuard.h"
#include "modrix/core/ObjectManager.h"
#include "tmo/preferences/JackAudioIoDevice.h"
#include "tmo/hardware/JackDynamicLibrary.h"
#include "tmo/hardware/JackIoDevice.h"

namespace tmo::preferences {

using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;

namespace {

engine::JackClientCalls clientCalls(const JackDynamicLibrary& library)
{
    return {library.jack_client_open, library.jack_client_close, library.jack_on_info_shutdown};
}

} // namespace

JackAudioHostApi::~JackAudioHostApi()
{
    closeClient();
}

const char* JackAudioHostApi::statusText(int status) noexcept
{
    struct Bit {
        int bit;
        const char* text;
    };
    static constexpr Bit bits[] = {
        {0x02, "Invalid option used"},
        {0x10, "Unable to connect to the JACK server"},
        {0x20, "Communication error with the JACK server"},
        {0x80, "Unable to load internal client"},
        {0x100, "Unable to initialize client"},
        {0x400, "Client's protocol version does not match"},
        {0x01, "Overall operation failed"},
        {0x04, "Client name is not unique"},
        {0x800, "Jack Backend Error"},
        {0x1000, "Jack Client Zombie"},
        {0x08, "Jack Server Started"},
        {0x200, "Jack SHM failure"},
    };
    for (const Bit& b : bits) {
        if (status & b.bit) {
            return b.text;
        }
    }
    return "Unknown Jack status";
}

jack_client_t* JackAudioHostApi::openClient()
{
    if (client) {
        return client;
    }
    JackDynamicLibrary& library = JackDynamicLibrary::global();
    if (!library.isLoaded()) {
        try {
            library.load();
        } catch (const base::core::DynamicLibraryNotFoundException&) {
            publishIsJackInstalled(false);
            throw;
        } catch (const IOException&) {
            // The library is there but lacks an entry point.
            publishIsJackInstalled(true);
            throw;
        }
    }
    publishIsJackInstalled(true);
    jack_status_t status = jack_status_t(0);
    // Refused like a missing server while another client of the process that
    // saw its server go is still open; a later connect tries again.
    jack_client_t* opened = engine::JackClientGuard::open(clientCalls(library), clientName, JackNullOption, &status,
                                                         &JackAudioHostApi::shutdownCallback, this);
    if (!opened) {
        throw IOException(String(statusText(int(status))));
    }
    client = opened;
    publishIsConnectedToJack(true);
    library.jack_set_port_registration_callback(client, &JackAudioHostApi::portRegistrationCallback, this);
    library.jack_set_buffer_size_callback(client, &JackAudioHostApi::bufferSizeCallback, this);
    return client;
}

void JackAudioHostApi::closeClient()
{
    if (!client) {
        return;
    }
    jack_client_t* closing = client;
    client = nullptr;
    lastBufferSize = 0;
    // Waits for the server's threads of this client, so no callback runs afterwards.
    engine::JackClientGuard::close(clientCalls(JackDynamicLibrary::global()), closing);
}

void JackAudioHostApi::loadApi()
{
    openClient();
    updateClientsAndPorts();
    loaded = client != nullptr;
}

void JackAudioHostApi::unloadApi()
{
    if (client) {
        closeClient();
        publishIsConnectedToJack(false);
    }
    loaded = false;
}

SmartPtr<AudioHostApiIoDevice> JackAudioHostApi::createIoDevice(int64_t)
{
    SmartPtr<JackIoDevice> made(new JackIoDevice(this, getShouldBeTransportSyncMaster()));
    made->linkModelDevice(getAudioDevice());
    return made;
}

void JackAudioHostApi::connectToJack()
{
    try {
        openClient();
        publishErrorMessage(String());
    } catch (const IOException& exception) {
        publishErrorMessage(exception.getMessage());
    }
}

void JackAudioHostApi::updateClientsAndPorts()
{
    if (!client) {
        return;
    }
    JackDynamicLibrary& library = JackDynamicLibrary::global();
    beginDefineNodesAndPorts();
    const char** ins = library.jack_get_ports(client, nullptr, ".*audio.*", JackPortIsInput);
    const char** outs = library.jack_get_ports(client, nullptr, ".*audio.*", JackPortIsOutput);
    const char** physicalIns = library.jack_get_ports(client, nullptr, ".*audio.*", JackPortIsInput | JackPortIsPhysical);
    const char** physicalOuts =
        library.jack_get_ports(client, nullptr, ".*audio.*", JackPortIsOutput | JackPortIsPhysical);

    auto clientOf = [](const char* port) {
        const char* colon = std::strchr(port, ':');
        return colon ? std::string(port, colon) : std::string(port);
    };
    auto contains = [](const char** list, const char* port) {
        for (const char** p = list; p && *p; ++p) {
            if (std::strcmp(*p, port) == 0) {
                return true;
            }
        }
        return false;
    };
    // UTF-8 bytes sort like the code points they encode.
    std::set<std::string> clients;
    for (const char** list : {ins, outs}) {
        for (const char** p = list; p && *p; ++p) {
            std::string name = clientOf(*p);
            if (name != clientName) {
                clients.insert(std::move(name));
            }
        }
    }
    addClient(String("Jack"), String("Jack"));
    for (const std::string& name : clients) {
        const String nodeName(name.c_str());
        addNode(nodeName, nodeName, String(), false, false);
        struct Pass {
            const char** ports;
            const char** physical;
            bool isInput;
        };
        for (const Pass& pass : {Pass{ins, physicalIns, true}, Pass{outs, physicalOuts, false}}) {
            for (const char** p = pass.ports; p && *p; ++p) {
                if (clientOf(*p) != name) {
                    continue;
                }
                const char* colon = std::strchr(*p, ':');
                addAudioPort(String(colon ? colon + 1 : *p), String(*p), contains(pass.physical, *p), pass.isInput);
            }
        }
    }
    endDefineNodesAndPorts();
    for (const char** list : {ins, outs, physicalIns, physicalOuts}) {
        library.freePorts(list);
    }
    if (JackIoDevice* open = getLinkedDevice(); open && open->isActive()) {
        open->connectAllEnginePorts();
    }
}

void JackAudioHostApi::setShouldBeTransportSyncMaster(bool value)
{
    JackAudioHostApiBase::setShouldBeTransportSyncMaster(value);
    if (JackIoDevice* open = getLinkedDevice()) {
        open->changeTransportMaster(value);
    }
}

void JackAudioHostApi::linkDevice(JackIoDevice* opened)
{
    std::lock_guard<std::mutex> lock(deviceLinkMutex);
    device = opened;
}

void JackAudioHostApi::unlinkDevice(JackIoDevice* closed)
{
    std::lock_guard<std::mutex> lock(deviceLinkMutex);
    if (device == closed) {
        device = nullptr;
    }
}

JackIoDevice* JackAudioHostApi::getLinkedDevice()
{
    std::lock_guard<std::mutex> lock(deviceLinkMutex);
    return device;
}

void JackAudioHostApi::startProcessing(JackIoDevice* started) noexcept
{
    processTarget.store(started, std::memory_order_seq_cst);
}

void JackAudioHostApi::stopProcessing(JackIoDevice* stopped) noexcept
{
    JackIoDevice* expected = stopped;
    processTarget.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
    // A callback counted before the target went may still be inside it; one
    // counted after sees null. (Both sides are sequentially consistent.)
    while (processCallers.load(std::memory_order_seq_cst) != 0) {
        std::this_thread::yield();
    }
}

JackIoDevice* JackAudioHostApi::enterProcess() noexcept
{
    processCallers.fetch_add(1, std::memory_order_seq_cst);
    return processTarget.load(std::memory_order_seq_cst);
}

void JackAudioHostApi::leaveProcess() noexcept
{
    processCallers.fetch_sub(1, std::memory_order_release);
}

// The server's notification thread (or a process thread setting itself up).
// The first report (at activation) and a report of the size already known
// change nothing; any other kills the running device, which asks to be
// reopened at the new size.
//
// The three server callbacks run with cancellation held off: a client's
// close ends its notification thread, and a deactivation its process thread,
// by an asynchronous cancellation, which in here would leave the link mutex,
// the object manager's queue or the allocator locked for good.
int JackAudioHostApi::bufferSizeCallback(jack_nframes_t frames, void* arg)
{
    return engine::withCancellationHeldOff([&] {
        auto* self = static_cast<JackAudioHostApi*>(arg);
        const int32_t previous = self->lastBufferSize.exchange(int32_t(frames));
        if (previous == int32_t(frames) || previous == 0) {
            return 0;
        }
        std::lock_guard<std::mutex> lock(self->deviceLinkMutex);
        if (self->device && self->device->isOpen) {
            self->device->audioThreadDied(String("Buffer size changed"), true, engine::IoDevice::CloseMode::normal);
        }
        return 0;
    });
}

// The server's thread, when the server ends or drops the client: the rest
// happens on the object-manager thread.
void JackAudioHostApi::shutdownCallback(jack_client_t* gone, void* arg)
{
    engine::withCancellationHeldOff([gone, arg] {
        postShutdown(static_cast<JackAudioHostApi*>(arg), gone);
        return 0;
    });
}

void JackAudioHostApi::postShutdown(JackAudioHostApi* self, jack_client_t* gone)
{
    modrix::core::ObjectManager* manager = modrix::core::ObjectManager::findObjectManager(self);
    if (!manager) {
        return;
    }
    SmartPtr<JackAudioHostApi> keep(self);
    manager->postLambda([keep, gone] {
        if (!keep->client || keep->client != gone) {
            return; // already closed
        }
        const String reason("Jack client was shutdown");
        keep->publishIsConnectedToJack(false);
        keep->publishErrorMessage(reason);
        if (JackIoDevice* open = keep->getLinkedDevice(); open && open->isOpen) {
            open->audioThreadDied(reason, false, engine::IoDevice::CloseMode::force);
            open->forgetClient();
        }
        // Closed at once, not only dropped: while it stays open no client of
        // the process may open (see JackClientGuard). The device makes no
        // more server calls, and the server's threads of this client end here.
        keep->closeClient();
    });
}

// The server's notification thread: the user interface asks for the new list
// when it wants it.
void JackAudioHostApi::portRegistrationCallback(jack_port_id_t, int, void* arg)
{
    engine::withCancellationHeldOff([arg] {
        auto* self = static_cast<JackAudioHostApi*>(arg);
        if (modrix::core::ObjectManager* manager = modrix::core::ObjectManager::findObjectManager(self)) {
            SmartPtr<JackAudioHostApi> keep(self);
            manager->postLambda([keep] { keep->clientsOrPortsChanged(); });
        }
        return 0;
    });
}

} // namespace tmo::preferences
