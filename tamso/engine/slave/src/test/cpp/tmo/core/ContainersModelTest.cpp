// The model side of containers of nested chains: what a chain selector tells
// its node and takes from its reports, and the choke table drum pads send.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/StdStringOutputStream.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/json_io/JSONSerializationFormat.h"
#include "engine/core/Arguments.h"
#include "tmo/core/ChainSelector.h"
#include "tmo/core/ChainSelectorMode.h"
#include "tmo/core/DrumChoke.h"
#include "tmo/core/DrumPads.h"
#include "tmo/core/InstrumentSelector.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/NamedObjects.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using Lines = std::vector<std::string>;

// Every setter posts its message, also for an unchanged value; the channel
// travels zero-based, the mode as its ordinal.
TEST(ContainersModelTest, SelectorSettersTellTheNode)
{
    test::engineModel();
    // The manager is declared before the object that makes it active, so it outlives it. `true` in
    // the add call below gives the selector a node, without which there would be nobody to send
    // to.
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active(manager);
    test::NamedObjects o;
    auto* selector = o.add<InstrumentSelector>("selector", true);
    selector->setMode(ChainSelectorMode::free_voice);
    selector->setMode(ChainSelectorMode::random_other);
    selector->setChannel(16);
    selector->setChannel(1);
    selector->setChannel(1);
    selector->setAllChannels(true);
    selector->setCc(7);
    selector->setBaseKey(60);
    selector->setMidiLearn(true);
    selector->setManualOverride(true);
    selector->requestEffectiveIndex(10);
    // The one setter here that sends nothing: the eleven calls before it account for all eleven
    // messages.
    selector->setEffectiveIndex(3);
    // Each line holds the object's name, the message id and the argument as type:value, where type
    // 1 is an integer and 3 a bool. Channel 16 therefore shows as 1:15, and the repeated channel 1
    // as two equal lines.
    EXPECT_EQ(o.describe(manager.records),
              (Lines{"message selector 242 1:8", "message selector 242 1:7", "message selector 246 1:15",
                     "message selector 246 1:0", "message selector 246 1:0", "message selector 245 3:1",
                     "message selector 247 1:7", "message selector 248 1:60", "message selector 249 3:1",
                     "message selector 250 3:1", "message selector 243 1:10"}));
    EXPECT_EQ(selector->getEffectiveIndex(), 3);
}

TEST(ContainersModelTest, SelectorReportsReachTheModel)
{
    test::engineModel();
    test::NamedObjects o;
    auto* selector = o.add<ChainSelector>("selector", false);
    // Switched on beforehand, so that the report that turns it off has something to change.
    selector->setMidiLearn(true);
    auto report = [selector](uint32_t id, std::initializer_list<int32_t> values) {
        engine::ArgumentsToObject arguments;
        for (int32_t v : values) {
            arguments.addInt(v);
        }
        selector->handleNodeMessage(id, &arguments);
    };
    report(ChainSelector::EFFECTIVE_INDEX_REPORT, {2});
    // Reports carry the channel zero-based like the messages to the node, so 15 has to arrive as
    // channel 16.
    report(ChainSelector::CHANNEL_REPORT, {15});
    report(ChainSelector::CC_REPORT, {74});
    report(ChainSelector::BASE_KEY_REPORT, {36});
    report(ChainSelector::MIDI_LEARN_OFF_REPORT, {});
    // An id the selector does not know must leave the values checked below as they are.
    report(999, {5});
    EXPECT_EQ(selector->getEffectiveIndex(), 2);
    EXPECT_EQ(selector->getChannel(), 16);
    EXPECT_EQ(selector->getCc(), 74);
    EXPECT_EQ(selector->getBaseKey(), 36);
    EXPECT_FALSE(selector->getMidiLearn());
}

TEST(ContainersModelTest, TransientSelectorMembersAreNotWritten)
{
    test::engineModel();
    test::NamedObjects o;
    auto* selector = o.add<ChainSelector>("selector", false);
    // Both are turned on so that their absence from the text cannot be put down to values that
    // were never set.
    selector->setMidiLearn(true);
    selector->setManualOverride(true);
    // Written as the protocol client writes every request.
    std::string text;
    base::core::SmartPtr<base::core::StdStringOutputStream> stream(new base::core::StdStringOutputStream(&text));
    base::core::SmartPtr<modrix::io::ObjectOutput> output =
        modrix::json_io::JSONSerializationFormat::getInstance()->createObjectOutput(stream.get());
    selector->write(*output, modrix::core::WriteOptions::nonTransientProperties);
    // The text is complete only after the flush; searching it earlier could miss names that were
    // written.
    output->flush();
    for (const char* name : {"midi_learn", "manual_override", "indexed_value_atom", "nested_device_chains"}) {
        // The pattern has an opening quote but no closing one, so a longer name that begins the
        // same way would be caught too.
        EXPECT_EQ(text.find(std::string("\"") + name), std::string::npos) << name;
    }
    // Shows that the selector really was written; with an empty text the searches above would pass
    // for nothing.
    EXPECT_NE(text.find("\"effective_index"), std::string::npos);
}

