// Node reactions written by the generator from schema data, on the test
// schema's sensors: which message or child edit each form posts, with which
// arguments, where around the stored change, and that a class reacting to an
// inherited member adds its reaction after the inherited one. The test seam
// (tst/TestReactions.h) writes what would be queued as text.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RegisterTestSchemaModules.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/Model.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/AttributeDefinition.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/gen/GeneratedMembers.h"
#include "tst/Color.h"
#include "tst/GadgetsModule.h"
#include "tst/Sensor.h"
#include "tst/SpecialSensor.h"
#include "tst/TestReactions.h"

namespace modrix::gen {
namespace {

using base::core::SmartPtr;
using base::core::String;
using Lines = std::vector<std::string>;

// Each test builds a fresh model and five sensors, but the log and managerPresent belong to the
// seam and outlive a test, so both are reset on the way in and out. a, c and s start with a node,
// b and e without one; that difference separates a reaction that makes the target's node from one
// that takes the target as it is.
class GeneratedReactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = new core::Model();
        quonta::test_schema::registerTestSchemaModules(*model);
        // Has to come before the sensor() calls below, which take their class objects from module.
        module = tst::GadgetsModule::instance;
        tst::reactions::log.clear();
        tst::reactions::managerPresent = true;
        a = sensor("a", true);
        b = sensor("b", false);
        c = sensor("c", true);
        e = sensor("e", false);
        s = sensor<tst::SpecialSensor>("s", true, module->specialSensorClass.get());
    }
    void TearDown() override
    {
        tst::reactions::managerPresent = false;
        tst::reactions::log.clear();
    }

    template <class T = tst::Sensor>
    SmartPtr<T> sensor(const char* label, bool hasNode, core::ClassDefinition* classObject = nullptr)
    {
        // The class object decides what is built, while T only names the pointer type. The two
        // must agree: if the cast fails it yields null, and the next line dereferences it.
        SmartPtr<T> object(dynamic_cast<T*>((classObject ? classObject : module->sensorClass.get())->newInstance()));
        object->initRelationships();
        // This is the name that log lines print. It is separate from what setLabel stores: after
        // the table calls a->setLabel with "x", the expected lines still say a.
        object->label = label;
        object->hasNode = hasNode;
        return object;
    }
    // The log that `step` leaves.
    static Lines run(const std::function<void()>& step)
    {
        // Only lines queued by this step are returned, so setup and earlier steps leave no trace;
        // what they did to the sensors stays.
        tst::reactions::log.clear();
        step();
        return tst::reactions::log;
    }

    // Members are destroyed in reverse order, so the sensor pointers below are released before the
    // model is.
    SmartPtr<core::Model> model;
    tst::GadgetsModule* module = nullptr;
    SmartPtr<tst::Sensor> a, b, c, e;
    SmartPtr<tst::SpecialSensor> s;
};

TEST_F(GeneratedReactionTest, EachFormPostsItsRecordWhereTheDataSays)
{
    struct Case {
        const char* what;
        std::function<void()> step;
        Lines expected;
    };
    // The rows share one set of sensors and their order matters: setSource on b expects null
    // because b has no node yet, and the later setFeed row gives it one. A line reads as the
    // owner's label, the message id, then tag:value arguments, so setArmed gives "message a 0
    // 3:true". For an edit, it is the owner, the list's number, the item and the index.
    const std::vector<Case> cases = {
        {"message form posts on every call", [&] { a->setArmed(true); a->setArmed(true); },
         {"message a 0 3:true", "message a 0 3:true"}},
        {"forward posts only a change, as 0x40000000 + id", [&] { a->setVolume(0.5); a->setVolume(0.5); },
         {"message a 0x40002582 5:0.5"}},
        {"named members' stored values, in their forms", [&] {
             // Stored as 1.5 but posted under tag 10 as 1.5 * 2^32 = 6442450944.
             a->setPosition(1.5);
             a->setMode(tst::Color::blue);
             // Relies on the two setters above: its message carries -1 and then the stored
             // position twice, as 1.5 and as 6442450944, followed by the stored mode's 44100.
             a->setSteps(-1);
         },
         {"message a 2 10:6442450944", "message a 3 1:44100", "message a 1 1:-1 5:1.5 10:6442450944 2:44100"}},
        {"no arguments", [&] { a->setLabel(String("x")); }, {"message a 4"}},
        {"to-one as it is: a nodeless target is null and stays nodeless", [&] { a->setSource(b.get()); },
         {"message a 5 8:null"}},
        {"to-one as it is, the same target again and then none",
         [&] { a->setSource(c.get()); a->setSource(c.get()); a->setSource(nullptr); },
         {"message a 5 8:c", "message a 5 8:c", "message a 5 8:null"}},
        {"to-one made, forwarded once", [&] { a->setFeed(b.get()); a->setFeed(b.get()); },
         {"message a 0x40002588 8:b"}},
        {"list messages: insert after (index, node made), remove after the erase, clear", [&] {
             a->insertIntoInputs(c.get(), 0);
             a->insertIntoInputs(c.get(), 0);
             // The list holds c twice by now, so the index tells which entry goes; it is posted as
             // 1:1 along with the item.
             a->removeFromInputs(c.get(), 1, false);
             a->clearInputs();
             a->clearInputs();
         },
         {"message a 6 1:0 8:c", "message a 6 1:0 8:c", "message a 7 1:1 8:c", "message a 8", "message a 8"}},
        {"child edits: add after with the node made, remove before, clear also when empty", [&] {
             a->insertIntoChildren(b.get(), 0);
             a->removeFromChildren(b.get(), 0, false);
             a->clearChildren();
         },
         {"add a 0 b 0", "remove a 0 b 0", "clear a 0"}},
        {"clear only when not empty", [&] {
             a->clearOutputs();
             a->insertIntoOutputs(c.get(), 0);
             a->clearOutputs();
         },
         {"add a 1 c 0", "clear a 1"}},
        {"clear as one removal per item, last first", [&] {
             // Both entries are c, so only the indexes show the order of the clear: 1 goes before
             // 0, and no removal shifts an entry still to be removed.
             a->insertIntoBanks(c.get(), 0);
             a->insertIntoBanks(c.get(), 1);
             a->clearBanks();
         },
         {"add a 3 c 0", "add a 3 c 1", "remove a 3 c 1", "remove a 3 c 0"}},
        {"handled operation: its parameters", [&] { a->trigger(3, 0.5f, c.get(), tst::Color::green); },
         {"message a 9 1:3 4:0.5 8:c 1:-1"}},
        {"handled operation without arguments", [&] { a->release(); }, {"message a 10"}},
        {"inherited: the superclass's reaction, then the class's own", [&] {
             s->setArmed(false);
             // The two reactions treat e differently. The inherited one posts null because e has
             // no node, then the class's own one makes the node and posts e.
             s->setSource(e.get());
         },
         {"message s 0 3:false", "message s 20 3:false", "message s 5 8:null", "message s 21 8:e"}},
        {"inherited list: only the steps the class names", [&] {
             // The insert is posted to lists 1 and 2, the removal only to list 1. Inputs are the
             // other way round: the insert posts only message 6, the removal 7 and then 22.
             s->insertIntoOutputs(c.get(), 0);
             s->removeFromOutputs(c.get(), 0, false);
             s->insertIntoInputs(c.get(), 0);
             s->removeFromInputs(c.get(), 0, false);
         },
         {"add s 1 c 0", "add s 2 c 0", "remove s 1 c 0", "message s 6 1:0 8:c", "message s 7 1:0 8:c",
          "message s 22 1:0 8:c"}},
        {"an inherited handler is replaced", [&] { s->release(); }, {"message s 23"}},
    };
    for (const Case& one : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's
        // text names the one that failed.
        EXPECT_EQ(run(one.step), one.expected) << one.what;
    }
    // Several rows hand b over, yet one node is made: setSource makes none, setFeed makes it, and
    // the insert into children finds it there.
    EXPECT_EQ(b->nodesMade, 1);
    EXPECT_EQ(e->nodesMade, 1);
}

