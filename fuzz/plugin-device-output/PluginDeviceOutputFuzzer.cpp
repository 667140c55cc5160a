// What a plug-in host hands a plug-in device, under outside bytes. The first
// byte picks the reader:
//   even: the output-event area after a process call (a count, then the
//         records), read by the contents node; with bit 1 the plug-in has
//         note output. The notes it emits must name real channels and keys.
//   odd:  a notification batch as the engine reads it from the pipe, applied
//         to a VST 2 contents with three parameter atoms.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorInputStream.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "modrix/core/ModelObject.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHostNotifications.h"
#include "plugin/PluginIOState.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/plugin/PluginDeviceContentsNode.h"
#include "tmo/plugin/PluginDeviceParameterAtom.h"
#include "tmo/plugin/Vst2PluginDeviceParameterAtom.h"
#include "tmo/plugin/Vst2PluginDeviceContents.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"

namespace {

using base::core::SmartPtr;
using Bytes = std::vector<std::uint8_t>;

plugin::PluginAudioBusList stereo()
{
    plugin::PluginAudioBusList list;
    list.push_back(new plugin::PluginAudioBus(base::core::String("main"), 0, 2, true));
    return list;
}

// The plug-in: its process leaves the bytes in the output-event area.
class HostWrittenContext : public plugin::PluginAudioContext {
public:
    explicit HostWrittenContext(const plugin::PluginIOState& io) : PluginAudioContext(true, false, 1024, io) {}
    void startProcessing() override {}
    void stopProcessing() override {}
    std::int32_t process(std::int32_t, bool, bool) override
    {
        std::int32_t count = 0;
        // An empty area has no data pointer, and memcpy takes none even for no bytes.
        if (!bytes.empty()) {
            std::memcpy(&count, bytes.data(), std::min<std::size_t>(4, bytes.size()));
        }
        *getOutputEventCountPointer() = count;
        const std::size_t area = std::size_t(EVENT_CAPACITY) * sizeof(plugin::PluginEventRecord);
        auto* events = reinterpret_cast<std::uint8_t*>(getOutputEvents());
        std::memset(events, 0, area);
        if (bytes.size() > 4) {
            std::memcpy(events, bytes.data() + 4, std::min(area, bytes.size() - 4));
        }
        return 0;
    }
    Bytes bytes;
};

class QuietNode : public tmo::core::PluginDeviceContentsNode {
public:
    QuietNode() : PluginDeviceContentsNode(nullptr) {}

protected:
    void report(std::uint32_t, engine::ArgumentsToObject* arguments) override { delete arguments; }
};

void readOutputEvents(const std::uint8_t* data, std::size_t size, bool noteOutput)
{
    static plugin::PluginIOState io(stereo(), stereo(), true, true, 0);
    static QuietNode* node = [] {
        auto* made = new QuietNode();
        made->build();
        return made;
    }();
    SmartPtr<HostWrittenContext> context(new HostWrittenContext(io));
    context->bytes.assign(data, data + size);
    engine::Arguments link;
    link.addObject(nullptr);
    link.addObject(context.get());
    link.addBool(noteOutput);
    node->processMessage(tmo::core::PluginDeviceContentsNode::LINK_MESSAGE, &link);
    engine::Context block;
    block.sampleRate = 48000;
    block.chunkLength = 64;
    node->processf(&block);
    const engine::EventBufferBase* notes = node->getPluginNoteOutport().getBuffer();
    for (std::uint32_t i = 0; i < notes->count; ++i) {
        const auto& note = notes->event<engine::NoteEvent>(i);
        if (note.type != engine::NoteEvent::midiMessage &&
            (note.channel < 0 || note.channel > 15 || note.key < 0 || note.key > 127)) {
            std::abort();
        }
        if ((note.time >> 8) > 63) {
            std::abort();
        }
    }
    engine::Arguments unload;
    unload.addInt(1);
    node->processMessage(tmo::core::PluginDeviceContentsNode::UNLOAD_MESSAGE, &unload);
}

void applyBatch(const std::uint8_t* data, std::size_t size)
{
    tmo::test::engineModel();
    tmo::core::TamsoCoreModule& m = *tmo::core::TamsoCoreModule::instance;
    std::uint32_t nextId = 1;
    SmartPtr<modrix::core::ModelObject> made =
        tmo::test::makeWithRequiredTargets(m.vst2PluginDeviceContentsClass.get(), nextId);
    auto* contents = static_cast<tmo::core::Vst2PluginDeviceContents*>(made.get());
    std::vector<SmartPtr<modrix::core::ModelObject>> atoms;
    for (int i = 0; i < 3; ++i) {
        atoms.push_back(tmo::test::makeWithRequiredTargets(m.vst2PluginDeviceParameterAtomClass.get(), nextId));
        contents->insertIntoParameters(static_cast<tmo::core::PluginDeviceParameterAtom*>(atoms.back().get()),
                                       std::uint64_t(i));
    }
    const Bytes bytes(data, data + size);
    SmartPtr<base::core::VectorInputStream> in(
        new base::core::VectorInputStream(&bytes, nullptr, base::core::LittleEndian));
    try {
        SmartPtr<plugin::PluginNotifications> batch = plugin::PluginNotifications::read(*in);
        for (const auto& notification : batch->getNotifications()) {
            notification->applyTo(*contents);
        }
        contents->sendNotAutomatableValues();
    } catch (const base::core::IOException&) {
        // A batch the reader refuses is dropped whole.
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    plugin::PluginAudioThreadContextManager::initServer(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 1) == 0) {
        readOutputEvents(data + 1, size - 1, (data[0] & 2) != 0);
    } else {
        applyBatch(data + 1, size - 1);
    }
    return 0;
}
