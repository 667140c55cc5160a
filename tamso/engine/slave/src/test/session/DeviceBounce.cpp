/*
 * Renders a small project through the engine program and hands back the sound with the reports and
 * the log. A render fills in a session script whose callbacks prepare the document and then talk
 * to the engine; once the session ends, the WAV file is read back with libsndfile. ContentsMaker
 * builds the devices that such a render plays, wiring components through settings and fixing their
 * order of execution. The callbacks share the project and the report list by reference, and the
 * project is filled in by the prepare step before the later ones use it.
 */
#include "DeviceBounce.h"

#include <cstring>
#include <fstream>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "RealtimeSession.h"
#include "RenderQueueSession.h"
#include "RenderSession.h"
#include "base/core/Exception.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/testserver/TestServerConnection.h"
#include "support/TempDir.h"
#include "tmo/core/NotePortBase.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/core/DeviceEnabledValueAtom.h"
#include "tmo/core/InportConnection.h"
#include "tmo/device/NativeDevice.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/device/ProxyOutPortComponent.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"

namespace tmo::test {

using core::Component;
using core::TamsoCoreModule;

core::AudioPort* ContentsMaker::stereoPort()
{
    auto* port = make<core::AudioPort>(TamsoCoreModule::instance->audioPortClass.get());
    port->setChannelCount(core::ChannelCount::stereo);
    return port;
}

core::AudioPort* ContentsMaker::monoPort()
{
    auto* port = make<core::AudioPort>(TamsoCoreModule::instance->audioPortClass.get());
    port->setChannelCount(core::ChannelCount::mono);
    return port;
}

// Appends one connection per source, so sources[i] feeds inport i, and an empty list gives
// settings with no connections. No outport is chosen here; a reader that needs a particular one
// sets the index on the connection afterwards.
core::ComponentSettings* ContentsMaker::settingsFrom(std::vector<Component*> sources)
{
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    auto* settings = make<core::ComponentSettings>(m.componentSettingsClass.get());
    for (Component* source : sources) {
        auto* connection = make<core::InportConnection>(m.inportConnectionClass.get());
        connection->setProcessableSourceComponent(source);
        settings->insertIntoInportConnections(connection, settings->getInportConnectionsCount());
    }
    return settings;
}

// Works in a fixed order: proxies, child components, the caller's wiring, the out proxies, the
// order of execution, and finally the device around the contents. The proxies are also left in the
// maker's members for the caller to use.
core::DeviceContents* ContentsMaker::addDevice(core::DeviceChain* chain, bool enabled, const std::vector<Component*>& middle,
                              const std::function<void(core::ProxyInPortComponent*)>& connect, OutputFrom from)
{
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    auto* contents = make<core::DeviceContents>(m.deviceContentsClass.get());
    audioIn = make<core::ProxyInPortComponent>(m.proxyInPortComponentClass.get());
    audioIn->setPort(stereoPort());
    auto* audioOut = make<core::ProxyOutPortComponent>(m.proxyOutPortComponentClass.get());
    audioOut->setPort(stereoPort());
    contents->insertIntoProxyInPorts(audioIn, 0);
    contents->insertIntoProxyOutPorts(audioOut, 0);
    contents->setAudioProxyInPort(audioIn);
    contents->setAudioProxyOutPort(audioOut);
    // The notes proxy takes position 1, after the audio proxy at 0, and is ready before connect
    // runs.
    if (withNotesIn) {
        notesIn = make<core::ProxyInPortComponent>(m.proxyInPortComponentClass.get());
        notesIn->setPort(make<core::Port>(m.notePortClass.get()));
        contents->insertIntoProxyInPorts(notesIn, 1);
        contents->setNoteProxyInPort(notesIn);
    }
    for (Component* component : middle) {
        contents->insertIntoChildComponents(component, contents->getChildComponentsCount());
    }
    // Runs once the in proxies and children are in place. notesFrom is not read until after this
    // call, so the callback may still set it.
    connect(audioIn);
    // With nothing in the middle, audio passes straight from the in proxy to the out proxy. Asking
    // for audioIn does the same for a device whose last component is not the one to be heard.
    const bool fromIn = middle.empty() || from == OutputFrom::audioIn;
    audioOut->setSettings(settingsFrom({fromIn ? static_cast<Component*>(audioIn) : middle.back()}));
    // In proxies first and out proxies last, with the middle in the caller's order; nothing is
    // sorted, so the caller must list a source before its reader. An instrument gives audio in,
    // notes in, voice atom, sine, combiner, audio out.
    std::vector<Component*> order{audioIn};
    if (notesIn != nullptr) {
        order.push_back(notesIn);
    }
    order.insert(order.end(), middle.begin(), middle.end());
    order.push_back(audioOut);
    // The notes outlet is optional and goes to the end of the order, after the audio outlet.
    if (notesFrom != nullptr) {
        notesOut = make<core::ProxyOutPortComponent>(m.proxyOutPortComponentClass.get());
        notesOut->setPort(make<core::Port>(m.notePortClass.get()));
        notesOut->setSettings(settingsFrom({notesFrom}));
        contents->insertIntoProxyOutPorts(notesOut, 1);
        contents->setNoteProxyOutPort(notesOut);
        order.push_back(notesOut);
    }
    for (Component* component : order) {
        contents->insertIntoComponentsToExecute(component, contents->getComponentsToExecuteCount());
    }

    auto* device = make<core::NativeDevice>(m.nativeDeviceClass.get());
    storeRelationship(device, "device_contents", contents);
    for (const char* flag : {"has_audio_input", "has_audio_output", "is_engine_ready"}) {
        member<modrix::core::BoolAttributeDefinition>(device, flag)->storeValue(device, true);
    }
    // Follows from whether a notes outlet was made above, so that the flag agrees with the
    // contents.
    member<modrix::core::BoolAttributeDefinition>(device, "has_note_output")->storeValue(device, notesFrom != nullptr);
    core::DeviceEnabledValueAtom* atom = device->getEnabled();
    member<modrix::core::BoolAttributeDefinition>(atom, "value")->storeValue(atom, enabled);
    // The device enters both of the chain's lists, with its contents and flags already stored.
    storeRelationship(chain, "devices", device);
    storeRelationship(chain, "playback_devices", device);
    return contents;
}

Bounce readBounce(const std::string& path, const RenderSessionResult& result, const std::string& log,
                  const std::vector<std::string>& reports)
{
    Bounce out;
    out.log = log;
    out.exitStatus = result.exitStatus;
    // Counts as finished when the very last report is this line; no reports, or any line after it,
    // makes it false.
    out.finished = !reports.empty() && reports.back() == "queue false";
    out.reports = reports;
    // Zeroed because libsndfile expects that before it opens a file for reading. A file that
    // cannot be opened raises no exception here and leaves the samples empty.
    SF_INFO info{};
    if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) {
        // Samples are interleaved: 48000 stereo frames need 96000 floats, while the read below
        // counts in frames.
        out.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
        sf_readf_float(file, out.samples.data(), info.frames);
        sf_close(file);
    }
    out.channels = info.channels;
    return out;
}

