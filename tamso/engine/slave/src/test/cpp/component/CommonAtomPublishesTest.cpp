// The common atoms' own members between the stand-in server and the real
// protocol client. What the server changes reaches the atoms' nodes as the
// members say (recorded by a recording node manager), or is refused at an
// integer member's range. What the engine publishes, as the server receives it: one
// object of
// every concrete component class of the module in a device served to the
// client, its nodes built by the real node manager, and two changes of every
// member in one event. A bool, integer, floating-point or string member
// reduces to its latest value; a float-array member, and the two members the
// data marks as not reducible, arrive once per change, in order. (The
// engine publishes none of the module's enum members.)

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AtomMembersFixture.h"
#include "DeviceBounce.h"
#include "ServedDevice.h"
#include "base/core/Assertions.h"
#include "base/core/SmartPtr.h"
#include "engine/port/Outport.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/FloatAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/ClientFixture.h"
#include "modrix/testserver/TestServerConnection.h"
#include "support/TestEngine.h"
#include "tmo/audio/BufferReaderAtom.h"
#include "tmo/audio/BufferWriterAtom.h"
#include "tmo/common_atoms/ConstantIntegerAddAtom.h"
#include "tmo/common_atoms/ConstantMultiplyAtom.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/MultiplexerAtom.h"
#include "tmo/common_atoms/MuteAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using modrix::testserver::test::onManagerThread;

// One value change as the server received it: the value as text.
struct Change {
    // The kind is part of the comparison, so an int32 7 and an int64 7 are different changes even
    // though their text is the same.
    std::string kind;
    std::string value;
    bool operator==(const Change&) const = default;
};

// Lets a failed comparison print the changes in readable form, such as "int32 9".
std::ostream& operator<<(std::ostream& out, const Change& change)
{
    return out << change.kind << " " << change.value;
}

// {1.0f, 2.0f} becomes "[1.000000,2.000000]" and an empty array "[]". Expected and received arrays
// both go through here, so the rounding to six decimals is the same on both sides.
std::string textOf(const std::vector<float>& values)
{
    std::string text;
    for (float v : values) {
        text += (text.empty() ? "" : ",") + std::to_string(v);
    }
    return "[" + text + "]";
}

// The value changes of one received message (a composite's in order), by
// object and member.
using Received = std::map<std::pair<int32_t, int32_t>, std::vector<Change>>;

// Adds to `into` and does not clear it, so that calls for several messages build up one history
// for each member.
void collect(ModelObject* message, Received& into)
{
    using namespace modrix::protocol;
    // A composite may hold further composites; going through its requests in index order keeps the
    // changes of a member in the order they were sent.
    if (auto* composite = dynamic_cast<CompositeRequest*>(message)) {
        for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
            collect(composite->getRequestsAt(i), into);
        }
        return;
    }
    // Messages that change no value are passed over, so other traffic from the client does not
    // disturb the result.
    auto* change = dynamic_cast<PropertyValueChangeRequest*>(message);
    if (change == nullptr) {
        return;
    }
    Change c;
    if (auto* b = dynamic_cast<BoolValueChangeRequest*>(message)) {
        c = {"bool", b->getValue() ? "true" : "false"};
    } else if (auto* i = dynamic_cast<Int32ValueChangeRequest*>(message)) {
        c = {"int32", std::to_string(i->getValue())};
    } else if (auto* l = dynamic_cast<Int64ValueChangeRequest*>(message)) {
        c = {"int64", std::to_string(l->getValue())};
    } else if (auto* r = dynamic_cast<FloatValueChangeRequest*>(message)) {
        c = {"float", std::to_string(r->getValue())};
    } else if (auto* d = dynamic_cast<DoubleValueChangeRequest*>(message)) {
        c = {"double", std::to_string(d->getValue())};
    } else if (auto* s = dynamic_cast<StringValueChangeRequest*>(message)) {
        c = {"string", s->getValue().toStdString()};
    } else if (auto* e = dynamic_cast<EnumValueChangeRequest*>(message)) {
        c = {"enum", std::to_string(e->getEnumValueId())};
    } else if (auto* f = dynamic_cast<FloatArrayValueChangeRequest*>(message)) {
        c = {"float_array", textOf(f->getValue())};
    } else {
        // A value change of some other type is still recorded, so it shows up as a mismatch and
        // does not vanish.
        c = {"other", ""};
    }
    // The key is the object together with the member: two objects of classes that share a member
    // keep separate lists.
    into[{change->getTargetObjectId(), change->getPropertyId()}].push_back(c);
}

