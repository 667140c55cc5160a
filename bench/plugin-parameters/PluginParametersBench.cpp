// A loaded plug-in's parameter block on the wire.
//
// - Ours: "begin_define_parameters", 10,000 "define_parameter" (17 arguments
//   each) and "end_define_parameters" of one event, boxed and queued as the
//   contents' send stubs do in the protocol client's reduction buffer, taken
//   as one composite and encoded in compact binary.
// - msgpack-c: the same n + 2 calls, each an array of object id, operation id
//   and its arguments, packed into one buffer.
//
// Figures are the ratio of the two, run in one program; the machine's load
// goes beside them.

#include <benchmark/benchmark.h>

#include <msgpack.h>

#include <cstring>
#include <string>
#include <vector>

#include "RegisterSchemaModules.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/Model.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/gen/GeneratedMembers.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/ProtocolReductionBuffer.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/plugin/Vst2PluginDeviceContents.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using Bytes = std::vector<uint8_t>;

// Both sides send COUNT definitions between a begin and an end call, which is why COUNT + 2
// returns as the number of calls.
constexpr int COUNT = 10000;

// The model is made on the first call and kept for the life of the program, with one reference
// held on it. Registering the schema modules is what the caller is after: Ours calls this before
// it touches the core module and ignores the result.
modrix::core::Model& engineModel()
{
    static modrix::core::Model* const made = [] {
        auto* model = new modrix::core::Model();
        model->incrementRefCount();
        quonta::schema::registerSchemaModules(*model);
        modrix::protocol::ProtocolModel::getInstance();
        return model;
    }();
    return *made;
}

// The data both encoders share. It supplies 11 of the 17 arguments; the position, a lower bound of
// 0, one true and three false values are filled in by each side at the same places.
struct Parameter {
    int32_t id;
    std::string name;
    double value;
    std::string display;
    std::string unit;
    std::string category;
    std::string shortName;
    bool isBoolean;
    bool isInteger;
    int32_t intMax;
    double defaultValue;
};

// The contents follow from the index alone, so both benchmarks send the same values. Index 205
// gives id 1205, value 0.03, the text "3 %", "Group 2" and "P205"; it is not boolean, but is an
// integer with a maximum of 10.
std::vector<Parameter> parameters()
{
    std::vector<Parameter> all;
    all.reserve(COUNT);
    for (int i = 0; i < COUNT; ++i) {
        all.push_back({1000 + i, "Parameter " + std::to_string(i), (i % 101) / 100.0, std::to_string(i % 101) + " %",
                       "%", "Group " + std::to_string(i / 100), "P" + std::to_string(i), i % 7 == 0, i % 5 == 0,
                       i % 5 == 0 ? 10 : 0, 0.5});
    }
    return all;
}

// The message writes itself to the output, which passes its bytes through the stream into the
// vector. The vector is new in each call, so its growth is part of the measured cost.
Bytes encode(modrix::core::ModelObject* message)
{
    Bytes bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<modrix::core::CompactBinaryObjectOutput> output(new modrix::core::CompactBinaryObjectOutput(stream.get()));
    message->write(*output, modrix::core::WriteOptions::nonTransientProperties);
    // The output may still hold bytes back, so it is flushed before the vector is returned.
    output->flush();
    return bytes;
}

void Ours(benchmark::State& state)
{
    // Has to come first: the module instance and the operation definitions used below are reached
    // through the registered schema.
    engineModel();
    tmo::core::TamsoCoreModule& core = *tmo::core::TamsoCoreModule::instance;
    tmo::core::PluginDeviceContentsClass& contents = *core.pluginDeviceContentsClass;
    SmartPtr<tmo::core::Vst2PluginDeviceContents> device(new tmo::core::Vst2PluginDeviceContents());
    device->initRelationships();
    // MsgpackC packs the same object id, 7, so both messages address the same object.
    device->setObjectId(7);
    const std::vector<Parameter> all = parameters();
    // Texts as the engine holds them, made once like the instance state's.
    std::vector<std::vector<String>> texts;
    for (const Parameter& p : all) {
        // The order fixes the indices used in the loop: 0 name, 1 display, 2 unit, 3 category, 4
        // short name.
        texts.push_back({String(p.name.c_str()), String(p.display.c_str()), String(p.unit.c_str()),
                         String(p.category.c_str()), String(p.shortName.c_str())});
    }
    // One buffer serves the whole run. Each iteration queues its calls and takes them out as a
    // composite, so the next one starts a new block.
    SmartPtr<modrix::protocol::ProtocolReductionBuffer> buffer(new modrix::protocol::ProtocolReductionBuffer());
    std::size_t bytes = 0;
    uint64_t sent = 0;
    using modrix::gen::box;
    for (auto _ : state) {
        // The first argument, 1, returns in the end call and ties the two together; the second
        // announces how many definitions follow.
        buffer->addInvokeOperationRequest(device.get(), contents.beginDefineParametersDefinition.get(),
                                          {box(int32_t(1)), box(int32_t(COUNT))});
        for (std::size_t i = 0; i < all.size(); ++i) {
            const Parameter& p = all[i];
            const std::vector<String>& t = texts[i];
            // Boxing happens inside the timed loop, as it would for a real send: 17 values a call,
            // or 170,000 per iteration for the definitions. Their order must match the operation's
            // parameters and is the same one MsgpackC packs.
            buffer->addInvokeOperationRequest(
                device.get(), contents.defineParameterDefinition.get(),
                {box(p.id), box(int32_t(i)), box(t[0]), box(p.value), box(t[1]), box(t[2]), box(true), box(t[3]),
                 box(t[4]), box(p.isBoolean), box(p.isInteger), box(int32_t(0)), box(p.intMax), box(p.defaultValue),
                 box(false), box(false), box(false)});
        }
        buffer->addInvokeOperationRequest(device.get(), contents.endDefineParametersDefinition.get(),
                                          {box(int32_t(1)), box(true), box(false)});
        SmartPtr<modrix::protocol::Request> composite = buffer->takeCompositeRequest(nullptr);
        const Bytes encoded = encode(composite.get());
        bytes = encoded.size();
        // Counts the requests left in the composite. Compared with the 10,002 calls of MsgpackC,
        // it shows whether the reduction buffer dropped or merged any, which would make the two
        // times incomparable.
        sent = static_cast<modrix::protocol::CompositeRequest*>(composite.get())->getRequestsCount();
    }
    state.SetItemsProcessed(state.iterations() * (COUNT + 2));
    state.counters["bytes"] = double(bytes);
    state.counters["calls_sent"] = double(sent);
}

