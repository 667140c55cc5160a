#pragma once

// Test support: native devices on the master chain of the render queue's
// small project (RenderQueueSession.h), bounced in real time by the real
// engine program against the stand-in session.
//
// ContentsMaker builds a device's contents as the user interface would send
// them: an audio-in and an audio-out proxy around the components the caller
// makes, each component fed through its settings in inport order. `bounce`
// renders the project with the devices a test adds and reads the file back.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/ModelObject.h"
#include "RenderQueueSession.h"
#include "tmo/test/RequiredTargets.h"

namespace modrix::core {
class ClassDefinition;
}
namespace modrix::testserver {
class TestServerConnection;
}
namespace tmo::core {
class AudioPort;
class Component;
class ComponentSettings;
class DeviceChain;
class DeviceContents;
class ProxyInPortComponent;
class ProxyOutPortComponent;
}

namespace tmo::test {

// What feeds a device's audio-out proxy.
enum class OutputFrom { lastComponent, audioIn };

struct ContentsMaker {
    explicit ContentsMaker(uint32_t& nextId) : nextId(nextId) {}

    // A new object of class `c` with its required targets, held until the maker goes.
    template <class T>
    T* make(modrix::core::ClassDefinition* c)
    {
        held.push_back(makeWithRequiredTargets(c, nextId));
        return static_cast<T*>(held.back().get());
    }
    // A two-channel audio port.
    core::AudioPort* stereoPort();
    // A one-channel audio port.
    core::AudioPort* monoPort();
    // Settings whose inport connections come from `sources`, in order.
    core::ComponentSettings* settingsFrom(std::vector<core::Component*> sources);

    // A native device (played and listed by `chain`, on or off) whose
    // contents run `middle` in order between the audio-in proxy and the
    // audio-out proxy, which the last of them feeds (or the audio-in proxy,
    // as `from` says or when there is none). With `withNotesIn` set first, a
    // notes-in proxy (`notesIn`) runs after the audio-in proxy; with
    // `notesFrom` set first, a notes-out proxy (`notesOut`) takes that
    // component's notes last, and the device has a note output. `connect`
    // gives `middle` its settings once the proxies exist.
    // Answers the contents.
    core::DeviceContents* addDevice(core::DeviceChain* chain, bool enabled, const std::vector<core::Component*>& middle,
                                    const std::function<void(core::ProxyInPortComponent*)>& connect,
                                    OutputFrom from = OutputFrom::lastComponent);
    void addDevice(core::DeviceChain* chain, bool enabled, core::Component* middle,
                   const std::function<void(core::ProxyInPortComponent*)>& connect)
    {
        addDevice(chain, enabled, std::vector<core::Component*>{middle}, connect);
    }

    core::ProxyInPortComponent* audioIn = nullptr;
    core::ProxyInPortComponent* notesIn = nullptr;
    bool withNotesIn = false;
    core::Component* notesFrom = nullptr;
    core::ProxyOutPortComponent* notesOut = nullptr;
    uint32_t& nextId;
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> held;
};

struct Bounce {
    std::vector<float> samples; // interleaved stereo
    int channels = 0;           // of the file
    bool finished = false;      // the queue reported its end
    int exitStatus = -1;        // of the engine program
    std::string log;
    // What the engine reported of the queue and of the named objects (appendReportLines' lines).
    std::vector<std::string> reports;
};

// Devices for the master's chain; ids from `nextId` on.
using AddDevices = std::function<void(core::DeviceChain*, uint32_t&)>;

// What to hear before the render: the calls and flag changes of the named
// objects (appendReportLines' lines), until one begins with `until`.
struct CallsBeforeRender {
    // The plug-in host program the engine starts (none when empty).
    std::string pluginHost;
    // Sent to the engine first, once the session runs.
    std::function<void(modrix::testserver::TestServerConnection&)> first;
    std::map<int32_t, std::string> names;
    std::string until;
    std::vector<std::string> lines;
    // The status block's int32 at `statusOffset` once the render has ended.
    uint32_t statusOffset = 48;
    int32_t statusAtEnd = -1;
};

// What the server sends while the render runs: once a report line beginning
// with `when` has arrived (receiveRenderReports' lines, such as
// "T add_warp_marker 1 " for the transport's beat 1), `send` runs, once.
// Without `send` there is nothing to send: `prepare` alone varies the
// project and the render stays offline (a reference for a live edit's file).
struct EditDuringRender {
    // Before login, when given: varies the prepared project (after the
    // devices are on the chain).
    std::function<void(modrix::core::ModelObject& document, MilestoneProject& project)> prepare;
    std::string when;
    std::function<void(modrix::testserver::TestServerConnection&)> send;
    bool sent = false; // set once `send` ran
};

// Records the engine writes into the stand-in's chunk while it renders.
struct WatchedChunk {
    // Once the devices are on the chain, before login: adds what writes the
    // records (ids from `nextId` on) and lays out their headers in `chunk`.
    std::function<void(modrix::core::ModelObject& document, uint8_t* chunk, uint32_t& nextId)> prepare;
    // Runs on a thread of its own from the first chunk on; `ended` is set
    // once the render has ended, while the engine still runs, and the
    // session waits for it to return.
    std::function<void(uint8_t* chunk, const std::atomic<bool>& ended)> watch;
};

// The small project's task rendered in real time by the engine `program`
// with the devices `addDevices` puts on the master's chain; `before`, when
// given, is filled as it says; `watched`, when given, sees the chunk; and
// `during`, when given, is sent as it says (the engine then runs in its
// normal mode on a dummy device paced in real time, as a user hears the
// bounce; else, or when `during` has nothing to send, in render mode, as
// fast as it can, in blocks of `blockSize` frames).
Bounce bounce(const std::string& program, const AddDevices& addDevices, CallsBeforeRender* before = nullptr,
              const WatchedChunk* watched = nullptr, EditDuringRender* during = nullptr, int32_t blockSize = 512);

// Writes `object` to `path` in the compact binary form (a compiler-cache
// entry as the user interface leaves it). Throws base::core::IOException.
void writeObjectFile(const std::string& path, modrix::core::ModelObject* object);

// The render's file at `path`, the engine's exit and whether the queue
// reported its end (the last of `reports` is "queue false").
struct RenderSessionResult;
Bounce readBounce(const std::string& path, const RenderSessionResult& result, const std::string& log,
                  const std::vector<std::string>& reports);

// The small project's task rendered offline by the engine `program` once
// `change` has varied the prepared project (its instrument track, note clip
// and task).
using ChangeProject = std::function<void(modrix::core::ModelObject& document, MilestoneProject& project)>;
Bounce renderOffline(const std::string& program, const ChangeProject& change);

// The samples from the first frame on whose left sample `sounds`: real-time
// renders start where the device happens to be, so clicks sit at one offset
// per render.
std::vector<float> fromFirstSound(const std::vector<float>& samples,
                                  const std::function<bool(float)>& sounds = [](float v) { return v != 0.0f; });

} // namespace tmo::test