Bounce renderOffline(const std::string& program, const ChangeProject& change)
{
    // Outlives the session and the reading of the file, which both need the directory.
    base::core::test::TempDir directory;
    const std::string path = directory.file("master.wav");
    MilestoneProject project;
    std::vector<std::string> reports;
    RenderSessionScript script;
    script.prepare = [&](modrix::core::ModelObject& document, uint8_t* chunk) {
        project = prepareMilestoneProject(document, chunk, path);
        // The change comes after the project is prepared, so it can alter anything already set up
        // there.
        change(document, project);
    };
    // Calls of named objects made while the document is set up come before the render's.
    script.beforeConnected = [&](modrix::core::ModelObject& message) {
        appendReportLines(&message, project.names, reports);
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t*) {
        connection.send(renderQueueRequest(project.documentId).get());
        const std::vector<std::string> lines = receiveRenderReports(connection, project.names);
        // Appended rather than assigned, to keep the lines gathered during setup in front.
        reports.insert(reports.end(), lines.begin(), lines.end());
    };
    auto [result, log] = runLoggedRenderSession(program, script);
    return readBounce(path, result, log, reports);
}

// Order within the session: prepare the document, wait for the line that before names, start the
// watcher, render, stop the watcher, copy the status. Each of the pointer arguments may be null,
// which skips its part.
Bounce bounce(const std::string& program, const AddDevices& addDevices, CallsBeforeRender* before,
              const WatchedChunk* watched, EditDuringRender* during, int32_t blockSize)
{
    base::core::test::TempDir directory;
    const std::string path = directory.file("master.wav");
    MilestoneProject project;
    std::vector<std::string> reports;
    RenderSessionScript script;
    script.blockSize = blockSize;
    script.prepare = [&](modrix::core::ModelObject& document, uint8_t* chunk) {
        project = prepareMilestoneProject(document, chunk, path, true);
        if (addDevices) {
            auto* group = static_cast<core::TrackGroup*>(static_cast<core::TamsoDocument&>(document).getTrackGroup());
            uint32_t nextId = 90000;
            // The devices go on the master track's chain. The watched chunk's own preparation runs
            // just when devices are added, and goes on counting from the same nextId.
            addDevices(group->getMasterTrack()->getDeviceChain(), nextId);
            if (watched != nullptr && watched->prepare) {
                watched->prepare(document, chunk, nextId);
            }
        }
        if (during != nullptr && during->prepare) {
            during->prepare(document, project);
        }
    };
    // An edit that has a prepare step but nothing to send does not count as live, and keeps the
    // script's configuration.
    const bool live = during != nullptr && during->send;
    if (live) {
        // Render mode runs the device as fast as the engine returns, past any
        // edit: the bounce is paced as a user hears it.
        script.configuration = realtimeDummyConfiguration();
    }
    if (before != nullptr) {
        script.pluginHost = before->pluginHost;
        script.beforeConnected = [before](modrix::core::ModelObject& message) {
            appendReportLines(&message, before->names, before->lines);
        };
    }
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t* chunk) {
        if (before != nullptr) {
            if (before->first) {
                before->first(connection);
            }
            auto heard = [&] {
                for (const std::string& line : before->lines) {
                    // A search limited to position 0 is a prefix test: "queue" would match "queue
                    // false". Lines gathered before the connection count too, so the loop below
                    // may not need to receive anything.
                    if (line.rfind(before->until, 0) == 0) {
                        return true;
                    }
                }
                return false;
            };
            // Bounded as a whole: an engine that keeps reporting other things
            // would otherwise hold the test until its own timeout.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!heard()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    limit - std::chrono::steady_clock::now());
                base::core::SmartPtr<modrix::core::ModelObject> received;
                if (left.count() > 0) {
                    // Waits for what is left of the two minutes, but at most 30 seconds at a time:
                    // with 10000 ms left it waits 10000.
                    received = connection.receive(int32_t(std::min<int64_t>(left.count(), 30000)));
                }
                // Reached when the time is used up or a receive brings nothing. The wait ends with
                // a line the test can see, and the render is still tried.
                if (!received) {
                    before->lines.push_back("timed out");
                    break;
                }
                appendReportLines(received.get(), before->names, before->lines);
            }
        }
        // Declared ahead of the thread, which uses it by reference, and the thread is joined
        // before this callback returns.
        std::atomic<bool> ended{false};
        std::thread watcher;
        const bool running = awaitFirstChunk(chunk);
        if (running && watched != nullptr && watched->watch) {
            watcher = std::thread([&] { watched->watch(chunk, ended); });
        }
        // If the first chunk does not come or the start fails, no reports are received and the
        // bounce comes out as not finished.
        if (running && startTransportAndRender(connection, project)) {
            reports = receiveRenderReports(connection, project.names, [&](const std::string& line) {
                // The flag is set before sending, so the edit goes out once even if several lines
                // begin with the awaited text.
                if (live && !during->sent && line.rfind(during->when, 0) == 0) {
                    during->sent = true;
                    during->send(connection);
                }
            });
        }
        // Must come before the join: the watch function gets this flag to know when to return, and
        // the join waits until it does.
        ended = true;
        if (watcher.joinable()) {
            watcher.join();
        }
        if (before != nullptr) {
            // The status record lies 8 bytes into the chunk.
            std::memcpy(&before->statusAtEnd, chunk + 8 + before->statusOffset, sizeof before->statusAtEnd);
        }
    };
    auto [result, log] = runLoggedRenderSession(program, script);
    return readBounce(path, result, log, reports);
}

