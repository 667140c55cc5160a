/*
 * Opens a shared library as a plug-in, reads one gain value from it and runs instances that
 * multiply their input by that gain. The registered format object opens the library and hands the
 * handle to a plug-in object, which creates the instances and closes the handle. An instance keeps
 * parameter values in a map, and several of its methods compare the plug-in id to pick a scripted
 * reaction, such as throwing or reporting a latency. Two process-wide counters record loads and
 * frees, so a test can check that they balance.
 */
#include "plugin/FakePluginApi.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/FileOutputStream.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginText.h"
#include "plugin/window/X11PluginWindow.h"

using namespace base::core;

namespace plugin::fake {

namespace {

std::atomic<std::int32_t> loads{0};
std::atomic<std::int32_t> frees{0};

class FakePlugin : public Plugin {
public:
    FakePlugin(PluginApi& api, const String& path, void* library, float gain)
        : Plugin(api, path), library(library), gain(gain)
    {
    }
    ~FakePlugin() override { freeLibrary(); }

    SmartPtr<PluginInstance> createInstance(PluginHost& host, std::int32_t instanceId, const String& pluginId) override
    {
        if (pluginId.compareTo("throw-on-create") == 0) {
            throw PluginException(String("Test plug-in refused to be created"));
        }
        SmartPtr<PluginInstance> instance(new FakePluginInstance(host, instanceId, this, pluginId, gain));
        // Runs after the constructor has finished, so virtual calls made from it reach the
        // overrides in FakePluginInstance.
        instance->completeCreation();
        return instance;
    }

    void* getLibraryHandle() const override { return library; }
    void freeLibrary() override
    {
        if (library != nullptr) {
            ::dlclose(library);
            // Cleared so that an explicit free followed by the destructor closes the handle, and
            // counts the free, only once.
            library = nullptr;
            ++frees;
        }
    }

private:
    void* library;
    float gain;
};

class FakeApi : public PluginApi {
public:
    std::int32_t getType() const override { return FAKE_API_TYPE; }
    String getName() const override { return String("Fake"); }

