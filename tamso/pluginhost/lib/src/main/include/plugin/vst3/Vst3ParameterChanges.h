#pragma once

// The parameter changes of one processing call, in or out: a list of
// queues, one per parameter, each holding up to 16 points in the order
// added. Queues come from a process-wide lock-free pool (the heap beyond
// it), so a block allocates nothing in steady state.
//
// Threads: a list and its queues are used by one audio thread at a time,
// without locks; only the reference counts are atomic.

#include <atomic>

#include "base/core/ConcurrentQueueAllocated.h"
#include "plugin/vst3/Vst3Interfaces.h"
#include "plugin/vst3/Vst3Object.h"

namespace plugin::vst3 {

class Vst3ParamValueQueue final : public base::core::ConcurrentQueueAllocated<Vst3ParamValueQueue>,
                                  public Vst3Object<IParamValueQueue> {
public:
    static constexpr int32 CAPACITY = 16;

    explicit Vst3ParamValueQueue(ParamID id) : parameterId(id) {}

    ParamID getParameterId() override { return parameterId; }
    int32 getPointCount() override { return pointCount; }
    // kInvalidArgument outside 0 .. count - 1.
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    // kOutOfMemory when full; else a point at the last point's offset replaces its value.
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

    Vst3ParamValueQueue* next = nullptr;
    Vst3ParamValueQueue* previous = nullptr;

private:
    friend class Vst3ParameterChanges;
    ~Vst3ParamValueQueue() override = default;

    ParamID parameterId;
    int32 pointCount = 0;
    struct Point {
        int32 offset;
        ParamValue value;
    } points[CAPACITY];
};

class Vst3ParameterChanges final : public Vst3Object<IParameterChanges> {
public:
    Vst3ParameterChanges() = default;
    Vst3ParameterChanges(const Vst3ParameterChanges&) = delete;
    Vst3ParameterChanges& operator=(const Vst3ParameterChanges&) = delete;

    int32 getParameterCount() override { return queueCount; }
    // Null past the end; sequential reads cost one step each.
    IParamValueQueue* getParameterData(int32 index) override;
    // The queue of that id, appended when the list has none.
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override;

    // Audio thread, after every processing call: every queue back to the pool.
    void clear();

private:
    ~Vst3ParameterChanges() override { clear(); }

    Vst3ParamValueQueue* head = nullptr;
    Vst3ParamValueQueue* tail = nullptr;
    int32 queueCount = 0;
    Vst3ParamValueQueue* cursor = nullptr;
    int32 cursorIndex = -1;
};

} // namespace plugin::vst3