void writeObjectFile(const std::string& path, modrix::core::ModelObject* object)
{
    // The block below ends the output and then the stream before the bytes go to the file, so
    // nothing is still writing to the vector by then.
    std::vector<std::uint8_t> bytes;
    {
        base::core::SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
        base::core::SmartPtr<modrix::core::CompactBinaryObjectOutput> output(
            new modrix::core::CompactBinaryObjectOutput(stream.get()));
        object->write(*output, modrix::core::WriteOptions::allProperties);
    }
    // Binary mode keeps the bytes unchanged on platforms that translate line ends; a file already
    // at the path is replaced.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open and a failed write both leave the stream in error, so one test after the write
    // covers the two.
    if (!file) {
        throw base::core::IOException(base::core::String(("Cannot write " + path).c_str()));
    }
}

// Expects interleaved stereo. Dividing the sample index by 2 rounds down to the frame, so the
// result starts on a left sample even if the right one sounds first: a first sound at index 7 is
// in frame 3, and the copy starts at index 6. If nothing sounds, the result is empty.
std::vector<float> fromFirstSound(const std::vector<float>& samples, const std::function<bool(float)>& sounds)
{
    auto first = std::find_if(samples.begin(), samples.end(), sounds);
    const std::size_t frame = std::size_t(first - samples.begin()) / 2;
    return std::vector<float>(samples.begin() + std::ptrdiff_t(2 * frame), samples.end());
}

} // namespace tmo::test
