/*
 * Feeds hand-built engine event records through Vst3EventList::addEngineEvent and checks both
 * places a result can land. Notes, pressure, expressions and system exclusive data come out as
 * events in the list, while controllers, pitch bend and program changes go to the target as calls.
 * Converted ties the two together: it clears the list before each record but lets the target's
 * recordings pile up, so a test can check a whole sequence at its end. The last two tests use the
 * list without the converter, covering its reference count, capacity, index limits and interface
 * ids.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "plugin/Vst3EventList.h"

using namespace plugin;
using namespace plugin::vst3;

namespace {

PluginEventRecord midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint16_t offset = 7)
{
    PluginEventRecord r;
    // Zeroing the whole record first gives every byte not set below a known value, since the
    // record would otherwise hold indeterminate data.
    std::memset(&r, 0, sizeof r);
    r.type = static_cast<std::uint16_t>(PluginEventType::MidiMessage);
    r.sampleOffset = offset;
    // Non-zero, so that a conversion which dropped the position would show up when ppqPosition is
    // compared. Records from note() leave it at 0.
    r.musicalPosition = 1.5;
    r.midi.status = status;
    r.midi.data1 = data1;
    r.midi.data2 = data2;
    return r;
}

// The kind only matters for NoteExpression records; the note on and note off cases leave it at its
// default.
PluginEventRecord note(PluginEventType type, std::int16_t channel, std::int16_t key, float value,
                       NoteExpressionKind kind = NoteExpressionKind::Volume)
{
    PluginEventRecord r;
    std::memset(&r, 0, sizeof r);
    r.type = static_cast<std::uint16_t>(type);
    r.sampleOffset = 3;
    r.note.channel = channel;
    r.note.key = key;
    r.note.value = value;
    r.note.expressionKind = static_cast<std::uint8_t>(kind);
    return r;
}

// The VST 3 instance's side of the conversion, recorded.
class FakeTarget : public Vst3EngineEventTarget {
public:
    // Keyed by channel and controller number. Channel pressure and pitch bend use the same map,
    // under the pseudo controller numbers kAfterTouch and kPitchBend.
    std::map<std::pair<int, int>, ParamID> assignments;
    // One line per change in the form id@offset=value, with six decimals, so that a single
    // comparison checks the id, timing, value and order.
    std::vector<std::string> changes;
    // Set by an offer and lowered only by the test, which thereby plays the plug-in taking the
    // controller.
    bool learnWaiting = false;
    int learnOffers = 0;
    std::pair<int, int> learned{-1, -1};
    std::vector<std::pair<int, int>> programs;
    bool hasVolumeRange = false;

    bool getMidiControllerAssignment(std::int16_t channel, std::int16_t controller, ParamID& id) override
    {
        auto found = assignments.find({channel, controller});
        if (found == assignments.end()) {
            // Leaves id untouched, so the caller has to go by the result and not by the id.
            return false;
        }
        id = found->second;
        return true;
    }
    void addParameterChange(ParamID id, std::int32_t offset, ParamValue value) override
    {
        char line[64];
        std::snprintf(line, sizeof line, "%u@%d=%.6f", id, offset, value);
        changes.push_back(line);
    }
    bool isMidiLearnControllerWaiting() override { return learnWaiting; }
    void setMidiLearnController(std::int16_t channel, std::int16_t controller) override
    {
        learnWaiting = true;
        learnOffers++;
        learned = {channel, controller};
    }
    // No channel is passed in, so the recording holds just the program and its offset.
    void setProgramAtOffset(std::int32_t program, std::int32_t offset) override { programs.push_back({program, offset}); }
    bool getVolumeExpressionRange(std::int16_t, double& d, double& lo, double& hi) override
    {
        // The range is filled in even when the result is false. A converter that ignored the
        // result would give 0.5 for a volume of 1 where the table expects 0.25.
        d = 0.5;
        lo = 0.0;
        hi = 1.0;
        return hasVolumeRange;
    }
};

struct Converted {
    // Created with one reference, which the destructor gives back through release() instead of
    // delete.
    Vst3EventList* list = new Vst3EventList();
    FakeTarget target;
    ~Converted() { list->release(); }
    std::vector<Event> convert(const PluginEventRecord& record)
    {
        // Without this, events from earlier records would still be in the list and the size checks
        // of one event per record would fail.
        list->clear();
        Vst3EventList::addEngineEvent(*list, target, record);
        // Returned by value, so the caller's events survive the next clear(). Pointers inside an
        // event are copied as they are and still refer to the record.
        return list->getEvents();
    }
};

} // namespace

TEST(Vst3EventList, EngineEventsBecomeTheirVst3Events)
{
    struct Case {
        const char* what;
        PluginEventRecord record;
        std::uint16_t type;
        std::int16_t channel;
        std::int16_t pitch;
        double value; // velocity, pressure or expression value
        std::int32_t noteId;
    };
    // A note id is channel * 256 + key, so channel 2 with key 60 gives 572. The low four bits of
    // the status byte are the channel: 0x92 is a note on for channel 2. A note on with velocity 0
    // stays a note on and is raised to 1/127, although MIDI convention reads it as a note off.
    const std::vector<Case> cases = {
        {"note on velocity 0", midi(0x92, 60, 0), kNoteOnEvent, 2, 60, 1.0f / 127, 2 * 256 + 60},
        {"note off velocity 64", midi(0x80, 61, 64), kNoteOffEvent, 0, 61, 64.0f / 127, 61},
        {"poly pressure", midi(0xA1, 62, 127), kPolyPressureEvent, 1, 62, 1.0f, 256 + 62},
        {"note on record", note(PluginEventType::NoteOn, 3, 64, 0.75f), kNoteOnEvent, 3, 64, 0.75f, 3 * 256 + 64},
        {"note off record", note(PluginEventType::NoteOff, 3, 64, 0.5f), kNoteOffEvent, 3, 64, 0.5f, 3 * 256 + 64},
        {"pressure expression", note(PluginEventType::NoteExpression, 0, 40, 0.3f, NoteExpressionKind::Pressure),
         kPolyPressureEvent, 0, 40, 0.3f, 40},
    };
    Converted c;
    for (const Case& k : cases) {
        const std::vector<Event> events = c.convert(k.record);
        // An assertion that stops the test, because events[0] below must not be read from an empty
        // vector.
        ASSERT_EQ(events.size(), 1u) << k.what;
        const Event& e = events[0];
        EXPECT_EQ(e.type, k.type) << k.what;
        EXPECT_EQ(e.busIndex, 0);
        const std::int32_t offset = k.record.sampleOffset;
        const double position = k.record.musicalPosition; // packed: read by value
        EXPECT_EQ(e.sampleOffset, offset);
        EXPECT_EQ(e.ppqPosition, position);
        EXPECT_EQ(e.flags, 0);
        if (k.type == kNoteOnEvent) {
            EXPECT_EQ(e.noteOn.channel, k.channel);
            EXPECT_EQ(e.noteOn.pitch, k.pitch);
            EXPECT_FLOAT_EQ(e.noteOn.velocity, k.value) << k.what;
            // The length is not known when a live note starts, and -1 says so.
            EXPECT_EQ(e.noteOn.length, -1);
            EXPECT_EQ(e.noteOn.tuning, 0.0f);
            EXPECT_EQ(e.noteOn.noteId, k.noteId);
        } else if (k.type == kNoteOffEvent) {
            EXPECT_EQ(e.noteOff.pitch, k.pitch);
            EXPECT_FLOAT_EQ(e.noteOff.velocity, k.value) << k.what;
            EXPECT_EQ(e.noteOff.noteId, k.noteId);
        } else {
            EXPECT_EQ(e.polyPressure.channel, k.channel);
            EXPECT_FLOAT_EQ(e.polyPressure.pressure, k.value) << k.what;
            EXPECT_EQ(e.polyPressure.noteId, k.noteId);
        }
    }
}

TEST(Vst3EventList, NoteExpressionsMapToTheirRanges)
{
    struct Case {
        NoteExpressionKind kind;
        float v;
        bool controllerRange;
        std::uint32_t typeId;
        double value;
    };
    // Without a controller range, volume 4 would give 64 / 4 = 16 and is capped at 1. With the
    // range 0 to 1 and default 0.5, volume 2 gives 0.5 + 0.5 * 1 = 1 and volume 0.5 gives 0 + 0.5
    // * 0.5 = 0.25. Pan 0.5 becomes 0.75, and tuning is centred on 0.5, so 12 gives about 0.55.
    const std::vector<Case> cases = {
        {NoteExpressionKind::Volume, 1.0f, false, kVolumeTypeID, 0.25},  // v^3 / 4
        {NoteExpressionKind::Volume, 4.0f, false, kVolumeTypeID, 1.0},   // capped at 1
        {NoteExpressionKind::Volume, 1.0f, true, kVolumeTypeID, 0.5},    // the default
        {NoteExpressionKind::Volume, 2.0f, true, kVolumeTypeID, 1.0},    // d + (hi - d)(v - 1)
        {NoteExpressionKind::Volume, 0.5f, true, kVolumeTypeID, 0.25},   // lo + (d - lo) v
        {NoteExpressionKind::Pan, 0.5f, false, kPanTypeID, 0.75},
        {NoteExpressionKind::Tuning, 12.0f, false, kTuningTypeID, 12 * 0.004166667f + 0.5f},
        {NoteExpressionKind::Brightness, -1.0f, false, kBrightnessTypeID, 0.0},
    };
    Converted c;
    for (const Case& k : cases) {
        // Set for every case, so no row depends on the one before it.
        c.target.hasVolumeRange = k.controllerRange;
        const std::vector<Event> events =
            c.convert(note(PluginEventType::NoteExpression, 1, 50, k.v, k.kind));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, kNoteExpressionValueEvent);
        EXPECT_EQ(events[0].noteExpressionValue.typeId, k.typeId);
        EXPECT_EQ(events[0].noteExpressionValue.noteId, 256 + 50);
        EXPECT_NEAR(events[0].noteExpressionValue.value, k.value, 1e-6) << static_cast<int>(k.kind) << " " << k.v;
    }
}

TEST(Vst3EventList, ControllersBecomeParameterChangesProgramsAndMidiLearn)
{
    Converted c;
    // Channel 0 maps controller 7, channel 1 channel pressure and channel 2 pitch bend. Everything
    // else is unmapped.
    c.target.assignments = {{{0, 7}, 100}, {{1, kAfterTouch}, 101}, {{2, kPitchBend}, 102}};

    EXPECT_TRUE(c.convert(midi(0xB0, 7, 127, 11)).empty());
    // Channel pressure carries its value in the first data byte: 64 / 127 = 0.503937.
    EXPECT_TRUE(c.convert(midi(0xD1, 64, 0, 12)).empty());
    // The second data byte holds the upper seven bits, so 0 and 64 make 64 * 128 + 0 = 8192, out
    // of a maximum of 16383.
    EXPECT_TRUE(c.convert(midi(0xE2, 0, 64, 13)).empty());
    EXPECT_TRUE(c.convert(midi(0xE3, 0, 64, 13)).empty()); // channel 3 has no pitch-bend mapping
    // Only the low seven bits of the program number count: 0x85 becomes 5.
    EXPECT_TRUE(c.convert(midi(0xC4, 0x85, 0, 14)).empty());
    EXPECT_TRUE(c.convert(midi(0xF8, 0, 0)).empty());
    char bend[32];
    std::snprintf(bend, sizeof bend, "102@13=%.6f", 8192.0 / 16383.0);
    // Comparing the full list also proves that the unmapped bend, the program change and the 0xF8
    // message added no change.
    EXPECT_EQ(c.target.changes, (std::vector<std::string>{"100@11=1.000000", "101@12=0.503937", bend}));
    EXPECT_EQ(c.target.programs, (std::vector<std::pair<int, int>>{{5, 14}}));

    // The first controller waits for MIDI learn until the plug-in takes it,
    // mapped or not; later ones are not offered meanwhile.
    EXPECT_EQ(c.target.learned, (std::pair<int, int>{0, 7}));
    // Still waiting from the very first controller, so this one leaves the offer count at 1.
    EXPECT_TRUE(c.convert(midi(0xB5, 20, 1)).empty());
    EXPECT_EQ(c.target.learnOffers, 1);
    c.target.learnWaiting = false; // taken by the plug-in
    c.convert(midi(0xB5, 20, 1));
    EXPECT_EQ(c.target.learned, (std::pair<int, int>{5, 20}));
    EXPECT_EQ(c.target.learnOffers, 2);
}

TEST(Vst3EventList, SystemExclusiveDataPointsIntoItsRecord)
{
    PluginEventRecord r;
    std::memset(&r, 0, sizeof r);
    r.type = static_cast<std::uint16_t>(PluginEventType::SysEx);
    const std::uint8_t message[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    std::memcpy(r.sysex.bytes, message, sizeof message);
    r.sysex.length = sizeof message;
    Converted c;
    std::vector<Event> events = c.convert(r);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, kDataEvent);
    EXPECT_EQ(events[0].data.type, kMidiSysEx);
    EXPECT_EQ(events[0].data.size, sizeof message);
    // Same address, not just equal bytes: the event borrows the record's storage, so the record
    // must outlive any use of the event.
    EXPECT_EQ(events[0].data.bytes, r.sysex.bytes);
    // A length beyond the record's 16 bytes never lets the plug-in read past it.
    r.sysex.length = 200;
    EXPECT_EQ(c.convert(r)[0].data.size, 16u);
    // Kinds without a VST 3 form produce nothing.
    r.type = static_cast<std::uint16_t>(PluginEventType::NoteChoke);
    EXPECT_TRUE(c.convert(r).empty());
}

TEST(Vst3EventList, ActsAsAnIEventList)
{
    Vst3EventList* list = new Vst3EventList();
    // Starts out non-null, so the null check below shows that a failed query clears the pointer.
    void* obj = &obj;
    TUID other = {1};
    EXPECT_EQ(list->queryInterface(other, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(list->queryInterface(reinterpret_cast<const char*>(IEventList::iid.bytes), &obj), kResultOk);
    EXPECT_EQ(obj, static_cast<IEventList*>(list));
    EXPECT_EQ(list->queryInterface(reinterpret_cast<const char*>(FUnknown::iid.bytes), &obj), kResultOk);
    // One reference from creation plus one for each of the two successful queries makes three, so
    // the first release leaves two.
    EXPECT_EQ(list->release(), 2u);
    EXPECT_EQ(list->release(), 1u);

    // Room for 256 events is prepared: adding them moves nothing.
    Event e;
    std::memset(&e, 0, sizeof e);
    e.sampleOffset = 0;
    list->addEvent(e);
    // Taken after the first event; if the vector had to grow later, its storage would move and
    // this address would no longer match.
    const Event* first = list->getEvents().data();
    for (int i = 1; i < 256; ++i) {
        e.sampleOffset = i;
        EXPECT_EQ(list->addEvent(e), kResultOk);
    }
    EXPECT_EQ(list->getEvents().data(), first);
    EXPECT_EQ(list->getEventCount(), 256);

    Event out;
    // A marker value that shows a refused index leaves the output untouched. Valid indexes run
    // from 0 to 255 here.
    out.sampleOffset = -5;
    EXPECT_EQ(list->getEvent(256, out), kResultFalse);
    EXPECT_EQ(list->getEvent(-1, out), kResultFalse);
    EXPECT_EQ(out.sampleOffset, -5);
    EXPECT_EQ(list->getEvent(255, out), kResultOk);
    EXPECT_EQ(out.sampleOffset, 255);
    // Gives back the creation reference, so the list must not be used after this.
    EXPECT_EQ(list->release(), 0u);
}

TEST(Vst3EventList, InterfaceIdsUseTheNonComByteOrder)
{
    const unsigned char eventList[16] = {0x3A, 0x2C, 0x42, 0x14, 0x34, 0x63, 0x49, 0xFE,
                                         0xB2, 0xC4, 0xF3, 0x97, 0xB9, 0x69, 0x5A, 0x44};
    // The two byte orders differ only in the first eight bytes, where the COM layout would begin
    // 0x14, 0x42, 0x2C, 0x3A. This comparison is therefore the one that pins the order.
    EXPECT_EQ(std::memcmp(IEventList::iid.bytes, eventList, 16), 0);
    EXPECT_EQ(static_cast<unsigned char>(FUnknown::iid.bytes[8]), 0xC0);
    EXPECT_EQ(static_cast<unsigned char>(FUnknown::iid.bytes[15]), 0x46);
}
