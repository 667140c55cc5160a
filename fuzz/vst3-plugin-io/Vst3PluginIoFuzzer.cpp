// Bytes, by the first byte modulo 3: a plug-in's ".vstpreset" file, its
// parameter queues, or its output events. A preset is applied to a stub
// component and controller that read every chunk they are given whole; the
// queue bytes become addPoint and addParameterData calls whose answers must
// stay within the list's bounds; the events (48-byte records) are converted
// and every engine record must be valid and within the list's capacity.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <cmath>

#include "plugin/vst3/Vst3OutputEvents.h"
#include "plugin/vst3/Vst3ParameterChanges.h"
#include "plugin/vst3/Vst3Streams.h"

using namespace plugin::vst3;

namespace {

// Reads its stream to the end through small reads and seeks.
class StubComponent final : public IComponent, public IEditController {
public:
    tresult queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    tresult getControllerClassId(TUID) override { return kNotImplemented; }
    tresult setIoMode(IoMode) override { return kResultOk; }
    int32 getBusCount(MediaType, BusDirection) override { return 0; }
    tresult getBusInfo(MediaType, BusDirection, int32, BusInfo&) override { return kInvalidArgument; }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType, BusDirection, int32, TBool) override { return kResultOk; }
    tresult setActive(TBool) override { return kResultOk; }
    tresult setState(IBStream* state) override { return drain(state); }
    tresult getState(IBStream*) override { return kResultOk; }
    tresult setComponentState(IBStream* state) override { return drain(state); }
    int32 getParameterCount() override { return 0; }
    tresult getParameterInfo(int32, ParameterInfo&) override { return kInvalidArgument; }
    tresult getParamStringByValue(ParamID, ParamValue, String128) override { return kResultFalse; }
    tresult getParamValueByString(ParamID, TChar*, ParamValue&) override { return kResultFalse; }
    ParamValue normalizedParamToPlain(ParamID, ParamValue v) override { return v; }
    ParamValue plainParamToNormalized(ParamID, ParamValue v) override { return v; }
    ParamValue getParamNormalized(ParamID) override { return 0; }
    tresult setParamNormalized(ParamID, ParamValue) override { return kResultOk; }
    tresult setComponentHandler(IComponentHandler*) override { return kResultOk; }
    IPlugView* createView(FIDString) override { return nullptr; }

private:
    static tresult drain(IBStream* state)
    {
        std::uint8_t buffer[7];
        int64 position = 0;
        state->seek(0, kIBSeekEnd, &position);
        state->seek(0, kIBSeekSet, nullptr);
        int64 total = 0;
        for (;;) {
            int32 read = 0;
            if (state->read(buffer, sizeof buffer, &read) != kResultOk || read < 0 || read > 7) {
                std::abort();
            }
            if (read == 0) {
                break;
            }
            total += read;
        }
        if (total != position) {
            std::abort(); // a chunk reads exactly its bounded size
        }
        return total % 2 == 0 ? kResultOk : kResultFalse;
    }
};

class Faults final : public Vst3OutputFaultSink {
public:
    void reportOutputFault(Vst3OutputFault, const base::core::String& message) override
    {
        if (message.isEmpty()) {
            std::abort();
        }
    }
};

void checkRecord(const plugin::PluginEventRecord& record, int lastOffset)
{
    using plugin::PluginEventType;
    if (record.sampleOffset > lastOffset) {
        std::abort();
    }
    switch (static_cast<PluginEventType>(record.type)) {
    case PluginEventType::MidiMessage:
        if (record.midi.status < 0xB0 || record.midi.data1 > 127 || record.midi.data2 > 127) {
            std::abort();
        }
        return;
    case PluginEventType::NoteOn:
    case PluginEventType::NoteOff:
        if (!(record.note.value >= 0.0f && record.note.value <= 1.0f)) {
            std::abort();
        }
        break;
    case PluginEventType::NoteExpression:
        if (record.note.expressionKind > 4 || std::isnan(record.note.value)) {
            std::abort();
        }
        break;
    default:
        std::abort();
    }
    if (record.note.channel < 0 || record.note.channel > 15 || record.note.key < 0 || record.note.key > 127) {
        std::abort();
    }
}

int convertEvents(const std::uint8_t* data, std::size_t size)
{
    static Vst3NoteIdTable notes;
    std::vector<Event> events(size / sizeof(Event));
    if (!events.empty()) {
        std::memcpy(events.data(), data, events.size() * sizeof(Event));
    }
    constexpr int capacity = 24;
    plugin::PluginEventRecord out[capacity];
    std::memset(out, 0, sizeof out);
    const int start = size > 0 ? data[0] % 8 : 0;
    for (int i = 0; i < start; ++i) {
        out[i].type = static_cast<std::uint16_t>(plugin::PluginEventType::NoteOn);
        out[i].note.value = 0.5f;
    }
    Faults faults;
    const std::int32_t count = convertVst3OutputEvents(events.data(), static_cast<std::int32_t>(events.size()), out,
                                                       start, capacity, 63, notes, faults);
    if (count < start || count > capacity || notes.size() > Vst3NoteIdTable::CAPACITY) {
        std::abort();
    }
    for (int i = start; i < count; ++i) {
        checkRecord(out[i], 63);
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    if (data[0] % 3 == 2) {
        return convertEvents(data + 1, size - 1);
    }
    if (data[0] % 3 == 0) {
        StubComponent stub;
        TUID id;
        std::memset(id, 0x11, sizeof id);
        loadVst3Preset(data + 1, size - 1, id, &stub, &stub);
        std::vector<std::uint8_t> saved;
        saveVst3Preset(saved, id, &stub, &stub);
        if (!loadVst3Preset(saved.data(), saved.size(), id, &stub, &stub)) {
            std::abort(); // what is saved loads
        }
        return 0;
    }
    auto* list = new Vst3ParameterChanges();
    for (std::size_t i = 1; i + 4 <= size; i += 4) {
        int32 index = -1;
        const ParamID id = data[i] % 24;
        IParamValueQueue* queue = list->addParameterData(id, index);
        if (queue == nullptr || index < 0 || index >= list->getParameterCount() || queue->getParameterId() != id) {
            std::abort();
        }
        int32 point = -1;
        const tresult result = queue->addPoint(data[i + 1] | (data[i + 2] << 8), data[i + 3] / 255.0, point);
        if (queue->getPointCount() > 16 || (result == kResultOk && (point < 0 || point >= queue->getPointCount()))) {
            std::abort();
        }
        if (list->getParameterData(index) != queue) {
            std::abort();
        }
    }
    list->clear();
    list->release();
    return 0;
}
