/*
 * Builds plug-in devices in the model, has the engine load their plug-ins by request, and collects
 * the rendered audio together with the calls the contents made. A session runs in two phases that
 * share locals captured by reference: a preparing callback makes the objects and records their
 * ids, then a callback on the live connection sends requests to those ids. Messages from the
 * engine become text lines, and waiting for an event means scanning these lines for a prefix such
 * as "C 6947". bounceThrough puts one device on the master chain and can crash and reload it,
 * while renderInstrument puts several on the instrument track and can automate one parameter. The
 * functions at the end reduce the lines and samples to values that are easy to compare.
 */
#include "PluginBounce.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/InsertItemWithIdChangeRequest.h"
#include "modrix/protocol/Int32ValueChangeRequest.h"
#include "modrix/protocol/DoubleValueChangeRequest.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "tmo/core/Vst3PluginDevice.h"
#include "tmo/plugin/Vst3PluginDeviceContents.h"
#include "tmo/plugin/Vst3PluginDeviceParameterAtom.h"
#include "../cpp/timeline/TimelineFixtures.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/testserver/TestServerConnection.h"
#include "tmo/core/DeviceEnabledValueAtom.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/core/Vst2PluginDevice.h"
#include "tmo/device/Device.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/NestedDeviceChain.h"
#include "tmo/device/NestedDeviceChainSlot.h"
#include "tmo/plugin/PluginDeviceContents.h"
#include "tmo/plugin/Vst2PluginDeviceContents.h"
#include "tmo/plugin/Vst2PluginDeviceParameterAtom.h"
#include "tmo/plugin/PluginRootGenericModule.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/master/Metronome.h"
#include "tmo/track/Track.h"
#include "support/TempDir.h"
#include "RenderQueueSession.h"
#include "RenderSession.h"
#include <unistd.h>
#include <map>