// The id names the constant of both the constant value atom, which serves as the marker, and the
// constant multiply atom.
constexpr int32_t CONSTANT_VALUE = 750;

class CommonAtomPublishesTest : public ::testing::Test {
protected:
    // Publishes `value` as the marker's constant in an event of its own and
    // collects every value change the server receives up to the message
    // that holds it.
    Received receiveUpToMarker(double value)
    {
        // The change is published on the client's copy of the marker, found by the id it shares
        // with the object in the served tree. The client's objects are touched on its manager
        // thread only.
        onManagerThread(*served->session.client, [&] {
            auto* mirror = served->session.client->getObjectManager()->getObjectById(marker->getObjectId());
            static_cast<modrix::core::DoubleAttributeDefinition*>(
                mirror->getClassDefinition()->getMemberById(CONSTANT_VALUE))
                ->publishValue(mirror, value);
        });
        Received received;
        const std::pair<int32_t, int32_t> key{int32_t(marker->getObjectId()), CONSTANT_VALUE};
        // Looking the key up with [] creates an empty list, so the loop runs until the first
        // change of the marker arrives, whatever its value. Changes published earlier come in
        // before it and are collected on the way.
        while (received[key].empty()) {
            SmartPtr<ModelObject> message = served->session.connection->receive();
            // An empty message means that nothing more came; the loop gives up with a failure, as
            // it would otherwise go on without end.
            if (!message) {
                ADD_FAILURE() << "the marker " << value << " never arrived";
                break;
            }
            collect(message.get(), received);
        }
        // Takes the marker out of the result, including the empty list that the lookup made, so
        // callers see the other members only.
        received.erase(key);
        return received;
    }

    engine::test::TestEngine engine{48000, 64};
    // The tree outlives the session that serves it.
    std::uint32_t nextId = 1;
    // Built from `nextId`, which therefore has to be declared before it.
    tmo::test::ContentsMaker maker{nextId};
    // Declared after the maker, so it is destroyed first, while the objects it serves still exist.
    std::unique_ptr<tmo::test::ServedDevice> served;
    // Must be set and part of the served device before receiveUpToMarker is called.
    core::Component* marker = nullptr;
};

