#pragma once

// Vst3EventList: the host's IEventList, the events of one block handed to a
// VST 3 plug-in (input list) or filled by it (output list).
//
// Room for 256 events is prepared; within it adding allocates nothing. The
// list is reference counted (1 when made) and deletes itself at 0; the
// per-thread pool keeps the first reference, so its lists live as long as
// the process.
//
// Threads: one audio thread at a time. No locks.

#include <atomic>
#include <cstdint>
#include <vector>

#include "plugin/PluginEventRecords.h"
#include "plugin/vst3/Vst3Events.h"

namespace plugin {

// What the event conversion needs of the VST 3 instance that processes the
// block: its MIDI mapping, its parameter changes, its MIDI-learn slot, its
// program changes and its note expressions. Audio thread only.
class Vst3EngineEventTarget {
public:
    virtual ~Vst3EngineEventTarget() = default;
    // The parameter the plug-in maps (bus 0, channel, controller) to, if any;
    // controller 0..127, kAfterTouch or kPitchBend.
    virtual bool getMidiControllerAssignment(std::int16_t channel, std::int16_t controller, vst3::ParamID& id) = 0;
    // Adds the value at the sample offset to the plug-in's input parameter
    // changes and passes it to the instance's parameter-change tracking.
    virtual void addParameterChange(vst3::ParamID id, std::int32_t sampleOffset, vst3::ParamValue value) = 0;
    // Whether a controller waits for the plug-in's MIDI learn.
    virtual bool isMidiLearnControllerWaiting() = 0;
    // Remembers the controller and marks one waiting.
    virtual void setMidiLearnController(std::int16_t channel, std::int16_t controller) = 0;
    virtual void setProgramAtOffset(std::int32_t program, std::int32_t sampleOffset) = 0;
    // The default, minimum and maximum of the plug-in's volume expression
    // (type id 0) on bus 0 and the channel; false when it has none.
    virtual bool getVolumeExpressionRange(std::int16_t channel, double& defaultValue, double& minimum,
                                          double& maximum) = 0;
};

class Vst3EventList final : public vst3::IEventList {
public:
    static constexpr std::size_t INITIAL_ROOM = 256;

    Vst3EventList();
    Vst3EventList(const Vst3EventList&) = delete;
    Vst3EventList& operator=(const Vst3EventList&) = delete;

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;
    vst3::int32 getEventCount() override;
    // kResultFalse, event untouched, for an index outside the list.
    vst3::tresult getEvent(vst3::int32 index, vst3::Event& e) override;
    vst3::tresult addEvent(vst3::Event& e) override;

    // Audio thread, at the start of a block.
    void clear() { events.clear(); }
    const std::vector<vst3::Event>& getEvents() const { return events; }

    // Converts one engine event record into a VST 3 event on the input list,
    // or into a parameter change, program change or MIDI-learn offer of the
    // target. Audio thread; allocates nothing within the prepared room.
    static void addEngineEvent(Vst3EventList& input, Vst3EngineEventTarget& target, const PluginEventRecord& record);

private:
    ~Vst3EventList() = default;
    std::atomic<std::int32_t> refCount{1};
    std::vector<vst3::Event> events;
};

// The two lists of one audio-thread context.
struct Vst3EventListPair {
    Vst3EventList* input;
    Vst3EventList* output;
};

} // namespace plugin