namespace tmo::test {

using base::core::SmartPtr;
using modrix::core::ModelObject;
using core::PluginDeviceContents;
using core::DeviceChain;
using core::Device;
using core::TamsoCoreModule;

namespace {

// Numbers the requests below carry: two operations (LOAD, INVOKE_DEBUG_ACTION), one relationship
// (PARAMETERS) and two values of the parameter atom. The requests hold no names, so a changed
// number here would address something else.
constexpr int32_t LOAD = 3138;
constexpr int32_t PARAMETERS = 2950;
constexpr int32_t PLUGIN_PARAM_INDEX = 10483;
constexpr int32_t GUI_VALUE = 2952;
constexpr int32_t INVOKE_DEBUG_ACTION = 10410;

// Appends at the current end of the list, so the order of the calls is the order of the arguments.
void addArgument(modrix::protocol::InvokeOperationRequest& call, base::core::Object* boxed)
{
    // Holds the raw pointer while the protocol value is made from it, so callers can pass a
    // freshly allocated object without keeping a reference.
    SmartPtr<base::core::Object> held(boxed);
    call.insertIntoArguments(modrix::protocol::ProtocolValue::createFromObject(held.get(), nullptr).get(),
                             call.getArgumentsCount());
}

// Answers a new object that nobody holds yet; it is meant to go straight into addArgument.
base::core::Object* text(const std::string& value)
{
    return new base::core::Value<base::core::String>(base::core::String(value.c_str()));
}

} // namespace

namespace {

// A VST 2 device (or a VST 3 one of class `vst3Class`) on `chain` as the
// user interface makes it: its output FX chain a slot holding an empty chain.
PluginDeviceContents* addPluginDevice(DeviceChain* chain, uint32_t& nextId, std::vector<SmartPtr<ModelObject>>& held,
                                      const ShapeContents& shape, const std::string& vst3Class = "")
{
    // The object made last is reached through held.back(), so the order of the push_backs matters.
    // Raw pointers taken from it stay good when the vector grows, since only the smart pointers
    // move. `held` has to outlive the use of the contents answered here.
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    const bool vst3 = !vst3Class.empty();
    held.push_back(makeWithRequiredTargets(vst3 ? static_cast<modrix::core::ClassDefinition*>(m.vst3PluginDeviceClass.get())
                                      : m.vst2PluginDeviceClass.get(), nextId));
    ModelObject* device = held.back().get();
    held.push_back(makeWithRequiredTargets(
        vst3 ? static_cast<modrix::core::ClassDefinition*>(m.vst3PluginDeviceContentsClass.get())
             : m.vst2PluginDeviceContentsClass.get(), nextId));
    // Only a VST 3 device gets a class id; an empty `vst3Class` is what selects the VST 2 classes
    // above.
    if (vst3) {
        member<modrix::core::StringAttributeDefinition>(held.back().get(), "vst_device_id")
            ->storeValue(held.back().get(), base::core::String(vst3Class.c_str()));
    }
    auto* contents = static_cast<PluginDeviceContents*>(held.back().get());
    held.push_back(makeWithRequiredTargets(m.nestedDeviceChainClass.get(), nextId));
    storeRelationship(contents->getOutputFxChain(), "nested_device_chain", held.back().get());
    // Runs while the contents are not yet attached to the device, and after the output FX chain
    // has its nested chain, so a shape can build on that chain. It takes its ids from the same
    // counter.
    if (shape) {
        shape(*contents, nextId);
    }
    storeRelationship(device, "device_contents", contents);
    makePluginDeviceReady(device);
    // The chain refers to the device twice, once in the list of its devices and once among those
    // it plays. By now the device has its contents and flags.
    storeRelationship(chain, "devices", device);
    storeRelationship(chain, "playback_devices", device);
    return contents;
}

} // namespace

void makePluginDeviceReady(ModelObject* device)
{
    // These three flags are attributes of the device itself.
    for (const char* flag : {"has_audio_input", "has_audio_output", "is_engine_ready"}) {
        member<modrix::core::BoolAttributeDefinition>(device, flag)->storeValue(device, true);
    }
    // The enabled state is an object of its own, so the flag goes to that object's "value" and not
    // to the device.
    ModelObject* enabled = static_cast<core::Device*>(device)->getEnabled();
    member<modrix::core::BoolAttributeDefinition>(enabled, "value")->storeValue(enabled, true);
}

SmartPtr<modrix::protocol::InvokeOperationRequest> loadRequest(int32_t contents, const std::string& library,
                                                               bool inEngine, const std::string& group)
{
    // The arguments are positional: request number, library, two flags, a text, group, and last
    // whether the engine itself loads the plug-in. Each request carries the same LOAD_REQUEST
    // number, so that number cannot tell a reload from the first load.
    SmartPtr<modrix::protocol::InvokeOperationRequest> request(new modrix::protocol::InvokeOperationRequest());
    request->initRelationships();
    request->setTargetObjectId(contents);
    request->setOperationId(LOAD);
    addArgument(*request, new base::core::Int32(LOAD_REQUEST));
    addArgument(*request, text(library));
    addArgument(*request, base::core::BoolObject::valueOf(true));
    addArgument(*request, base::core::BoolObject::valueOf(false));
    addArgument(*request, text(""));
    addArgument(*request, text(group));
    addArgument(*request, base::core::BoolObject::valueOf(inEngine));
    return request;
}


// The small project with a VST 2 device on the master chain whose plug-in is
// `library`, loaded before the render, in the engine or in a host.
PluginBounce bounceThrough(const std::string& program, const std::string& pluginHost, const std::string& library,
                           bool inEngine, const ShapeContents& shape, AfterLoad after)
{
    // Stays 0 until addDevice below has made the device. `before.first` captures it by reference
    // and reads it later, once the session runs.
    int32_t contentsId = 0;
    std::vector<SmartPtr<ModelObject>> held;
    CallsBeforeRender before;
    before.pluginHost = pluginHost;
    before.until = "C " + std::to_string(LOADED);
    // The process id keeps the group names of test programs running side by side apart, for
    // example "render-4321" for process 4321.
    const std::string group = "render-" + std::to_string(::getpid());
    before.first = [&](modrix::testserver::TestServerConnection& connection) {
        connection.send(loadRequest(contentsId, library, inEngine, group).get());
        // With nothing more to do, the wait for the load is left to `bounce`, which reads lines
        // until one begins with `before.until`.
        if (after == AfterLoad::nothing) {
            return;
        }
        // Until a line from `from` on starts with `prefix`; false after 30 s of quiet.
        auto receiveUntil = [&](const std::string& prefix, std::size_t from = 0) {
            // Lines already kept are searched before anything is received, so an event that came
            // in along with an earlier message is not missed. The 30 s apply to each receive, so a
            // steady flow of messages can make the whole wait longer.
            for (;;) {
                for (std::size_t i = from; i < before.lines.size(); ++i) {
                    if (before.lines[i].rfind(prefix, 0) == 0) {
                        return true;
                    }
                }
                SmartPtr<ModelObject> received = connection.receive(30000);
                if (!received) {
                    return false;
                }
                // One message may add no line or several, hence the new scan on the next round.
                appendReportLines(received.get(), before.names, before.lines);
            }
        };
        // The crash is asked for once the plug-in is loaded. If that line does not come, no crash
        // request is sent.
        if (!receiveUntil("C " + std::to_string(LOADED))) {
            return;
        }
        SmartPtr<modrix::protocol::InvokeOperationRequest> crash(new modrix::protocol::InvokeOperationRequest());
        crash->initRelationships();
        crash->setTargetObjectId(contentsId);
        crash->setOperationId(INVOKE_DEBUG_ACTION);
        addArgument(*crash, text("simulate-crash"));
        connection.send(crash.get());
        // Both crash modes wait for the crash line; plain `crash` ends here.
        if (!receiveUntil("C " + std::to_string(HOST_CRASHED)) || after != AfterLoad::crashAndReload) {
            return;
        }
        before.lines.push_back("reloading");
        // The search for the second load starts behind the marker, because the first load's line
        // is still in the list. With a load line, a crash line and "reloading" kept, reloadAt is 3
        // and the old line at index 0 cannot match.
        const std::size_t reloadAt = before.lines.size();
        connection.send(loadRequest(contentsId, library, inEngine, group).get());
        if (receiveUntil("C " + std::to_string(LOADED), reloadAt)) {
            before.lines.push_back("reloaded");
        }
    };
    // `until` has to name the last event of the chosen course. After a reload "C 6947" would not
    // do, since the first load already left such a line, so the marker "reloaded" stands for the
    // second one.
    if (after == AfterLoad::crash) {
        before.until = "C " + std::to_string(HOST_CRASHED);
    } else if (after == AfterLoad::crashAndReload) {
        before.until = "reloaded";
    }
    auto addDevice = [&](DeviceChain* chain, uint32_t& nextId) {
        // Runs before login, so both the id and the name "C" are known when the first message is
        // turned into lines.
        contentsId = static_cast<int32_t>(addPluginDevice(chain, nextId, held, shape)->getObjectId());
        before.names[contentsId] = "C";
    };
    PluginBounce out;
    out.bounce = bounce(program, addDevice, &before);
    out.lines = before.lines;
    return out;
}

namespace {

// The plug-in index and value of the parameter `name` in the contents'
// "define_parameter" lines ("<contents> 2974 <id> <index> "<name>" <value> ..."); index -1 for none.
std::pair<int32_t, double> parameterOf(const std::vector<std::string>& lines, const std::string& contents,
                                       const std::string& name)
{
    // The trailing spaces make the match exact: "C1 2974 " does not match a line of "C10".
    const std::string prefix = contents + " 2974 ";
    for (const std::string& line : lines) {
        // The quotes and spaces around the name keep "Gain" from matching "Gain 2". The first line
        // that fits both tests wins.
        const std::size_t named = line.find(" \"" + name + "\" ");
        if (line.rfind(prefix, 0) != 0 || named == std::string::npos) {
            continue;
        }
        // For the line C1 2974 7 3 "Cutoff" 0.5 the prefix is 8 long, the space after the id 7 is
        // at 9, and the index 3 is read from 10. The name was found at 11, and adding its 6
        // letters plus 4 for two quotes and two spaces gives 21, where 0.5 starts.
        const std::size_t id = line.find(' ', prefix.size());
        const int32_t index = id == std::string::npos ? -1 : std::atoi(line.c_str() + id + 1);
        return {index, std::atof(line.c_str() + named + name.size() + 4)};
    }
    return {-1, 0.0};
}

} // namespace

PluginBounce renderInstrument(const std::string& program, const std::vector<InstrumentDevice>& devices,
                              const InstrumentParameterLane& automated, const ChangeProject& change)
{
    // Has to stay in scope until readBounce has read the file at `path`.
    base::core::test::TempDir directory;
    const std::string path = directory.file("master.wav");
    MilestoneProject project;
    std::vector<SmartPtr<ModelObject>> held;
    std::map<int32_t, std::string> names;
    std::vector<int32_t> contentsIds;
    // 0 means that no parameter is automated; script.run tests this before it sends the parameter
    // requests.
    int32_t atomId = 0;
    std::vector<std::string> lines;
    std::vector<std::string> reports;
    RenderSessionScript script;
    script.prepare = [&](ModelObject& document, uint8_t* chunk) {
        project = prepareMilestoneProject(document, chunk, path);
        core::Metronome* metronome = static_cast<core::TamsoDocument&>(document).getMetronome();
        member<modrix::core::BoolAttributeDefinition>(metronome, "metronome_enabled")->storeValue(metronome, false);
        project.instrument->setActive(true);
        setUnityInTheCentre(project.instrument);
        setContentStop(project.noteContent, 4.0);
        // A copy that gains the contents' names below. The render reports are read with
        // project.names, which lacks them, so the two sets of lines stay separate.
        names = project.names;
        uint32_t nextId = 90000;
        std::vector<PluginDeviceContents*> made;
        for (const InstrumentDevice& device : devices) {
            made.push_back(
                addPluginDevice(project.instrument->getDeviceChain(), nextId, held, nullptr, device.vst3Class));
            contentsIds.push_back(int32_t(made.back()->getObjectId()));
            // Names count from 1 while devices count from 0: device 0 is "C1".
            names[contentsIds.back()] = "C" + std::to_string(contentsIds.size());
        }
        // An empty name or a device number past the end leaves out the atom and its lane, and the
        // render runs without automation.
        if (!automated.parameterName.empty() && automated.device < made.size()) {
            TamsoCoreModule& m = *TamsoCoreModule::instance;
            const bool vst3 = !devices[automated.device].vst3Class.empty();
            // The atom's class has to follow the kind of its device, as the classes of the device
            // and its contents do.
            held.push_back(makeWithRequiredTargets(
                vst3 ? static_cast<modrix::core::ClassDefinition*>(m.vst3PluginDeviceParameterAtomClass.get())
                 : m.vst2PluginDeviceParameterAtomClass.get(), nextId));
            ModelObject* atom = held.back().get();
            atomId = int32_t(atom->getObjectId());
            member<modrix::core::BoolAttributeDefinition>(atom, "allow_automation")->storeValue(atom, true);
            // For now the atom hangs only under the root module. It joins the contents'
            // "parameters" during the session, because its index is not known until the plug-in
            // has defined its parameters.
            storeRelationship(made[automated.device]->getPluginRootGenericModule(), "child_components", atom);
            std::vector<SmartPtr<ModelObject>> points;
            for (const auto& [beat, value] : automated.lane) {
                SmartPtr<ModelObject> point = makeObject(schemaClass("decimal_value_event"), nextId);
                member<modrix::core::DoubleAttributeDefinition>(point.get(), "time")->storeValue(point.get(), beat);
                member<modrix::core::DoubleAttributeDefinition>(point.get(), "value")->storeValue(point.get(), value);
                points.push_back(point);
            }
            SmartPtr<ModelObject> lane = makeWithRequiredTargets(schemaClass("permanent_automation_lane"), nextId);
            // The lane ties the two ends together: the atom it drives and the timeline that holds
            // the points.
            attachTarget(lane.get(), "value_atom", atom);
            attachTarget(lane.get(), "arrangement_track_automation_timeline",
                         makeLane(schemaClass("arrangement_automation_timeline"),
                                  schemaClass("float_automation_event_timeline"), nextId, points)
                             .get());
            storeRelationship(project.instrument, "automation_lanes", lane.get());
            held.push_back(lane);
        }
        // Comes last, so it sees the devices and the lane and can override any setting made above.
        if (change) {
            change(document, project);
        }
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t*) {
        const std::string group = "render-" + std::to_string(::getpid());
        // All loads are sent before any answer is awaited, so the answers may arrive in any order.
        for (std::size_t d = 0; d < devices.size(); ++d) {
            connection.send(loadRequest(contentsIds[d], devices[d].library, true, group).get());
        }
        // Every device answered its load (loaded or failed).
        auto answered = [&] {
            // A failed load counts as an answer too, otherwise one missing library would hold up
            // the wait until it times out. With no devices this is true at once and nothing is
            // received.
            for (std::size_t d = 0; d < devices.size(); ++d) {
                const std::string name = "C" + std::to_string(d + 1);
                const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                    return line.rfind(name + " " + std::to_string(LOADED), 0) == 0 ||
                           line.rfind(name + " " + std::to_string(FAILED_TO_LOAD), 0) == 0;
                });
                if (!found) {
                    return false;
                }
            }
            return true;
        };
        while (!answered()) {
            SmartPtr<ModelObject> received = connection.receive(30000);
            if (!received) {
                // The marker tells the caller why there is no render: returning here skips the
                // render request, and `reports` stays empty.
                lines.push_back("timed out");
                return;
            }
            appendReportLines(received.get(), names, lines);
        }
        if (atomId != 0) {
            // Read after all loads are answered, since the lines that define the parameters come
            // from the plug-ins. An index of -1 in the line noted below means that no parameter of
            // that name was defined.
            const auto [index, value] =
                parameterOf(lines, "C" + std::to_string(automated.device + 1), automated.parameterName);
            lines.push_back("parameter " + automated.parameterName + " " + std::to_string(index));
            // Index and value come before the insertion, so the atom is already complete when it
            // joins the contents' "parameters".
            SmartPtr<modrix::protocol::CompositeRequest> batch = modrix::protocol::CompositeRequest::create();
            batch->append(modrix::protocol::Int32ValueChangeRequest::create(atomId, PLUGIN_PARAM_INDEX, index).get());
            batch->append(modrix::protocol::DoubleValueChangeRequest::create(atomId, GUI_VALUE, value).get());
            SmartPtr<modrix::protocol::InsertItemWithIdChangeRequest> insert(
                new modrix::protocol::InsertItemWithIdChangeRequest());
            insert->initRelationships();
            insert->setTargetObjectId(contentsIds[automated.device]);
            insert->setRelationshipId(PARAMETERS);
            insert->setInsertIndex(0);
            insert->setObjectIdToInsert(atomId);
            batch->append(insert.get());
            connection.send(batch.get());
        }
        // Sent on the same connection after the loads and the parameter batch, so the render
        // request follows them in order.
        connection.send(renderQueueRequest(project.documentId).get());
        reports = receiveRenderReports(connection, project.names);
    };
    auto [result, log] = runLoggedRenderSession(program, script);
    PluginBounce out;
    out.lines = lines;
    // The session has ended here, and the file is read into memory before the temporary directory
    // goes out of scope.
    out.bounce = readBounce(path, result, log, reports);
    return out;
}