// Builds and serves one device with all the atoms, publishes two values for each member, and notes
// what should arrive. The received changes are then compared in both directions: nothing expected
// may be missing, and nothing else may have come.
TEST_F(CommonAtomPublishesTest, EveryMemberOfEveryCommonAtomReducesOrAppendsAsItsKindSays)
{
    test::engineModel();
    auto* chain = maker.make<core::DeviceChain>(core::TamsoCoreModule::instance->deviceChainClass.get());
    modrix::core::ClassDefinition* component = core::TamsoCoreModule::instance->componentClass.get();
    std::vector<core::Component*> middle;
    BufferWriterAtom* writer = nullptr;
    BufferReaderAtom* reader = nullptr;
    for (const auto& c : TamsoCommonAtomsModule::instance->getClasses()) {
        if (c->isAbstract() || !c->isSubclassOf(component)) {
            continue;
        }
        auto* object = maker.make<core::Component>(c.get());
        middle.push_back(object);
        // Keeps the first writer and the first reader found, whichever order the module lists them
        // in; they can be joined only after the loop has made both.
        writer = writer != nullptr ? writer : dynamic_cast<BufferWriterAtom*>(object);
        reader = reader != nullptr ? reader : dynamic_cast<BufferReaderAtom*>(object);
    }
    if (reader != nullptr && writer != nullptr) {
        // Points the reader at the writer inside this device, so that its target is served along
        // with it.
        reader->setBuffer(writer);
    }
    // Taken before the marker is added, so the publishing loop below, which stops at `tested`,
    // leaves the marker alone.
    const std::size_t tested = middle.size();
    marker = maker.make<ConstantValueAtom>(TamsoCommonAtomsModule::instance->constantValueAtomClass.get());
    middle.push_back(marker);
    core::DeviceContents* contents = maker.addDevice(
        chain, true, middle,
        [&](core::ProxyInPortComponent*) {
            // `middle` already holds the marker here, so it gets settings like the others.
            for (core::Component* object : middle) {
                object->setSettings(maker.settingsFrom({}));
            }
        },
        tmo::test::OutputFrom::audioIn);
    engine::AudioOutport outer(64, 2);
    served = std::make_unique<tmo::test::ServedDevice>(chain, contents, &outer);
    ASSERT_NE(served->root, nullptr);
    // What building the nodes sent goes first.
    receiveUpToMarker(1.0);

    // The two members whose data says they are not reducible.
    const std::set<std::string> notReducible{"zinth_atom.compiler_cache_entry_path", "zinth_atom.ready_for_engine"};
    // Both maps use the key of Received, so that lists can be compared directly and a failure can
    // name its member.
    std::map<std::pair<int32_t, int32_t>, std::vector<Change>> expected;
    std::map<std::pair<int32_t, int32_t>, std::string> names;
    std::size_t members = 0;
    // All changes are published in one call on the manager thread. Two changes of a member can
    // reduce to one only while they wait in the same event; with a call for each value, both could
    // arrive.
    onManagerThread(*served->session.client, [&] {
        for (std::size_t k = 0; k < tested; ++k) {
            ModelObject* object = served->session.client->getObjectManager()->getObjectById(middle[k]->getObjectId());
            modrix::core::ClassDefinition* c = object->getClassDefinition();
            // The properties include inherited ones. Those that aren't attributes fail the cast,
            // and those declared in another module are left out by the check that follows.
            for (modrix::core::PropertyDefinition* property : c->getProperties()) {
                auto* attribute = dynamic_cast<modrix::core::AttributeDefinition*>(property);
                if (attribute == nullptr ||
                    attribute->getDeclaringClass()->getModule() != TamsoCommonAtomsModule::instance) {
                    continue;
                }
                const std::string name = attribute->getDeclaringClass()->getName().toStdString() + "." +
                                         attribute->getName().toStdString();
                // A member declared in a base class of this module is tested on each concrete
                // class that inherits it, as each object gives its own key.
                const std::pair<int32_t, int32_t> key{int32_t(object->getObjectId()), attribute->getMemberId()};
                names[key] = c->getName().toStdString() + " " + name;
                std::vector<Change> both;
                bool appends = notReducible.count(name) != 0;
                if (auto* b = dynamic_cast<modrix::core::BoolAttributeDefinition*>(attribute)) {
                    // The opposite goes first and the current value last, so the member ends where
                    // it began. With `now` false the changes are "true" and "false", and a
                    // reducible member must still deliver "false" although nothing differs in the
                    // end.
                    const bool now = b->getValue(object);
                    b->publishValue(object, !now);
                    b->publishValue(object, now);
                    both = {{"bool", now ? "false" : "true"}, {"bool", now ? "true" : "false"}};
                } else if (auto* i = dynamic_cast<modrix::core::Int32AttributeDefinition*>(attribute)) {
                    i->publishValue(object, 7);
                    i->publishValue(object, 9);
                    both = {{"int32", "7"}, {"int32", "9"}};
                } else if (auto* l = dynamic_cast<modrix::core::Int64AttributeDefinition*>(attribute)) {
                    l->publishValue(object, 7);
                    // 1 << 40 is 1099511627776, which needs more than 32 bits; cut down to 32 it
                    // would arrive as 0.
                    l->publishValue(object, int64_t(1) << 40);
                    both = {{"int64", "7"}, {"int64", std::to_string(int64_t(1) << 40)}};
                } else if (auto* r = dynamic_cast<modrix::core::FloatAttributeDefinition*>(attribute)) {
                    // 0.25 and 0.75 are exact in binary, so their text, "0.250000" and "0.750000",
                    // is not affected by rounding.
                    r->publishValue(object, 0.25f);
                    r->publishValue(object, 0.75f);
                    both = {{"float", std::to_string(0.25f)}, {"float", std::to_string(0.75f)}};
                } else if (auto* d = dynamic_cast<modrix::core::DoubleAttributeDefinition*>(attribute)) {
                    d->publishValue(object, 0.25);
                    d->publishValue(object, 0.75);
                    both = {{"double", std::to_string(0.25)}, {"double", std::to_string(0.75)}};
                } else if (auto* s = dynamic_cast<modrix::core::StringAttributeDefinition*>(attribute)) {
                    s->publishValue(object, String("first"));
                    s->publishValue(object, String("second"));
                    both = {{"string", "first"}, {"string", "second"}};
                } else if (dynamic_cast<modrix::core::EnumAttributeDefinition*>(attribute) != nullptr) {
                    // The engine publishes none of the module's enum members:
                    // their definitions take changes from the peer only.
                    continue;
                } else if (auto* f = dynamic_cast<modrix::core::FloatArrayAttributeDefinition*>(attribute)) {
                    // Arrays of different lengths, so that the two changes can't be taken for each
                    // other.
                    f->publishValue(object, {1.0f});
                    f->publishValue(object, {1.0f, 2.0f});
                    both = {{"float_array", textOf({1.0f})}, {"float_array", textOf({1.0f, 2.0f})}};
                    // Holds for each float array, whether or not its name is in `notReducible`.
                    appends = true;
                } else {
                    // A new kind of attribute has to be added to this chain; until then it fails
                    // here and is not silently left out.
                    ADD_FAILURE() << names[key] << ": an attribute of a kind this test does not know";
                    continue;
                }
                // A reducible member keeps only the second change: an int32 published as 7 and 9
                // is expected as "9" alone. One that appends is expected with both, in the order
                // they were published.
                expected[key] = appends ? both : std::vector<Change>{both[1]};
                ++members;
            }
        }
    });
    // The marker goes out in a later event than the changes above, so everything they caused has
    // been collected once it arrives.
    const Received received = receiveUpToMarker(2.0);
    for (const auto& [key, changes] : expected) {
        // A member for which nothing arrived is compared as an empty list, so it fails under its
        // own name.
        const auto found = received.find(key);
        EXPECT_EQ(found == received.end() ? std::vector<Change>{} : found->second, changes) << names[key];
    }
    // The other direction: a change of any member that isn't in `expected` fails. This is also
    // where a published enum member would show up.
    for (const auto& [key, changes] : received) {
        EXPECT_EQ(expected.count(key), 1u) << "object " << key.first << " member " << key.second << ": "
                                           << changes.size() << " unexpected changes";
    }
    // Every kind of member is among them.
    std::set<std::string> kinds;
    // Two expected changes mean that the member appends, one that it reduces. The set shows that
    // the module really offered members of each sort, since the comparisons above would pass just
    // as well with none.
    for (const auto& [key, changes] : expected) {
        kinds.insert(changes[0].kind + (changes.size() == 2 ? " appended" : " reduced"));
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"bool appended", "bool reduced", "double reduced", "float reduced",
                                             "float_array appended", "int32 reduced", "int64 reduced",
                                             "string appended", "string reduced"}));
    // A lower bound only, against a filter that lets too few members through.
    EXPECT_GT(members, 100u);
}