// Each table the drum pads send, as "(src,dst) ..."; the tables are the node's
// to free, here the test's.
struct TableRecorder {
    explicit TableRecorder(test::RecordingNodeManager& manager)
    {
        // The callback captures this recorder's address, so the recorder must stay in place and
        // outlive the sending of messages.
        manager.inspect = [this](uint32_t id, const engine::Arguments& arguments) {
            // Checked before the argument is read, since other messages need not carry a table
            // pointer.
            if (id != DrumPads::CHOKE_TABLE_MESSAGE) {
                return;
            }
            auto* table = static_cast<DrumChokeTable*>(arguments.getPointer(0));
            std::string line;
            for (const DrumChokeEntry& e : *table) {
                line += "(" + std::to_string(e.sourceKey) + "," + std::to_string(e.targetKey) + ")";
            }
            tables.push_back(line);
            // Ownership of the table travels with the message, so it is freed here exactly once,
            // after its entries have been copied into the line.
            delete table;
        };
    }
    Lines tables;
};

TEST(ContainersModelTest, EveryChokeEditSendsTheSortedTable)
{
    test::engineModel();
    test::RecordingNodeManager manager;
    TableRecorder recorder(manager);
    test::ActiveNodeManager active(manager);
    test::NamedObjects o;
    auto* pads = o.add<DrumPads>("pads", true);
    // Keeps the chokes alive after the pads let go of them. Growth of the vector moves the smart
    // pointers but not the chokes, so `first` stays valid.
    std::vector<base::core::SmartPtr<DrumChoke>> held;
    auto choke = [&held](int32_t source, int32_t target) {
        held.emplace_back(new DrumChoke());
        held.back()->setSrcKey(source);
        held.back()->setDstKey(target);
        return held.back().get();
    };
    DrumChoke* first = choke(38, 46);
    pads->insertIntoChokes(first, 0);
    // Inserted second, yet its source key 36 puts it ahead of 38 in the table: the order sent is
    // by key, not by place in the list.
    pads->insertIntoChokes(choke(36, 46), 1);
    // 300 is the byte 44; 200 and -1 name no key and are left out.
    pads->insertIntoChokes(choke(300, 42), 2);
    pads->insertIntoChokes(choke(200, 42), 3);
    pads->insertIntoChokes(choke(36, -1), 4);
    // Editing a choke already in the list is enough to send a new table, here with (38,46) turned
    // into (38,40).
    first->setDstKey(40);
    first->setDstKey(40);
    // This choke was left out of the table, so removing it does not change the contents. Together
    // with the repeated 40 above it accounts for a single table.
    pads->removeFromChokes(pads->getChokesAt(4), 4, false);
    pads->clearChokes();
    // Clearing an already empty list still sends a table, recorded as a second empty line.
    pads->clearChokes();
    EXPECT_EQ(recorder.tables, (Lines{"(38,46)", "(36,46)(38,46)", "(36,46)(38,46)(44,42)", "(36,46)(38,46)(44,42)",
                                      "(36,46)(38,46)(44,42)", "(36,46)(38,40)(44,42)", "(36,46)(38,40)(44,42)", "",
                                      ""}));
}

TEST(ContainersModelTest, ChokesWithoutANodeSendNothing)
{
    test::engineModel();
    test::RecordingNodeManager manager;
    // A manager is active although the pads have no node, so a message sent by mistake would be
    // recorded and fail the test.
    test::ActiveNodeManager active(manager);
    test::NamedObjects o;
    auto* pads = o.add<DrumPads>("pads", false);
    base::core::SmartPtr<DrumChoke> choke(new DrumChoke());
    pads->insertIntoChokes(choke.get(), 0);
    pads->clearChokes();
    EXPECT_TRUE(manager.records.empty());
    EXPECT_EQ(pads->createChokeTable()->size(), 0u);
}

} // namespace
} // namespace tmo::core
