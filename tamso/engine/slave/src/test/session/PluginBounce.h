#pragma once

// Test support: a VST 2 device on the master chain of the render queue's
// small project (RenderQueueSession.h), its plug-in loaded through the
// device's own request ("ask_engine_to_load_plugin", in the engine or in a
// plug-in host process) before the project is bounced in real time by the
// real engine program against the stand-in session. The calls the contents
// make meanwhile are kept as lines "C <operation id> <arguments>".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBounce.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/ModelObject.h"
#include "modrix/protocol/InvokeOperationRequest.h"

namespace tmo::core {
class PluginDeviceContents;
}

namespace tmo::test {

inline constexpr int32_t LOADED = 6947;
inline constexpr int32_t FAILED_TO_LOAD = 6948;
inline constexpr int32_t HOST_CRASHED = 6949;
inline constexpr int32_t LOAD_REQUEST = 42;
inline constexpr const char* FREEVERB = "/usr/lib/vst/MaFreeverb-vst.so";
inline constexpr const char* SPLITTER = "/usr/lib/vst/3BandSplitter-vst.so";

// A plug-in device as the user interface keeps it once its plug-in can be
// loaded: audio in and out, ready for the engine, enabled.
void makePluginDeviceReady(modrix::core::ModelObject* device);

// "ask_engine_to_load_plugin" (request LOAD_REQUEST) as the user interface sends it.
base::core::SmartPtr<modrix::protocol::InvokeOperationRequest> loadRequest(int32_t contents,
                                                                           const std::string& library, bool inEngine,
                                                                           const std::string& group);

// The user interface's steps after the first load of a session.
enum class AfterLoad { nothing, crash, crashAndReload };

struct PluginBounce {
    Bounce bounce;
    std::vector<std::string> lines; // the contents' calls before the render
};

// Shapes the contents before the session (output chains, say).
using ShapeContents = std::function<void(core::PluginDeviceContents&, uint32_t& nextId)>;

// The small project bounced by the engine `program` with a VST 2 device on
// the master chain whose plug-in is `library`, loaded before the render in
// the engine or in a host (`pluginHost`, the program the engine starts);
// `after` says what the user interface does once it has loaded.
PluginBounce bounceThrough(const std::string& program, const std::string& pluginHost, const std::string& library,
                           bool inEngine, const ShapeContents& shape = nullptr, AfterLoad after = AfterLoad::nothing);

// The small project rendered offline by the engine `program` with plug-in
// devices as the instrument track's chain (the track at unity in the
// centre, the metronome off), each loaded in the engine before the render;
// their contents are named "C1", "C2", ... in chain order.
//
// With `parameterName`, the root module of device `device` holds a parameter
// atom under a permanent lane of the instrument track whose timeline holds
// `lane` (beat, value); once the plug-in has defined its parameters, the atom
// takes the index and value of the parameter of that name and joins the
// contents' "parameters", as the user interface does (a line "parameter
// <name> <index>" notes it). `change` varies the prepared project last.
inline constexpr const char* KARS = "/usr/lib/vst/Kars-vst.so";
struct InstrumentDevice {
    std::string library;
    // Empty for a VST 2 library; else the VST 3 class id text.
    std::string vst3Class;
};
struct InstrumentParameterLane {
    std::string parameterName;
    std::size_t device = 0;
    std::vector<std::pair<double, double>> lane;
};
PluginBounce renderInstrument(const std::string& program, const std::vector<InstrumentDevice>& devices,
                              const InstrumentParameterLane& automated = {}, const ChangeProject& change = nullptr);

// The operation ids of the lines, in order, each repeated run of one id as
// one entry; `parameters` counts the "define_parameter" calls.
std::vector<std::string> steps(const std::vector<std::string>& lines, int32_t* parameters);

// The peak of |x| over both channels of interleaved stereo frames [from, to).
float peak(const std::vector<float>& samples, std::size_t from, std::size_t to);

} // namespace tmo::test
