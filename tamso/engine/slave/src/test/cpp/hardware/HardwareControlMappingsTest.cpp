// A project's hardware-control mappings on the audio side: events found by
// control, absolute values under the take-over modes, switch ranges, relative
// steps with their remainder, touches and button actions, and what reaches
// the model ("has_been_caught", the touch messages of the mapped atoms).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/RelationshipDefinition.h"
#include "tmo/hardware/AbsoluteHardwareControlParameterMapping.h"
#include "tmo/hardware/AbsoluteHardwareControlToBoolParameterMapping.h"
#include "tmo/control/BooleanValueAtom.h"
#include "tmo/hardware/HardwareControllerMappings.h"
#include "tmo/hardware/HardwareButtonMappings.h"
#include "tmo/hardware/HardwareActionMappings.h"
#include "tmo/hardware/AbsoluteHardwareControlMappings.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/hardware/HardwareActionMapping.h"
#include "tmo/hardware/HardwareControlMappingsNode.h"
#include "tmo/hardware/HardwareControllerEvent.h"
#include "tmo/hardware/HardwareControllerMappingsNode.h"
#include "tmo/hardware/RelativeHardwareControlMappings.h"
#include "tmo/hardware/RelativeHardwareControlParameterMapping.h"
#include "tmo/control/ValueAtomNode.h"
#include "tmo/preferences/ControllerTakeOverMode.h"
#include "tmo/hardware/MidiPreferences.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingParameter.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;

// Goes through the class definition instead of a setter, as reading a document would. On a
// relationship that holds several targets another call adds one, which is how a controller gets
// two controls below. The assertion leaves only this helper: the calling test goes on.
void storeRelationship(modrix::core::ModelObject* owner, const char* name, modrix::core::ModelObject* target)
{
    auto* definition = dynamic_cast<modrix::core::RelationshipDefinition*>(
        owner->getClassDefinition()->getMember(base::core::String(name)));
    ASSERT_NE(definition, nullptr) << name;
    definition->storeReadValue(owner, target);
}

// Attributes the engine only reads, stored as a read stores them.
template <class Definition, class T>
void storeAttribute(modrix::core::ModelObject* owner, const char* name, T value)
{
    // The cast gives null both for an unknown name and for an attribute of another type, so
    // `Definition` must match the declared attribute.
    auto* definition = dynamic_cast<Definition*>(owner->getClassDefinition()->getMember(base::core::String(name)));
    ASSERT_NE(definition, nullptr) << name;
    definition->storeValue(owner, value);
}

using Parameter = test::RecordingParameter;
using ParameterAtom = test::RecordingParameterAtom;

// A switch atom whose node is a real switch; the node's reports are dropped.
class SwitchAtom : public BooleanValueAtom {
public:
    EngineObjectNode* instantiateNode() override { return new BooleanValueAtomNode(this, false); }
    void handleNodeMessage(uint32_t, engine::ArgumentsToObject*) override {}
};

// Mappings that keep what they publish.
template <class Base>
class Published : public Base {
public:
    // Notes the value first and then lets the base class act on it, so the tests can compare the
    // history with the final `getHasBeenCaught`.
    void publishHasBeenCaught(bool value) override
    {
        published.push_back(value);
        Base::publishHasBeenCaught(value);
    }
    std::vector<bool> published;
};

struct Event {
    // As the tests use it: 0 and 1 begin and end a touch, 2 and 3 press and release a button, 4
    // carries an absolute value and 5 a relative amount.
    uint32_t kind;
    double value;
    int32_t frame = 0;
    bool immediate = false;
    // For a parameter this is its new value; for a switch, nonzero means on.
    double parameterBefore = -1; // >= 0: something else moves the parameter first
};

// The preferences object is gone when this returns, yet the mode remains in force, so it is shared
// by whatever runs next. That is why TearDown puts it back.
void setMode(preferences::ControllerTakeOverMode* mode)
{
    SmartPtr<preferences::MidiPreferences> preferences(new preferences::MidiPreferences());
    preferences->setControllerTakeOverMode(mode);
}