// MessagePack strings carry a byte length ahead of their body, and the two must agree: "P12" is a
// header for 3 followed by 3 bytes, with no terminator.
void packString(msgpack_packer& pk, const std::string& text)
{
    msgpack_pack_str(&pk, text.size());
    msgpack_pack_str_body(&pk, text.data(), text.size());
}

// True and false are separate one-byte codes in MessagePack, so the value picks the call.
void packBool(msgpack_packer& pk, bool value)
{
    if (value) {
        msgpack_pack_true(&pk);
    } else {
        msgpack_pack_false(&pk);
    }
}

void MsgpackC(benchmark::State& state)
{
    const std::vector<Parameter> all = parameters();
    std::size_t bytes = 0;
    uint64_t sent = 0;
    for (auto _ : state) {
        msgpack_sbuffer buffer;
        // The buffer is made and destroyed in each iteration, so its growth is timed, as is that
        // of the vector in encode.
        msgpack_sbuffer_init(&buffer);
        msgpack_packer pk;
        msgpack_packer_init(&pk, &buffer, msgpack_sbuffer_write);
        // MessagePack arrays state their length up front and have no end mark, so this must equal
        // the number of calls packed below: 10,000 definitions, one begin and one end.
        msgpack_pack_array(&pk, COUNT + 2);
        msgpack_pack_array(&pk, 4);
        msgpack_pack_int32(&pk, 7);
        msgpack_pack_int32(&pk, 2945);
        msgpack_pack_int32(&pk, 1);
        msgpack_pack_int32(&pk, COUNT);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const Parameter& p = all[i];
            // 19 elements are the object id, the operation id and 17 arguments. The begin call has
            // 2 + 2 = 4 and the end call 2 + 3 = 5. Adding an argument means raising the count as
            // well.
            msgpack_pack_array(&pk, 19);
            msgpack_pack_int32(&pk, 7);
            msgpack_pack_int32(&pk, 2974);
            msgpack_pack_int32(&pk, p.id);
            msgpack_pack_int32(&pk, int32_t(i));
            packString(pk, p.name);
            msgpack_pack_double(&pk, p.value);
            packString(pk, p.display);
            packString(pk, p.unit);
            packBool(pk, true);
            packString(pk, p.category);
            packString(pk, p.shortName);
            packBool(pk, p.isBoolean);
            packBool(pk, p.isInteger);
            msgpack_pack_int32(&pk, 0);
            msgpack_pack_int32(&pk, p.intMax);
            msgpack_pack_double(&pk, p.defaultValue);
            packBool(pk, false);
            packBool(pk, false);
            packBool(pk, false);
        }
        msgpack_pack_array(&pk, 5);
        msgpack_pack_int32(&pk, 7);
        msgpack_pack_int32(&pk, 4956);
        msgpack_pack_int32(&pk, 1);
        packBool(pk, true);
        packBool(pk, false);
        // The size is read before the buffer is destroyed. The figure kept is that of the last
        // iteration, and the input does not change between iterations.
        bytes = buffer.size;
        sent = COUNT + 2;
        msgpack_sbuffer_destroy(&buffer);
    }
    state.SetItemsProcessed(state.iterations() * (COUNT + 2));
    state.counters["bytes"] = double(bytes);
    state.counters["calls_sent"] = double(sent);
}

// One iteration is a whole block of 10,002 calls, so the two times can be divided directly.
BENCHMARK(Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(MsgpackC)->Unit(benchmark::kMillisecond);

} // namespace