    SmartPtr<Plugin> loadPlugin(PluginHost&, const String& path) override
    {
        // RTLD_NOW makes unresolved function symbols fail here instead of at their first call.
        void* library = ::dlopen(path.toStdString().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            throw PluginException(joinText("Could not load plugin library ", path));
        }
        using GainFunction = float (*)();
        auto gainOf = reinterpret_cast<GainFunction>(::dlsym(library, "quontaTestPluginGain"));
        // A library that opens but lacks the symbol gets its own exception type. Its handle is
        // closed here because no plug-in object will own it.
        if (gainOf == nullptr) {
            ::dlclose(library);
            throw NotAPluginException(joinText("Not a test plug-in: ", path));
        }
        // Counted only after the symbol check, so a rejected library touches neither counter and
        // the two can still balance.
        ++loads;
        return SmartPtr<Plugin>(new FakePlugin(*this, path, library, gainOf()));
    }
};

} // namespace

void registerFakePluginApi()
{
    // The registry receives a bare pointer, so the object must outlive this function; being
    // static, it also has the same address on every call.
    static FakeApi api;
    registerPluginApi(&api);
}

std::int32_t getLoadCount()
{
    return loads.load();
}

std::int32_t getFreeCount()
{
    return frees.load();
}

FakePluginInstance::FakePluginInstance(PluginHost& host, std::int32_t instanceId, Plugin* module,
                                       const String& pluginId, float gain)
    : PluginInstance(host, instanceId, module), pluginId(pluginId), gain(gain),
      editor(pluginId.compareTo("editor") == 0)
{
}

// Raises each side to at least 100 and sets no upper bound: 50 x 300 becomes 100 x 300. Without an
// editor the arguments stay as they were.
bool FakePluginInstance::checkSizeConstraint(std::int32_t& width, std::int32_t& height)
{
    if (!editor) {
        return false;
    }
    width = std::max(width, 100);
    height = std::max(height, 100);
    return true;
}

bool FakePluginInstance::getPluginSize(std::int32_t& width, std::int32_t& height)
{
    if (!editor) {
        return false;
    }
    width = editorWidth;
    height = editorHeight;
    return true;
}

bool FakePluginInstance::resizePlugin(std::int32_t width, std::int32_t height)
{
    if (!editor) {
        return false;
    }
    editorWidth = width;
    editorHeight = height;
    return true;
}

bool FakePluginInstance::attachEditor()
{
    if (!editor) {
        return false;
    }
    auto* window = dynamic_cast<window::X11PluginWindow*>(getEditorWindow());
    // Another kind of window, or no reachable X display further down, still counts as attached;
    // there is just nothing drawn.
    if (window == nullptr) {
        return true;
    }
    // The plug-in's own connection, as a real editor has.
    Display* display = ::XOpenDisplay(nullptr);
    if (display == nullptr) {
        return true;
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixel = EDITOR_COLOUR;
    const Window child = ::XCreateWindow(display, static_cast<Window>(window->getNativeHandle()), 0, 0,
                                         static_cast<unsigned>(editorWidth), static_cast<unsigned>(editorHeight), 0,
                                         CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
    ::XMapWindow(display, child);
    ::XFlush(display);
    editorDisplay = display;
    return true;
}

// Under Xlib's default close-down mode, closing the connection also destroys the child window made
// through it, so no separate destroy call is needed.
void FakePluginInstance::closeGUI()
{
    if (editorDisplay != nullptr) {
        ::XCloseDisplay(static_cast<Display*>(editorDisplay));
        editorDisplay = nullptr;
    }
}

void FakePluginInstance::onCreated()
{
    if (pluginId.compareTo("early") == 0) {
        // Index 0 and id 100 are the pair scanParameters gives the first parameter. The 0.9 is
        // only announced here, not stored in values.
        pluginChangedNormalizedValue(0, 100, 0.9);
        reportMisbehaviour(nestedBeginMark, String("early"));
    }
    if (pluginId.compareTo("early-elsewhere") == 0) {
        // Joined at once, so the report is made while onCreated is still running.
        std::thread([this] { reportMisbehaviour(endWithoutBeginMark, String("early elsewhere")); }).join();
    }
}

void FakePluginInstance::activate()
{
    // Counted before the check, so an activation that throws is counted too, though it does not
    // reach ACTIVE.
    ++activations;
    if (!isRealtime() && pluginId.compareTo("throw-on-offline") == 0) {
        throw IOException(String("Test plug-in cannot render offline"));
    }
    setProcessingState(ACTIVE);
}

void FakePluginInstance::stopProcessing()
{
    if (pluginId.compareTo("slow-stop") == 0 && !getHost().isMainThread()) {
        std::this_thread::sleep_for(SLOW_STOP);
    }
}

std::int32_t FakePluginInstance::process(std::int32_t frameCount, bool)
{
    if (pluginId.compareTo("throw-on-process") == 0) {
        throw PluginException(String("Test plug-in failed to process"));
    }
    PluginAudioContext* context = getAudioContext();
    if (context == nullptr) {
        return 0;
    }
    // Channels beyond the smaller count are skipped, so surplus output channels keep what they
    // held.
    const std::int32_t channels = std::min(context->getInputChannelCount(), context->getOutputChannelCount());
    for (std::int32_t c = 0; c < channels; ++c) {
        const float* in = context->getInputChannels()[c];
        float* out = context->getOutputChannels()[c];
        for (std::int32_t i = 0; i < frameCount; ++i) {
            out[i] = in[i] * gain;
        }
    }
    if (!latencyReported && pluginId.compareTo("latency") == 0) {
        latencyReported = true;
        // Stored before the report, so a listener that calls getLatency in response reads 64.
        latency.store(64);
        reportLatencyChanged();
    }
    return 0;
}

void FakePluginInstance::getProgramName(String& out, std::int32_t index)
{
    out = index == 0 ? String("Init") : String("Loud");
}

void FakePluginInstance::getParameterText(String& out, PluginParameterInfo& info)
{
    computeParameterTextFromNormalizedValue(out, info, getParameterNormalizedValue(info.getIndex(), info.getId()));
}

void FakePluginInstance::computeParameterTextFromNormalizedValue(String& out, PluginParameterInfo&, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    out = String(text);
}

// A parameter that was never set reads as 0.5, the same default updateParameterInfo declares.
double FakePluginInstance::getParameterNormalizedValue(std::int32_t index, std::uint32_t)
{
    auto found = values.find(index);
    return found == values.end() ? 0.5 : found->second;
}

double FakePluginInstance::computeParameterNormalizedValueFromText(PluginParameterInfo&, const String& text)
{
    const std::string utf8 = text.toStdString();
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    // The empty test is needed because strtod stops at the terminator of an empty string, which
    // looks like a full parse. "0.75" passes, while "0.75 dB" throws because parsing stops at the
    // space. No range is enforced, so "2" gives 2.
    if (utf8.empty() || end == nullptr || *end != 0) {
        throw IOException(joinText("Not a number: ", text));
    }
    return value;
}

void FakePluginInstance::getNoteName(String& out, std::int32_t channel, std::int32_t key)
{
    if (channel == 9 && key == 36 && pluginId.compareTo("keys") == 0) {
        out = String("Kick");
    }
}

// The file holds bare doubles in index order without a count, so it must be read with the
// parameter count it was saved with.
void FakePluginInstance::loadPreset(const String& path)
{
    SmartPtr<FileInputStream> in(new FileInputStream(path));
    in->open();
    for (std::int32_t i = 0; i < parameterCount; ++i) {
        values[i] = in->readDouble();
    }
}

void FakePluginInstance::savePreset(const String& path)
{
    SmartPtr<FileOutputStream> out(new FileOutputStream(path));
    out->open();
    for (std::int32_t i = 0; i < parameterCount; ++i) {
        // Goes through the getter so that parameters never set are written as 0.5 and each index
        // has its double in the file.
        out->writeDouble(getParameterNormalizedValue(i, 0));
    }
    out->close();
}

void FakePluginInstance::getInputBuses(PluginAudioBusList& out)
{
    out.push_back(SmartPtr<PluginAudioBus>(new PluginAudioBus(String("In"), 0, 2, true)));
}

void FakePluginInstance::getOutputBuses(PluginAudioBusList& out)
{
    out.push_back(SmartPtr<PluginAudioBus>(new PluginAudioBus(String("Out"), 0, 2, true)));
}

void FakePluginInstance::scanParameters()
{
    setReportedParameterCount(parameterCount);
    for (std::int32_t i = 0; i < parameterCount; ++i) {
        // Ids lie 100 above the index, so index 2 has id 102 and code that swaps the two does not
        // pass by chance.
        SmartPtr<PluginParameterInfo> info(new PluginParameterInfo(this, i, static_cast<std::uint32_t>(100 + i)));
        updateParameterInfo(*info);
        addParameter(info.get());
    }
}

void FakePluginInstance::updateParameterInfo(PluginParameterInfo& info)
{
    setParameterInfo(info, joinText("Param ", info.getIndex()), String("P"), String(), String("%"), false, true,
                     false, false, 0, 0, 0.5);
}

} // namespace plugin::fake