class HardwareControlMappingsTest : public ::testing::Test {
protected:
    void SetUp() override { test::engineModel(); }
    void TearDown() override
    {
        // The nodes go first: an object released with its node under a
        // present engine would wait for a deletion that no engine runs. The
        // objects are held until then, so none is released with its node.
        for (const SmartPtr<EngineObject>& object : made) {
            // Taking the node from its object first leaves the object without one when it is
            // released. An object that never got a node gives null, which delete ignores.
            delete object->takeNode();
        }
        made.clear();
        // Later tests that set no mode of their own count on this one.
        setMode(preferences::ControllerTakeOverMode::catch_);
    }
    // Gives a model object its default state without a document: relationships first, then each
    // property's default. The object is not added to `made`; `nodeOf` or the test has to do that.
    template <class T>
    SmartPtr<T> object()
    {
        SmartPtr<T> made(new T());
        made->initRelationships();
        for (modrix::core::PropertyDefinition* property : made->getClassDefinition()->getProperties()) {
            property->resetToDefault(made.get());
        }
        return made;
    }
    // Builds the node from the object's current state, so relationships and values should be
    // stored before. The object is kept in `made`, which makes TearDown delete the node. A node of
    // another class gives null.
    template <class N, class T>
    N* nodeOf(T* object)
    {
        made.emplace_back(object);
        return dynamic_cast<N*>(object->template createNode<EngineObjectNode>());
    }
    // One controller whose control 0 is `control`.
    void apply(HardwareControlMappingsNode& control, const Event& event)
    {
        // A new controller for each event, so whatever has to last between events, such as a touch
        // or a catch, must live in the control or its mappings. The control is only lent to it.
        HardwareControllerMappingsNode controller(nullptr);
        controller.controls.push_back(&control);
        HardwareControllerEvent record;
        record.kind = event.kind;
        record.control = 0;
        // Input source 7 together with the document-only bit; the mapping tests check that the
        // parameter receives a plain 7.
        record.argument = 7 | (1 << 24);
        record.value = event.value;
        record.flag = event.immediate ? 1 : 0;
        // Times are in 1/256 of a frame: frame 3 becomes 768.
        controller.applyEvent(record, nullptr, int64_t(event.frame) * 256);
    }

    test::RecordingNodeManager manager;
    // Declared after `manager`, which it refers to, and therefore destroyed before it.
    test::ActiveNodeManager active{manager};
    std::vector<SmartPtr<EngineObject>> made;
};