// The operation ids of the lines, in order, each repeated run of one id as one entry.
std::vector<std::string> steps(const std::vector<std::string>& lines, int32_t* parameters)
{
    std::vector<std::string> out;
    *parameters = 0;
    for (const std::string& line : lines) {
        // Skips the markers "reloading" and "reloaded", and also the lines of renderInstrument,
        // whose contents are named "C1", "C2" and so on.
        if (line.rfind("C ", 0) != 0) {
            continue;
        }
        // Takes the text between the first and second space. Without a second space the length is
        // larger than the rest of the line, and substr then takes all that is left.
        const std::string id = line.substr(2, line.find(' ', 2) - 2);
        // Counted before runs are merged: two 2974 lines followed by a 6947 line give the steps
        // "2974", "6947" and a count of 2.
        if (id == "2974") {
            ++*parameters;
        }
        if (out.empty() || out.back() != id) {
            out.push_back(id);
        }
    }
    return out;
}

// The peak of |x| over both channels of frames [from, to).
float peak(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    float p = 0.0f;
    // Frame n holds samples 2n and 2n + 1, so frames [1, 3) cover samples 2 to 5. A range past the
    // end is cut off, and an empty one gives 0, the same as silence.
    for (std::size_t i = 2 * from; i < 2 * to && i < samples.size(); ++i) {
        p = std::max(p, std::fabs(samples[i]));
    }
    return p;
}

} // namespace tmo::test
