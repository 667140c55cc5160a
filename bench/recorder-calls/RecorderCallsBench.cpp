// The track recorder's reports on the wire.
//
// - Ours: 100,000 recorder calls of one event, in thirds: automation points
//   (two doubles), note lengths (an enum, an int32, a double) and clip
//   extensions (merged to one per recorder), boxed and queued as the send
//   stubs do in the protocol client's reduction buffer, taken as one
//   composite and encoded in compact binary.
// - Protobuf: the same calls as protobuf messages, the extensions merged by
//   hand the same way, serialized.
//
// Figures are the ratio of the two, run in one program; the machine's load
// goes beside them.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "calls.pb.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/Model.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/gen/GeneratedMembers.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/ProtocolReductionBuffer.h"
#include "RegisterSchemaModules.h"
#include "tmo/core/RecordingMode.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/recording/TrackRecorder.h"

namespace {

using base::core::SmartPtr;
using Bytes = std::vector<uint8_t>;

// Two benchmarks push the same list of recorder calls down two paths to bytes. One boxes the
// arguments, queues the calls in a reduction buffer, takes them out as one composite request and
// encodes that; the other fills a protobuf message, merging the clip extensions by hand, and
// serializes it. The list is built before either timed loop, so only queueing, merging and
// encoding are measured. Both report the encoded size and the number of calls left after merging,
// so the two can be checked for equal work.
constexpr int COUNT = 100000;

modrix::core::Model& engineModel()
{
    // The function-local static runs the lambda once, on the first call, however often the
    // benchmark function is entered. The reference taken inside is not released here, so the model
    // stays alive until the process ends.
    static modrix::core::Model* const made = [] {
        auto* model = new modrix::core::Model();
        model->incrementRefCount();
        quonta::schema::registerSchemaModules(*model);
        modrix::protocol::ProtocolModel::getInstance();
        return model;
    }();
    return *made;
}

enum class Kind { point, length, extension };

// One call before either path has encoded it. For a point, value is the automation value; for a
// length it is the note's length, and beat is not sent; an extension sends beat alone. noteId
// matters only for lengths.
struct Record {
    Kind kind;
    double beat;
    double value;
    int32_t noteId;
};

std::vector<Record> records()
{
    std::vector<Record> all;
    all.reserve(COUNT);
    for (int i = 0; i < COUNT; ++i) {
        const double beat = i * 0.01;
        // COUNT is not a multiple of three, so the thirds are 33,334 points, 33,333 lengths and
        // 33,333 extensions. For example, i = 3 gives a point at beat 0.03 with value 3/127, and i
        // = 4 gives note 4 a length of 0.25 + 4 * 0.125 = 0.75.
        switch (i % 3) {
        case 0:
            all.push_back({Kind::point, beat, (i % 128) / 127.0, 0});
            break;
        case 1:
            all.push_back({Kind::length, beat, 0.25 + (i % 7) * 0.125, i % 64});
            break;
        default:
            all.push_back({Kind::extension, beat, 0.0, 0});
            break;
        }
    }
    return all;
}

Bytes encode(modrix::core::ModelObject* message)
{
    Bytes bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<modrix::core::CompactBinaryObjectOutput> output(new modrix::core::CompactBinaryObjectOutput(stream.get()));
    message->write(*output, modrix::core::WriteOptions::nonTransientProperties);
    // The flush has to come before the return: the result is taken from bytes before output and
    // stream are destroyed, so anything written later would be missing from it.
    output->flush();
    return bytes;
}

void Ours(benchmark::State& state)
{
    // Called for its side effects, with the result dropped: the schema modules must be registered
    // before the module instance is dereferenced on the next line.
    engineModel();
    tmo::core::TamsoCoreModule& core = *tmo::core::TamsoCoreModule::instance;
    tmo::core::TrackRecorderClass& recorders = *core.trackRecorderClass;
    SmartPtr<tmo::core::TrackRecorder> recorder(new tmo::core::TrackRecorder());
    recorder->initRelationships();
    // The same id that the protobuf path writes into its calls, so both encode an equal object
    // reference.
    recorder->setObjectId(7);
    const std::vector<Record> all = records();
    SmartPtr<modrix::protocol::ProtocolReductionBuffer> buffer(new modrix::protocol::ProtocolReductionBuffer());
    std::size_t bytes = 0;
    uint64_t sent = 0;
    for (auto _ : state) {
        for (const Record& r : all) {
            switch (r.kind) {
            case Kind::point:
                buffer->addInvokeOperationRequest(recorder.get(), recorders.writeTrackAutomationPointDefinition.get(),
                                                  {modrix::gen::box(r.beat), modrix::gen::box(r.value)});
                break;
            case Kind::length:
                buffer->addInvokeOperationRequest(recorder.get(), recorders.setNoteLengthDefinition.get(),
                                                  {modrix::gen::box(tmo::core::RecordingMode::launcher),
                                                   modrix::gen::box(r.noteId), modrix::gen::box(r.value)});
                break;
            case Kind::extension:
                buffer->addInvokeOperationRequest(recorder.get(), recorders.extendRecordingClipDefinition.get(),
                                                  {modrix::gen::box(r.beat)});
                break;
            }
        }
        SmartPtr<modrix::protocol::Request> composite = buffer->takeCompositeRequest(nullptr);
        const Bytes encoded = encode(composite.get());
        // Overwritten on each pass, not summed, so the counters show the size and call count of
        // the last iteration alone.
        bytes = encoded.size();
        sent = static_cast<modrix::protocol::CompositeRequest*>(composite.get())->getRequestsCount();
    }
    // Counts the calls put in, not those sent, so merged extensions still count as work done and
    // both benchmarks share one base.
    state.SetItemsProcessed(state.iterations() * COUNT);
    state.counters["bytes"] = double(bytes);
    state.counters["calls_sent"] = double(sent);
}

void Protobuf(benchmark::State& state)
{
    const std::vector<Record> all = records();
    std::size_t bytes = 0;
    uint64_t sent = 0;
    for (auto _ : state) {
        quonta::bench::Calls message;
        // Null means that no extension has been seen in this iteration. Afterwards it points into
        // the static pending message below, and the reset here makes the next iteration clear and
        // refill that message.
        quonta::bench::Argument* extension = nullptr;
        for (const Record& r : all) {
            switch (r.kind) {
            case Kind::point: {
                quonta::bench::Call* call = message.add_calls();
                call->set_object_id(7);
                call->set_operation_id(2964);
                call->add_arguments()->set_real(r.beat);
                call->add_arguments()->set_real(r.value);
                break;
            }
            case Kind::length: {
                quonta::bench::Call* call = message.add_calls();
                call->set_object_id(7);
                call->set_operation_id(2176);
                // The enumeration's name travels as text in every length call, so its 25
                // characters add to the encoded size 33,333 times.
                quonta::bench::EnumArgument* mode = call->add_arguments()->mutable_enumerated();
                mode->set_enumeration("tamso_core.recording_mode");
                mode->set_number(1);
                call->add_arguments()->set_integer(r.noteId);
                call->add_arguments()->set_real(r.value);
                break;
            }
            case Kind::extension:
                // Merged: one pending call per recorder, sent after the others.
                if (extension == nullptr) {
                    // Static because extension keeps pointing into it after this block ends; an
                    // ordinary local would be gone by the time the next record writes through the
                    // pointer.
                    static quonta::bench::Call pending;
                    pending.Clear();
                    pending.set_object_id(7);
                    pending.set_operation_id(2183);
                    extension = pending.add_arguments();
                }
                // Each extension overwrites the one before, so only the last beat survives:
                // 999.98, from i = 99,998.
                extension->set_real(r.beat);
                break;
            }
        }
        // Adding the merged call after the loop puts it last in the message. The message then
        // holds 33,334 + 33,333 + 1 = 66,668 calls.
        if (extension != nullptr) {
            quonta::bench::Call* call = message.add_calls();
            call->set_object_id(7);
            call->set_operation_id(2183);
            *call->add_arguments() = *extension;
        }
        std::string encoded;
        message.SerializeToString(&encoded);
        bytes = encoded.size();
        sent = uint64_t(message.calls_size());
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
    state.counters["bytes"] = double(bytes);
    state.counters["calls_sent"] = double(sent);
}

BENCHMARK(Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Protobuf)->Unit(benchmark::kMillisecond);

} // namespace