// The edge cases of absolute and relative parameter mappings, one table:
// the parameter starts at `start`; each event is applied through the
// controller's node; the parameter's sets and steps and what the mapping
// publishes are compared.
TEST_F(HardwareControlMappingsTest, ParameterMappingsFollowTheirControlsUnderTheTakeOverMode)
{
    using Mode = preferences::ControllerTakeOverMode;
    using Sets = std::vector<std::pair<double, int32_t>>;
    // `sets` pairs each expected value with its time in 1/256 frames. The last two members have
    // defaults so that rows without steps can leave them out.
    struct Row {
        const char* name;
        Mode* mode;
        bool relative;
        // The minimum may lie above the maximum, which turns the control round: from 0.8 to 0.2, a
        // control at 0.25 gives 0.8 - 0.25 * 0.6 = 0.65. A relative amount only changes its sign
        // and is not scaled, so 0.1 takes 0.5 to 0.4.
        double minimum, maximum;
        double start;
        std::vector<Event> events;
        Sets sets;
        std::vector<bool> published;
        std::vector<int32_t> steps = {};
        // With steps of 0.25, an amount of 0.6 makes two steps and leaves 0.1. Turning back drops
        // that rest, so -0.05 and -0.2 add up to -0.25 and make one step down; had the rest been
        // kept, the sum would be -0.15 and no step would follow.
        double stepSize = -1; // relative: >= 0 makes the parameter stepped
    };
    // In the first row the parameter is at 0.6: 0.2 and 0.4 are too far below it, then 0.7 lies on
    // the other side, so the control catches and 0.75 simply follows. In the third, the parameter
    // jumps to 0.8, and a control at 0.52 is too far away to keep it. Value scaling publishes
    // nothing, as it never catches; its first event serves as the reference for the next.
    const std::vector<Row> rows = {
        {"catch: far values wait until the control crosses the parameter", Mode::catch_, false, 0, 1, 0.6,
         {{4, 0.2, 1}, {4, 0.4, 2}, {4, 0.7, 3}, {4, 0.75, 4}}, {{0.7, 3 * 256}, {0.75, 4 * 256}}, {true}},
        {"catch: within 0.05 at the first event", Mode::catch_, false, 0, 1, 0.5, {{4, 0.53}}, {{0.53, 0}}, {true}},
        {"catch: a parameter moved elsewhere is released", Mode::catch_, false, 0, 1, 0.5,
         {{4, 0.5}, {4, 0.52, 0, false, 0.8}}, {{0.5, 0}}, {true, false}},
        {"catch: the immediate flag sets at once", Mode::catch_, false, 0, 1, 0.9, {{4, 0.1, 0, true}}, {{0.1, 0}},
         {true}},
        {"immediate", Mode::immediate, false, 0, 1, 0.9, {{4, 0.1}}, {{0.1, 0}}, {true}},
        {"value scaling: towards the top end together", Mode::value_scaling, false, 0, 1, 0.2,
         {{4, 0.5}, {4, 0.6}}, {{0.4, 0}}, {}},
        {"value scaling: within 0.01 of the end nothing", Mode::value_scaling, false, 0, 1, 0.2,
         {{4, 0.98}, {4, 0.995}}, {}, {}},
        {"an inverted range", Mode::immediate, false, 0.8, 0.2, 0.5, {{4, 0.25}}, {{0.65, 0}}, {true}},
        {"NaN sets nothing", Mode::immediate, false, 0, 1, 0.5, {{4, std::nan("")}}, {}, {}},
        {"relative: by amount, the inverted range the other way", Mode::catch_, true, 0.8, 0.2, 0.5, {{5, 0.1}},
         {{0.4, 0}}, {}},
        {"relative: clamped to the range", Mode::catch_, true, 0.2, 0.7, 0.5, {{5, 0.5}}, {{0.7, 0}}, {}},
        {"relative steps: two and a remainder, dropped on the way back", Mode::catch_, true, 0, 1, 0.5,
         {{5, 0.6}, {5, -0.05}, {5, -0.2}}, {}, {}, {2, -1}, 0.25},
        {"relative steps: a step size of 0 moves nothing", Mode::catch_, true, 0, 1, 0.5, {{5, 0.6}}, {}, {}, {},
         0.0},
        {"relative: an infinite amount moves nothing", Mode::catch_, true, 0, 1, 0.5,
         {{5, std::numeric_limits<double>::infinity()}}, {}, {}},
    };
    // Each row gets its own objects and nodes. They gather in `made` until TearDown, while the
    // control goes at the end of its row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setMode(row.mode);
        SmartPtr<ParameterAtom> atom = object<ParameterAtom>();
        auto* parameter = nodeOf<Parameter>(atom.get());
        ASSERT_NE(parameter, nullptr);
        parameter->shown = row.start;
        // A step size of 0 still counts as stepped, which is what its row checks; only the default
        // of -1 means a continuous parameter.
        parameter->stepped = row.stepSize >= 0;

        std::unique_ptr<HardwareControlMappingsNode> control;
        // Stays null in relative rows; the checks on catching below use that to skip them.
        SmartPtr<Published<AbsoluteHardwareControlParameterMapping>> absolute;
        SmartPtr<RelativeHardwareControlParameterMapping> relative;
        HardwareControlParameterMapping* mapping = nullptr;
        if (row.relative) {
            relative = object<RelativeHardwareControlParameterMapping>();
            // With a sensitivity of 1 the amounts in the table reach the parameter unscaled.
            relative->setSensitivity(1.0);
            mapping = relative.get();
            auto* node = new RelativeHardwareControlMappingsNode(nullptr);
            // Turns the table's -1 for "not stepped" into 0, so the node never sees a negative
            // step.
            node->stepSize = std::max(row.stepSize, 0.0);
            control.reset(node);
        } else {
            absolute = object<Published<AbsoluteHardwareControlParameterMapping>>();
            mapping = absolute.get();
            control.reset(new AbsoluteHardwareControlMappingsNode(nullptr));
        }
        // The mapping gets its parameter and range before `nodeOf` builds its node, and the
        // parameter's own node already exists by then, so the new node has a target to move.
        storeRelationship(mapping, "parameter", atom.get());
        mapping->setMinNormalizedValue(row.minimum);
        mapping->setMaxNormalizedValue(row.maximum);
        control->addChildNode(0, nodeOf<HardwareControlParameterMappingNode>(mapping), 0);

        for (const Event& event : row.events) {
            if (event.parameterBefore >= 0) {
                // Changes the parameter behind the mapping's back, so nothing is added to `sets`.
                parameter->shown = event.parameterBefore;
            }
            apply(*control, event);
        }
        // What the nodes send to the model waits in a queue; without this the published values
        // would not have arrived when they are compared.
        manager.processNodeToComponentQueue();
        // Stops the test before the loop could read past the end of a shorter list.
        ASSERT_EQ(parameter->sets.size(), row.sets.size());
        for (std::size_t i = 0; i < row.sets.size(); ++i) {
            // Range arithmetic on doubles is not exact, so values get a small tolerance; times are
            // integers and must match exactly.
            EXPECT_NEAR(parameter->sets[i].first, row.sets[i].first, 1e-12);
            EXPECT_EQ(parameter->sets[i].second, row.sets[i].second);
        }
        EXPECT_EQ(parameter->steps, row.steps);
        if (absolute) {
            EXPECT_EQ(absolute->published, row.published);
            // The model's final state is the last published value, or false when nothing was
            // published.
            EXPECT_EQ(absolute->getHasBeenCaught(), !row.published.empty() && row.published.back());
        }
        for (std::size_t i = 0; i < parameter->sources.size(); ++i) {
            EXPECT_EQ(parameter->sources[i], 7) << "the input source, without the document-only bit";
            EXPECT_EQ(parameter->controls[i], control.get());
        }
    }
}