// Each row's requests go from the server to a freshly served device; what
// they queue for the atoms' nodes is compared with the row's messages
// ("<message id in hex> <tag>:<value>"). An integer outside the member's
// range is refused before the atom sees it, and reported.
TEST(CommonAtomServerChanges, ServerChangesReachTheNodesAsTheMembersSayOrAreRefusedAtTheRange)
{
    using namespace modrix::protocol;
    using Requests = std::vector<SmartPtr<ModelObject>>;
    using Ids = std::vector<int32_t>;
    // Ids of the members that the rows change, as they appear in the requests.
    constexpr int32_t INTERPOLATION_MODE = 852, INVERT = 833, INPUTS = 4763, INTEGER_CONSTANT = 720;
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    // The requests are made by a function because the ids are known only after the row's atoms
    // have been built.
    struct Row {
        const char* what;
        // Of the atoms by their ids: 0 constant value, 1 constant multiply,
        // 2 integer add, 3 mute, 4 buffer reader, 5 multiplexer.
        std::function<Requests(const Ids& id)> requests;
        // The messages to all the atoms' nodes together, in the order they were recorded; a
        // message to a wrong atom would therefore show up as well.
        std::vector<std::string> messages;
        // Most rows leave this at 0, which also demands that nothing at all is reported while
        // their requests are handled.
        std::size_t refused = 0;
    };
    const std::vector<Row> rows = {
        {"a constant",
         [](const Ids& id) { return Requests{DoubleValueChangeRequest::create(id[0], CONSTANT_VALUE, 0.25)}; },
         {"0 5:0.25"}},
        {"the same constant again",
         [](const Ids& id) {
             // Both requests give a message: an equal double is not held back, in contrast to an
             // equal enum value further down.
             return Requests{DoubleValueChangeRequest::create(id[0], CONSTANT_VALUE, 0.25),
                             DoubleValueChangeRequest::create(id[0], CONSTANT_VALUE, 0.25)};
         },
         {"0 5:0.25", "0 5:0.25"}},
        // A NaN is no value: the stored one stays and goes out again.
        {"a NaN constant",
         [](const Ids& id) {
             // 0.5 is set first so that the value sent again is known: the NaN request brings out
             // a second 0.5.
             return Requests{DoubleValueChangeRequest::create(id[1], CONSTANT_VALUE, 0.5),
                             DoubleValueChangeRequest::create(id[1], CONSTANT_VALUE, NaN)};
         },
         {"0 5:0.5", "0 5:0.5"}},
        {"the lowest integer",
         [](const Ids& id) { return Requests{Int32ValueChangeRequest::create(id[2], INTEGER_CONSTANT, INT32_MIN)}; },
         {"0 1:-2147483648"}},
        {"an unchanged invert",
         [](const Ids& id) { return Requests{BoolValueChangeRequest::create(id[3], INVERT, false)}; }, {"0 3:0"}},
        {"linear interpolation once",
         [](const Ids& id) {
             // Both requests name value 1, but only the first one changes the mode, so there is
             // one message.
             return Requests{EnumValueChangeRequest::create(id[4], INTERPOLATION_MODE, 1),
                             EnumValueChangeRequest::create(id[4], INTERPOLATION_MODE, 1)};
         },
         {"40000354 1:1"}},
        // The peer's doubles are not held to the member's range (object data
        // is); an integer is, as its field may be narrower than 32 bits.
        {"a constant beyond the range",
         [](const Ids& id) { return Requests{DoubleValueChangeRequest::create(id[1], CONSTANT_VALUE, 1000.5)}; },
         {"0 5:1000.5"}},
        {"inputs beyond the range",
         [](const Ids& id) { return Requests{Int32ValueChangeRequest::create(id[5], INPUTS, 100)}; }, {}, 1},
    };
    // The assertion handler below captures nothing, so the list it writes to has to be static. It
    // therefore outlives a row and is emptied before each use.
    static std::vector<std::string> reported;
    // Each row gets its own engine, tree, session and nodes, so no stored value carries over and
    // the rows can stand in any order.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        engine::test::TestEngine engine{48000, 64};
        test::engineModel();
        std::uint32_t nextId = 1;
        tmo::test::ContentsMaker maker(nextId);
        TamsoCommonAtomsModule& a = *TamsoCommonAtomsModule::instance;
        // The order fixes the indexes that the rows use: id[3], for instance, is the mute atom.
        // New atoms belong at the end.
        std::vector<core::Component*> atoms{
            maker.make<ConstantValueAtom>(a.constantValueAtomClass.get()),
            maker.make<ConstantMultiplyAtom>(a.constantMultiplyAtomClass.get()),
            maker.make<ConstantIntegerAddAtom>(a.constantIntegerAddAtomClass.get()),
            maker.make<MuteAtom>(a.muteAtomClass.get()),
            maker.make<BufferReaderAtom>(a.bufferReaderAtomClass.get()),
            maker.make<MultiplexerAtom>(a.multiplexerAtomClass.get()),
        };
        Ids ids;
        for (core::Component* atom : atoms) {
            ids.push_back(int32_t(atom->getObjectId()));
        }
        // The reader's required writer lies in the same tree.
        auto* writer = maker.make<BufferWriterAtom>(a.bufferWriterAtomClass.get());
        // Index 4 is the reader in the list above; the cast relies on that place.
        static_cast<BufferReaderAtom*>(atoms[4])->setBuffer(writer);
        std::vector<core::Component*> middle = atoms;
        // The writer joins the device but not `atoms`, so the indexes stay as they are and no node
        // is made for it below.
        middle.push_back(writer);
        auto* chain = maker.make<core::DeviceChain>(core::TamsoCoreModule::instance->deviceChainClass.get());
        maker.addDevice(chain, true, middle, [&](core::ProxyInPortComponent*) {
            for (core::Component* object : middle) {
                object->setSettings(maker.settingsFrom({}));
            }
        });
        modrix::testserver::test::Session session(modrix::client::ResponseFlowControl::none,
                                                  modrix::testserver::AddressFamily::ipv4, &test::engineModel());
        session.acceptLogin(modrix::testserver::LoginAnswer(), chain);
        // Declared after the session and so destroyed before it; the nodes have to be deleted
        // before that, which the last call on the manager thread does.
        test::RecordingNodeManager manager;
        test::ActiveNodeManager active(manager);
        std::vector<core::EngineObject*> mirrors;
        // The nodes belong to the client's copies of the atoms, not to the tree that the server
        // holds, because the requests are applied to those copies.
        onManagerThread(*session.client, [&] {
            for (core::Component* atom : atoms) {
                auto* mirror = dynamic_cast<core::EngineObject*>(
                    session.client->getObjectManager()->getObjectById(atom->getObjectId()));
                // A failed ASSERT leaves only this lambda; the rest of the row goes on with the
                // copies collected so far.
                ASSERT_NE(mirror, nullptr);
                EXPECT_NE(mirror->createNode<core::EngineObjectNode>(), nullptr);
                mirrors.push_back(mirror);
            }
            // Drops what making the nodes recorded, so that only the effects of the requests are
            // compared.
            manager.records.clear();
        });
        reported.clear();
        // Installed just before the requests are sent, so that reports from building the tree or
        // from the login are not counted. It keeps the text only, which is compared below.
        base::core::pushAssertionHandler(
            [](const String&, const String& text, const char*, const char*, int, bool*) -> int {
                reported.push_back(text.toStdString());
                return 0;
            });
        int sent = 0;
        for (const SmartPtr<ModelObject>& request : row.requests(ids)) {
            session.connection->send(request.get());
            ++sent;
        }
        // Waits until the client has handled as many requests as were sent. A refused request
        // counts too: the inputs row sends one and gets no message, yet the wait has to end.
        ASSERT_TRUE(modrix::testserver::test::eventually([&] { return session.client->processed.load() == sent; }));
        // Removed only after the wait, since a refusal is reported while the client handles the
        // request.
        base::core::popAssertionHandler();
        std::vector<std::string> messages;
        // The records are read on the thread that handled the requests, and the nodes are deleted
        // there while the recording manager is still active.
        onManagerThread(*session.client, [&] {
            for (const test::NodeRecord& record : manager.messages()) {
                messages.push_back(messageLine(record));
            }
            for (core::EngineObject* mirror : mirrors) {
                delete mirror->takeNode();
            }
        });
        EXPECT_EQ(messages, row.messages);
        // Together with the empty message list this shows that 100 inputs were refused once and
        // did not reach the node.
        EXPECT_EQ(reported.size(), row.refused);
        // Checks that a report is about the range, so that some other failed assertion can't pass
        // for the refusal.
        for (const std::string& report : reported) {
            EXPECT_NE(report.find("is outside the range of member"), std::string::npos) << report;
        }
    }
}

} // namespace
} // namespace tmo::common_atoms
