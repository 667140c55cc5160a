// Whole object trees through the JSON form: written, read back by the tree
// reader, and compared with the original in JSON and in compact binary form.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "JsonTestSchema.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/StdStringOutputStream.h"
#include "base/core/String.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/Model.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/ObjectInput.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/io/SerializationException.h"
#include "modrix/json_io/JSONSerializationFormat.h"

namespace modrix::json_io::test {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using modrix::core::ReadOptions;
using modrix::core::WriteOptions;

std::string toJson(ModelObject* root, const WriteOptions* options = WriteOptions::allProperties)
{
    std::string text;
    SmartPtr<base::core::StdStringOutputStream> stream(new base::core::StdStringOutputStream(&text));
    SmartPtr<modrix::io::ObjectOutput> output = JSONSerializationFormat::getInstance()->createObjectOutput(stream.get());
    root->write(*output, options);
    output->flush();
    return text;
}

std::vector<uint8_t> toCompact(ModelObject* root)
{
    std::vector<uint8_t> bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<modrix::core::CompactBinaryObjectOutput> output(new modrix::core::CompactBinaryObjectOutput(stream.get()));
    root->write(*output, WriteOptions::nonTransientProperties);
    output->flush();
    return bytes;
}

class JSONObjectTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = new modrix::core::Model();
        JsonTestModule::ensureRegistered(*model);
    }

    SmartPtr<Item> fromJson(const std::string& text)
    {
        SmartPtr<base::core::MemoryInputStream> stream(new base::core::MemoryInputStream(text.data(), text.size()));
        SmartPtr<modrix::io::ObjectInput> input = JSONSerializationFormat::getInstance()->createObjectInput(stream.get());
        SmartPtr<ModelObject> root =
            JsonTestModule::instance->itemClass->readObject(*input, ReadOptions::allProperties);
        return SmartPtr<Item>(static_cast<Item*>(root.get()));
    }

    // song (1) with every attribute kind set away from its default;
    //   children: a (2, shared: x (3)), b (4, children: c (5))
    //   owned: d (6, children: e (7))
    //   partner: c (weak, a reference), shared: a (a reference)
    //   peers: x, b, e (references to objects written earlier)
    SmartPtr<Item> makeSong()
    {
        SmartPtr<Item> song = makeItem("song", 10);
        song->flag = true;
        song->count = -70000;
        song->big = -(int64_t(1) << 40);
        song->gain = 16777215.0f;
        song->position = 123456789.125;
        song->mode = JsonTestModule::mode(2);
        song->uuid = base::core::UUID::parse("00010203-0405-0607-0809-0a0b0c0d0eff");
        song->bytes = {0x00, 0x7F, 0x80, 0xFF};
        song->bools = {true, false, true};
        song->shorts = {-32768, 32767};
        song->ints = {1, -2, 70000};
        song->longs = {int64_t(1) << 50};
        song->floats = {0.1f, -std::numeric_limits<float>::infinity()};
        song->doubles = {0.1, std::numeric_limits<double>::quiet_NaN(), 1e-300};
        song->strings = {String("a"), String(), String(L"\u0101\U0001F600")};
        song->title = String(L"song \"one\"\\\n\u00e9\u4e2d");

        Item* a = song->add(makeItem("a", 11).get());
        SmartPtr<Item> x = makeItem("x", 12);
        a->shared = x;
        Item* b = song->add(makeItem("b", 13).get());
        Item* c = b->add(makeItem("c", 14).get());
        song->own(makeItem("d", 15).get());
        Item* e = song->owned->add(makeItem("e", 16).get());
        song->partner = c;
        song->shared = a;
        song->peers = {x, SmartPtr<Item>(b), SmartPtr<Item>(e)};
        return song;
    }

    SmartPtr<modrix::core::Model> model;
};

TEST_F(JSONObjectTreeTest, TreeRoundTripsThroughJson)
{
    SmartPtr<Item> song = makeSong();
    const std::string json = toJson(song.get());
    SmartPtr<Item> copy = fromJson(json);

    EXPECT_EQ(toJson(copy.get()), json);
    EXPECT_EQ(toCompact(copy.get()), toCompact(song.get()));

    // Shared references come back as one object reached twice.
    ASSERT_EQ(copy->children.size(), 2u);
    Item* a = copy->children[0].get();
    Item* b = copy->children[1].get();
    ASSERT_EQ(b->children.size(), 1u);
    EXPECT_EQ(copy->partner, b->children[0].get());
    EXPECT_EQ(copy->shared.get(), a);
    ASSERT_EQ(copy->peers.size(), 3u);
    EXPECT_EQ(copy->peers[0].get(), a->shared.get());
    EXPECT_EQ(copy->peers[1].get(), b);
    ASSERT_TRUE(copy->owned);
    EXPECT_EQ(copy->peers[2].get(), copy->owned->children[0].get());
    // Values the six-digit form would have changed.
    EXPECT_EQ(copy->gain, 16777215.0f);
    EXPECT_EQ(copy->position, 123456789.125);
    EXPECT_TRUE(std::isnan(copy->doubles[1]));
    EXPECT_EQ(copy->getObjectId(), 10u);
    EXPECT_EQ(copy->mode, JsonTestModule::mode(2));
}