// Absolute controls on switches: the range decides the state, a switch that
// disagrees with an uncaught control waits, events at one time leave one entry.
TEST_F(HardwareControlMappingsTest, SwitchMappingsTurnTheirSwitchByRange)
{
    using Mode = preferences::ControllerTakeOverMode;
    using Entries = std::vector<std::pair<int32_t, bool>>;
    struct Row {
        const char* name;
        Mode* mode;
        // True makes values inside the range turn the switch on, false makes them turn it off;
        // values outside do the opposite.
        bool rangeDefinesOnState;
        std::vector<Event> events;
        Entries entries;
        std::vector<bool> published;
    };
    // The switch starts off. In the catch rows 0.9 asks for on and is ignored, while 0.2 asks for
    // off, agrees and catches, so a later 0.9 is followed. In the last row the switch is turned on
    // elsewhere, so another 0.2 disagrees: no entry is made and false is published.
    const std::vector<Row> rows = {
        {"[0.5, 1] on: 0.5 on, 0.49 off", Mode::immediate, true, {{4, 0.5, 1}, {4, 0.49, 2}},
         {{256, true}, {512, false}}, {true}},
        {"[0.5, 1] off: 0.5 off, 0.49 on", Mode::immediate, false, {{4, 0.5, 1}, {4, 0.49, 2}},
         {{256, false}, {512, true}}, {true}},
        {"two events at one time: the last", Mode::immediate, true, {{4, 0.9, 3}, {4, 0.1, 3}}, {{768, false}},
         {true}},
        {"catch: a control that disagrees waits", Mode::catch_, true, {{4, 0.9}}, {}, {}},
        {"catch: one that agrees catches and then leads", Mode::catch_, true, {{4, 0.2, 1}, {4, 0.9, 2}},
         {{256, false}, {512, true}}, {true}},
        {"catch: the switch turned elsewhere releases it", Mode::catch_, true, {{4, 0.2, 1}, {4, 0.2, 2, false, 1}},
         {{256, false}}, {true, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setMode(row.mode);
        SmartPtr<SwitchAtom> atom = object<SwitchAtom>();
        auto* target = nodeOf<BooleanValueAtomNode>(atom.get());
        ASSERT_NE(target, nullptr);
        std::unique_ptr<engine::EventBufferBase> lent(engine::EventBufferBase::create(19, 1));
        // The node only borrows the buffer. The pointer is cleared at the end of the row, before
        // `lent` destroys it, because the node lives on until TearDown.
        target->controllerBuffer = lent.get();

        auto mapping = object<Published<AbsoluteHardwareControlToBoolParameterMapping>>();
        storeRelationship(mapping.get(), "parameter", atom.get());
        mapping->setMinValue(0.5);
        mapping->setMaxValue(1.0);
        mapping->setRangeDefinesOnState(row.rangeDefinesOnState);
        AbsoluteHardwareControlMappingsNode control(nullptr);
        control.addChildNode(0, nodeOf<HardwareControlParameterMappingNode>(mapping.get()), 0);

        Entries entries;
        // Copies the entries out, since clearing the buffer between chunks would lose them.
        auto collect = [&] {
            for (uint32_t i = 0; i < lent->count; ++i) {
                const auto& entry = lent->event<engine::AutomationEvent<bool>>(i);
                entries.emplace_back(entry.time, entry.value);
            }
        };
        for (const Event& event : row.events) {
            if (event.parameterBefore >= 0) {
                // A later chunk, after the user interface turned the switch.
                collect();
                // The entries were collected first; the flush and the clear then end the chunk,
                // and the buffer is lent again for the next one.
                target->flushControllerInput();
                lent->clear();
                target->controllerBuffer = lent.get();
                std::unique_ptr<engine::ArgumentsToNode> value(new engine::ArgumentsToNode());
                value->addBool(event.parameterBefore != 0);
                // Turns the switch with the message the model would send, so the change does not
                // pass through the control or its mapping.
                target->processMessage(BooleanValueAtomNode::VALUE_MESSAGE, value.get());
            }
            apply(control, event);
        }
        collect();
        manager.processNodeToComponentQueue();
        // Entries of all chunks are compared as one list, so an extra entry fails a row just as a
        // missing one does.
        EXPECT_EQ(entries, row.entries);
        EXPECT_EQ(mapping->published, row.published);
        target->controllerBuffer = nullptr;
    }
}

// Touching a continuous control: the mapped atoms hear "begin" once per touch
// (message 30) and "end" on every release (31); a mapping that joins a touched
// control begins at once, one that leaves it ends; after the list is cleared
// the control reaches none of its former mappings.
TEST_F(HardwareControlMappingsTest, TouchesReachTheMappedAtoms)
{
    SmartPtr<ParameterAtom> first = object<ParameterAtom>();
    SmartPtr<ParameterAtom> second = object<ParameterAtom>();
    auto a = object<AbsoluteHardwareControlParameterMapping>();
    auto b = object<AbsoluteHardwareControlParameterMapping>();
    storeRelationship(a.get(), "parameter", first.get());
    storeRelationship(b.get(), "parameter", second.get());
    nodeOf<Parameter>(first.get());
    auto* onSecond = nodeOf<Parameter>(second.get());
    AbsoluteHardwareControlMappingsNode control(nullptr);
    control.addChildNode(0, nodeOf<HardwareControlParameterMappingNode>(a.get()), 0);
    // The node exists before the touch, but joins the control only while it is being touched.
    auto* joining = nodeOf<HardwareControlParameterMappingNode>(b.get());

    apply(control, {0, 0});
    // A second begin without an end between them must not reach the atom again.
    apply(control, {0, 0});
    // Joining a touched control sends message 30 to the second atom at once, and leaving it sends
    // 31, so that atom has a complete pair before the control is released.
    control.addChildNode(0, joining, 1);
    control.removeChildNode(0, joining, 1);
    apply(control, {1, 0});
    // Unlike a begin, a repeated end is passed on, hence the two 31s for the first atom and none
    // more for the second, which has left.
    apply(control, {1, 0});
    manager.processNodeToComponentQueue();
    EXPECT_EQ(first->received, (std::vector<uint32_t>{30, 31, 31}));
    EXPECT_EQ(second->received, (std::vector<uint32_t>{30, 31}));
    EXPECT_FALSE(control.touched);

    apply(control, {0, 0});
    // Clearing during a touch has to end it for the mapping being dropped, because the later
    // release will no longer reach that mapping.
    control.clearChildNodes(0);
    // The immediate flag would set a mapped parameter whatever the take-over mode, so a mapping
    // left behind would show.
    apply(control, {4, 0.5, 0, true});
    apply(control, {1, 0});
    manager.processNodeToComponentQueue();
    EXPECT_EQ(first->received, (std::vector<uint32_t>{30, 31, 31, 30, 31})) << "the clear ends the touch";
    EXPECT_TRUE(onSecond->sets.empty());
}

// Buttons run the action list of a press or a release on the switches they
// target, in order; an action without a target is skipped.
TEST_F(HardwareControlMappingsTest, ButtonsRunTheirActionsOnTheirTargets)
{
    SmartPtr<SwitchAtom> atom = object<SwitchAtom>();
    auto* target = nodeOf<BooleanValueAtomNode>(atom.get());
    std::unique_ptr<engine::EventBufferBase> lent(engine::EventBufferBase::create(19, 4));
    target->controllerBuffer = lent.get();
    auto toggle = object<HardwareActionMapping>();
    storeRelationship(toggle.get(), "target_object", atom.get());
    toggle->setEngineActionId(BooleanValueAtomNode::TOGGLE_ACTION);
    // Has no target and comes first in the pressed list, so the toggle behind it proves that the
    // list goes on after a skipped action.
    auto nowhere = object<HardwareActionMapping>();
    auto off = object<HardwareActionMapping>();
    storeRelationship(off.get(), "target_object", atom.get());
    off->setEngineActionId(BooleanValueAtomNode::OFF_ACTION);

    HardwareActionMappingsNode pressed(nullptr);
    HardwareActionMappingsNode released(nullptr);
    pressed.addChildNode(0, nodeOf<HardwareActionMappingNode>(nowhere.get()), 0);
    pressed.addChildNode(0, nodeOf<HardwareActionMappingNode>(toggle.get()), 1);
    released.addChildNode(0, nodeOf<HardwareActionMappingNode>(off.get()), 0);
    HardwareButtonMappingsNode button(nullptr);
    // The button only points at its lists; they are declared before it and so outlive it.
    button.pressedActions = &pressed;
    button.releasedActions = &released;

    // The switch starts off, so the toggle at frame 1 turns it on, giving the entry at 256. The
    // release at frame 5 gives off at 1280.
    apply(button, {2, 1.0, 1});
    apply(button, {3, 0.0, 5});
    apply(button, {4, 0.7, 6}); // not a button's event
    std::vector<std::pair<int32_t, bool>> entries;
    for (uint32_t i = 0; i < lent->count; ++i) {
        entries.emplace_back(lent->event<engine::AutomationEvent<bool>>(i).time,
                             lent->event<engine::AutomationEvent<bool>>(i).value);
    }
    // Two entries in all: neither the action without a target nor the absolute event left one.
    EXPECT_EQ(entries, (std::vector<std::pair<int32_t, bool>>{{256, true}, {5 * 256, false}}));
    // The buffer is destroyed with this test's locals, but the node stays until TearDown, so it
    // must not keep the pointer.
    target->controllerBuffer = nullptr;
}

// Controls by index (top byte 0) and manually mapped controls by id; an
// index past the list, an empty entry and an unknown id find nothing.
TEST_F(HardwareControlMappingsTest, EventsFindTheirControl)
{
    HardwareControllerMappingsNode controller(nullptr);
    AbsoluteHardwareControlMappingsNode indexed(nullptr);
    AbsoluteHardwareControlMappingsNode manual(nullptr);
    // A nonzero top byte marks an id that is looked up among the manual controls instead of being
    // used as an index.
    manual.controlId = (int64_t(3) << 56) + 9;
    // The empty entry at index 0 has to give null just as an index past the end does.
    controller.controls = {nullptr, &indexed};
    controller.addChildNode(0, &manual, 0);
    // (1 << 56) - 1 is the largest id whose top byte is 0, so it is still an index, far past the
    // two entries; cutting it to 32 bits would change its meaning. The id after the manual one and
    // -1 both have a nonzero top byte and match no control.
    const std::vector<std::pair<int64_t, HardwareControlMappingsNode*>> rows = {
        {0, nullptr}, {1, &indexed}, {2, nullptr}, {(int64_t(1) << 56) - 1, nullptr},
        {manual.controlId, &manual}, {manual.controlId + 1, nullptr}, {-1, nullptr},
    };
    for (const auto& [id, found] : rows) {
        EXPECT_EQ(controller.findControl(id), found) << id;
    }
    // Child list 0 holds the manual controls, so after the clear the same id finds nothing.
    controller.clearChildNodes(0);
    EXPECT_EQ(controller.findControl(manual.controlId), nullptr);
}

// A controller's mappings node takes its id, its controls by index and its
// manually mapped controls from the model, each control with its mappings
// and values, and each mapping its parameter's node once there is one.
TEST_F(HardwareControlMappingsTest, TheControllerNodeIsBuiltFromTheModel)
{
    SmartPtr<ParameterAtom> atom = object<ParameterAtom>();
    auto mapping = object<AbsoluteHardwareControlParameterMapping>();
    storeRelationship(mapping.get(), "parameter", atom.get());
    auto absolute = object<AbsoluteHardwareControlMappings>();
    storeRelationship(absolute.get(), "parameter_mappings", mapping.get());
    auto relative = object<RelativeHardwareControlMappings>();
    relative->setSensitivity(2.0);
    relative->setStepSize(0.5);
    auto pressed = object<HardwareActionMappings>();
    auto released = object<HardwareActionMappings>();
    auto button = object<HardwareButtonMappings>();
    // The top byte of 1 makes this a manual control, found by id rather than by its place in the
    // list.
    storeAttribute<modrix::core::Int64AttributeDefinition>(button.get(), "control_id", (int64_t(1) << 56) + 5);
    storeRelationship(button.get(), "pressed_action_mappings", pressed.get());
    storeRelationship(button.get(), "released_action_mappings", released.get());
    auto controller = object<HardwareControllerMappings>();
    storeAttribute<modrix::core::Int32AttributeDefinition>(controller.get(), "hardware_controller_id", 12);
    // The order of these two calls fixes the indexes: the absolute control becomes 0 and the
    // relative one 1.
    storeRelationship(controller.get(), "hardware_controls", absolute.get());
    storeRelationship(controller.get(), "hardware_controls", relative.get());
    storeRelationship(controller.get(), "manually_mapped_hardware_controls", button.get());
    // These get no `nodeOf` of their own, since their nodes are to come from the controller's.
    // They are put in `made` by hand so that TearDown still deletes each node before its object.
    for (EngineObject* built : std::initializer_list<EngineObject*>{atom.get(), mapping.get(), absolute.get(),
                                                                     relative.get(), pressed.get(), released.get(),
                                                                     button.get()}) {
        made.emplace_back(built);
    }

    // This single call builds the tree below the controller: controls, mappings and action lists.
    auto* node = nodeOf<HardwareControllerMappingsNode>(controller.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->controllerId, 12);
    ASSERT_EQ(node->controls.size(), 2u);
    auto* first = dynamic_cast<AbsoluteHardwareControlMappingsNode*>(node->controls[0]);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->parameterMappings.size(), 1u);
    // Compares the pointers, so the list has to hold the mapping's own node and not a second one
    // made for it.
    EXPECT_EQ(first->parameterMappings.get(0), mapping->getNode());
    // The parameter's node is made later (by its device): the mapping takes
    // it once the document's nodes exist, and makes none of its own.
    EXPECT_EQ(atom->getNode(), nullptr);
    atom->createNode<EngineObjectNode>();
    // Called by hand here to play the moment when the document's nodes exist; only then can the
    // mapping look up the node that was missing before.
    mapping->getNode()->onDocumentNodeCreated(mapping.get());
    EXPECT_EQ(first->parameterMappings.get(0)->target, atom->getNode());
    auto* second = dynamic_cast<RelativeHardwareControlMappingsNode*>(node->controls[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::make_pair(second->sensitivity, second->stepSize), std::make_pair(2.0, 0.5));
    // Looked up by the id from the model, which also shows that the button's node took over its
    // control id.
    auto* third = dynamic_cast<HardwareButtonMappingsNode*>(node->findControl(button->getControlId()));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->pressedActions, pressed->getNode());
    EXPECT_EQ(third->releasedActions, released->getNode());
}

// The values the model sends: each message lands in its field.
TEST_F(HardwareControlMappingsTest, NodeMessagesSetTheMappingsValues)
{
    // The type of `value` picks the kind of argument: bool, int32_t, and double for the rest. The
    // arguments live only for the call.
    auto send = [](EngineObjectNode& node, uint32_t id, auto value) {
        std::unique_ptr<engine::ArgumentsToNode> arguments(new engine::ArgumentsToNode());
        if constexpr (std::is_same_v<decltype(value), bool>) {
            arguments->addBool(value);
        } else if constexpr (std::is_same_v<decltype(value), int32_t>) {
            arguments->addInt(value);
        } else {
            arguments->addDouble(value);
        }
        node.processMessage(id, arguments.get());
    };
    // Built without a model object, so the values can only come from the messages.
    AbsoluteHardwareControlToBoolParameterMappingNode toBool(nullptr);
    // Messages 0 and 1 set the parameter's range, 3 the meaning of the control's range, and 4 and
    // 5 that range itself. The four numbers differ, so a message that landed in the wrong field
    // would show.
    send(toBool, 0, 0.25);
    send(toBool, 1, 0.75);
    send(toBool, 3, true);
    send(toBool, 4, 0.1);
    send(toBool, 5, 0.9);
    EXPECT_EQ(std::make_pair(toBool.minimum, toBool.maximum), std::make_pair(0.25, 0.75));
    EXPECT_TRUE(toBool.rangeDefinesOnState);
    EXPECT_EQ(std::make_pair(toBool.minValue, toBool.maxValue), std::make_pair(0.1, 0.9));
    RelativeHardwareControlParameterMappingNode relative(nullptr);
    send(relative, 2, 3.0);
    EXPECT_EQ(relative.sensitivity, 3.0);
    RelativeHardwareControlMappingsNode control(nullptr);
    // Ids belong to the node's class: 0 and 1 are sensitivity and step size here, but minimum and
    // maximum on the mapping above.
    send(control, 0, 2.0);
    send(control, 1, 0.125);
    EXPECT_EQ(std::make_pair(control.sensitivity, control.stepSize), std::make_pair(2.0, 0.125));
    HardwareActionMappingNode action(nullptr);
    // The explicit int32_t makes `send` add an integer argument, which is how the action id is
    // passed.
    send(action, 0, int32_t(2));
    EXPECT_EQ(action.actionId, 2);
}

} // namespace
} // namespace tmo::core