TEST_F(GeneratedReactionTest, NothingIsPostedOrMadeWithoutAManagerOrAnOwnerNode)
{
    // The seam decides delivery; the generated code still stores every value.
    tst::reactions::managerPresent = false;
    // With a manager each of these four calls would post, and setFeed would also make b's node.
    EXPECT_EQ(run([&] {
                  a->setFeed(b.get());
                  a->insertIntoChildren(b.get(), 0);
                  a->insertIntoInputs(b.get(), 0);
                  a->setArmed(true);
              }),
              Lines{});
    EXPECT_EQ(b->nodesMade, 0);
    EXPECT_TRUE(a->getArmed());
    EXPECT_EQ(a->getChildrenCount(), 1u);

    tst::reactions::managerPresent = true;
    // The manager is back and c has a node, so only the owner's missing node can explain the empty
    // log.
    SmartPtr<tst::Sensor> nodeless = sensor("n", false);
    EXPECT_EQ(run([&] {
                  nodeless->insertIntoChildren(c.get(), 0);
                  nodeless->setFeed(c.get());
                  nodeless->clearChildren();
              }),
              Lines{});
    // Removing an item without a node queues nothing; the list still changes.
    SmartPtr<tst::Sensor> d = sensor("d", false);
    // Switched off for the insert so that d still has no node when it is removed.
    tst::reactions::managerPresent = false;
    a->insertIntoOutputs(d.get(), 0);
    tst::reactions::managerPresent = true;
    EXPECT_EQ(run([&] { a->removeFromOutputs(d.get(), 0, false); }), Lines{});
    EXPECT_EQ(a->getOutputsCount(), 0u);
}

TEST_F(GeneratedReactionTest, ChangesFromThePeerRunTheSameReactions)
{
    auto* armed = static_cast<core::BoolAttributeDefinition*>(module->sensorClass->getMember(String("armed")));
    auto* inputs = static_cast<core::OneToManyRelationshipDefinition*>(module->sensorClass->getMember(String("inputs")));
    auto* trigger = static_cast<core::OperationDefinition*>(module->sensorClass->getMember(String("trigger")));
    EXPECT_EQ(run([&] {
                  // The definition comes from the sensor class but the object is a special sensor,
                  // and both reactions still run: 0 first, then 20.
                  armed->applyValue(s.get(), true);
                  inputs->insert(a.get(), c.get(), 0);
                  // The casts give box the general object and enum types, which a bare nullptr
                  // could not convey. The arguments come out as 1:1, 4:0.25, 8:null and, for red,
                  // 1:2.
                  trigger->invoke(a.get(), {box(int32_t(1)), box(0.25f), box(static_cast<core::ModelObject*>(nullptr)),
                                            box(static_cast<core::EnumValue*>(tst::Color::red))});
              }),
              (Lines{"message s 0 3:true", "message s 20 3:true", "message a 6 1:0 8:c",
                     "message a 9 1:1 4:0.25 8:null 1:2"}));
}

} // namespace
} // namespace modrix::gen