// Both readers run the after-read hook of every object they made once, when
// the whole tree is read, children before their parents.
TEST_F(JSONObjectTreeTest, AfterReadHooksRunOnceChildrenFirstInBothForms)
{
    SmartPtr<Item> song = makeSong();
    song->title = String("song");
    const std::vector<std::string> expected = {"x", "a", "c", "b", "e", "d", "song"};

    Item::afterReadLog.clear();
    SmartPtr<Item> fromText = fromJson(toJson(song.get()));
    EXPECT_EQ(Item::afterReadLog, expected);

    Item::afterReadLog.clear();
    SmartPtr<ModelObject> fromBytes =
        JsonTestModule::instance->itemClass->readObjectFromData(toCompact(song.get()), ReadOptions::nonTransientProperties);
    EXPECT_EQ(Item::afterReadLog, expected);
    Item::afterReadLog.clear();
}

// A member the reader's class no longer has is skipped with everything it
// holds, also an object of a class that is not registered and a registered
// one inside it; references after it, and into it, keep their numbers.
TEST_F(JSONObjectTreeTest, SkipsUnknownMemberHoldingNestedObjects)
{
    SmartPtr<Item> song = makeSong();
    std::string json = toJson(song.get());
    // The root's own member: its properties stand two tabs deep.
    const std::string key = "\n\t\t\"owned(421)\"";
    const size_t member = json.find(key);
    ASSERT_NE(member, std::string::npos);
    json.replace(member, key.size(), "\n\t\t\"retired(999)\"");
    const std::string itemClass = "class : \"jt.item(400)\"";
    const size_t d = json.find(itemClass, member);
    ASSERT_NE(d, std::string::npos);
    json.replace(d, itemClass.size(), "class : \"jt.gone(777)\"");
    // The object made unknown is d, which holds e.
    const std::string titleOfD = "\"title(406)\" : \"d\"";
    ASSERT_EQ(json.compare(json.find("\"title(406)\"", d), titleOfD.size(), titleOfD), 0);

    SmartPtr<Item> copy = fromJson(json);
    EXPECT_FALSE(copy->owned);
    ASSERT_EQ(copy->peers.size(), 3u);
    // e was read inside the skipped object and is still the third peer.
    EXPECT_EQ(copy->peers[2]->title, String("e"));
    EXPECT_EQ(copy->peers[2]->getObjectId(), 16u);

    SmartPtr<Item> expected = makeSong();
    expected->own(nullptr);
    EXPECT_EQ(toCompact(copy.get()), toCompact(expected.get()));
}

// A weak member whose target was read only inside a skipped member would
// point at freed memory once the read ends: it reads as empty instead.
TEST_F(JSONObjectTreeTest, WeakMemberToAnObjectOfASkippedMemberReadsAsEmpty)
{
    struct Case {
        const char* what;
        bool unknownClass;
    };
    for (const Case& c : {Case{"member unknown", false}, Case{"member and its object's class unknown", true}}) {
        SmartPtr<Item> song = makeSong();
        song->partner = song->owned->add(makeItem("f", 17).get());
        std::string json = toJson(song.get());
        const size_t member = json.find("\n\t\t\"owned(421)\"");
        ASSERT_NE(member, std::string::npos);
        json.replace(member, 16, "\n\t\t\"retired(999)\"");
        if (c.unknownClass) {
            const size_t d = json.find("class : \"jt.item(400)\"", member);
            json.replace(d, 22, "class : \"jt.gone(777)\"");
        }

        SmartPtr<Item> copy = fromJson(json);
        EXPECT_EQ(copy->partner, nullptr) << c.what;
        ASSERT_EQ(copy->peers.size(), 3u) << c.what;
        EXPECT_EQ(copy->peers[2]->title, String("e")) << c.what;
        // Writing it again touches only live objects (checked under ASan).
        SmartPtr<Item> expected = makeSong();
        expected->own(nullptr);
        expected->partner = nullptr;
        EXPECT_EQ(toCompact(copy.get()), toCompact(expected.get())) << c.what;
    }
}

// A shared member that holds its own object would be a reference cycle.
TEST_F(JSONObjectTreeTest, SharedMemberHoldingItsOwnObjectIsRefused)
{
    std::string json = toJson(makeItem("r", 3).get());
    const std::string member = "\"shared(423)\" : null";
    const size_t at = json.find(member);
    ASSERT_NE(at, std::string::npos);
    json.replace(at, member.size(), "\"shared(423)\" : { object_ref : 1 }");
    try {
        fromJson(json);
        ADD_FAILURE();
    } catch (const modrix::io::SerializationException& e) {
        EXPECT_NE(e.getMessage().toStdString().find("cannot hold itself"), std::string::npos);
    }
}

// The writer's property filter decides what the text holds; what it leaves
// out reads back as its default.
TEST_F(JSONObjectTreeTest, LeftOutPropertiesReadBackAsDefaults)
{
    SmartPtr<Item> plain = makeItem("", 3);
    const std::string json = toJson(plain.get(), WriteOptions::nonDefaultProperties);
    EXPECT_EQ(json.find("\"count(402)\""), std::string::npos);
    EXPECT_EQ(json.find("\"title(406)\""), std::string::npos);
    EXPECT_EQ(json.find("managed_object_ID"), std::string::npos);
    EXPECT_NE(json.find("\"uuid(408)\""), std::string::npos);

    SmartPtr<Item> copy = fromJson(json);
    EXPECT_EQ(copy->getObjectId(), 0u);
    EXPECT_EQ(toCompact(copy.get()), toCompact(plain.get()));
}

} // namespace
} // namespace modrix::json_io::test
