#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "BigWireTree.h"
#include "WireSchema.h"
#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/AttributeValueExceptions.h"
#include "modrix/core/CompactBinaryObjectInput.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/CompactBinarySerializationFormat.h"
#include "modrix/core/InvalidExternalReferenceException.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/core/ReadExceptions.h"
#include "modrix/core/ReadInfo.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/RelationshipReadExceptions.h"
#include "modrix/core/WriteOptions.h"
#include "support/Sha256.h"

namespace modrix::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using wire::Item;
using wire::makeItem;
using wire::WireModule;
using Bytes = std::vector<uint8_t>;

// A vector stream of another class: the compact writer and reader keep their
// own walks for the plain vector stream, so this one takes the general walk.
class OtherStream final : public base::core::VectorOutputStream {
public:
    using VectorOutputStream::VectorOutputStream;
};

class ObjectTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = new Model();
        WireModule::ensureRegistered(*model);
    }

    wire::ItemClass& items() { return *WireModule::instance->itemClass; }

    static Bytes write(ModelObject* root, const WriteOptions* options = WriteOptions::nonTransientProperties)
    {
        return writeThrough(root, true, options);
    }

    // `plain`: through a plain vector stream (the writer's own walk), else
    // through an OtherStream (the general walk).
    static Bytes writeThrough(ModelObject* root, bool plain,
                              const WriteOptions* options = WriteOptions::nonTransientProperties)
    {
        Bytes bytes;
        SmartPtr<base::core::VectorOutputStream> stream(plain ? new base::core::VectorOutputStream(&bytes)
                                                              : new OtherStream(&bytes));
        SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(stream.get()));
        root->write(*output, options);
        return bytes;
    }

    SmartPtr<Item> read(const Bytes& bytes, ReadOptions* options = ReadOptions::nonTransientProperties,
                        ClassDefinition* expected = nullptr)
    {
        ClassDefinition* c = expected ? expected : &items();
        SmartPtr<ModelObject> root = c->readObjectFromData(bytes, options);
        return SmartPtr<Item>(static_cast<Item*>(root.get()));
    }

    // r (level 1, gain 0.5, flags 101): children [a (partner r), null]; shared a
    SmartPtr<Item> smallTree()
    {
        SmartPtr<Item> r = makeItem("r", 1);
        r->level = 1;
        r->gain = 0.5;
        r->flags = {true, false, true};
        r->note = String("transient");
        Item* a = r->add(makeItem("a", 2).get());
        a->partner = r.get();
        r->children.emplace_back(nullptr);
        r->shared = a;
        return r;
    }

    SmartPtr<Model> model;
};

const Bytes SMALL_TREE = {
    0x00, 0x00, 0x00, 0xC8,                          // item (200)
    0x00, 0x00, 0x00, 0x01, 'r',                     // name
    0x00, 0x00, 0x00, 0x01,                          // level 1
    0x3F, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // gain 0.5
    0x00, 0x00, 0x00, 0x03, 0xA0,                    // flags true false true
    //   children: a written in full ...
    0x00, 0x00, 0x00, 0xC8,                          //   item
    0x00, 0x00, 0x00, 0x01, 'a',                     //   name
    0x00, 0x00, 0x00, 0x00,                          //   level 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //   gain 0
    0x00, 0x00, 0x00, 0x00,                          //   flags: none
    0x00, 0x00, 0x00, 0x03,                          //   children: empty list
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,  //   partner: reference to r
    0x00, 0x00, 0x00, 0x00,                          //   shared: null
    0x00, 0x00, 0x00, 0x00,                          //   owned: null
    0x00, 0x00, 0x00, 0x00,                          // ... then a null item
    0x00, 0x00, 0x00, 0x03,                          // list end
    0x00, 0x00, 0x00, 0x00,                          // partner: null
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,  // shared: reference to a
    0x00, 0x00, 0x00, 0x00,                          // owned: null
};

const Bytes NUL = {0, 0, 0, 0};
const Bytes LIST_END = {0, 0, 0, 3};
Bytes REF(uint8_t n)
{
    return {0, 0, 0, 1, 0, 0, 0, n};
}

TEST_F(ObjectTreeTest, WritesWholeTreesByteForByte)
{
    struct Row {
        const char* what;
        std::function<SmartPtr<Item>()> build;
        Bytes expected;
    } rows[] = {
        {"shared object, reference back, null, list, bool array", [&] { return smallTree(); }, SMALL_TREE},
        {"class without id, owned child",
         [&] {
             SmartPtr<Item> n = makeItem("", 0, WireModule::instance->namedItemClass.get());
             n->own(makeItem("", 0, WireModule::instance->specialItemClass.get()).get());
             return n;
         },
         {0, 0, 0, 4, 0, 0, 0, 15, 'w', 'i', 'r', 'e', '.', 'n', 'a', 'm', 'e', 'd', '_', 'i', 't', 'e', 'm',
          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
          /* owned: special item (201) */ 0, 0, 0, 0xC9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SmartPtr<Item> root = row.build();
        const Bytes bytes = write(root.get());
        EXPECT_EQ(bytes, row.expected) << row.what;
        // What is read back writes the same bytes.
        EXPECT_EQ(write(read(bytes).get()), row.expected) << row.what;
    }
}

// Each write numbers its objects afresh: what an earlier write numbered (the
// same tree, a tree around the subtree, a write cut short by an exception)
// never turns into a reference; a write run inside another sees that one's
// numbering; an index pinned on an outside object is written as a reference
// until it is unpinned. The same through the compact writer (plain vector
// stream) and the general walk (a stream of another class).
TEST_F(ObjectTreeTest, EachWriteNumbersItsObjectsAfresh)
{
    // The non-transient filter, calling `hook` with the count of questions
    // so far before each answer.
    class Hooked final : public WriteOptions {
    public:
        explicit Hooked(std::function<void(int)> hook)
            : WriteOptions(WriteOptions::nonTransientProperties->getFilter()), mHook(std::move(hook))
        {
        }
        bool shouldWrite(ModelObject* object, PropertyDefinition* property) const override
        {
            mHook(++mAsked);
            return WriteOptions::shouldWrite(object, property);
        }

    private:
        std::function<void(int)> mHook;
        mutable int mAsked = 0;
    };
    // a alone, its partner written as `partner`.
    auto aWith = [](const Bytes& partner) {
        Bytes bytes = {0, 0, 0, 0xC8, 0, 0, 0, 1, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (const Bytes& part : {LIST_END, partner, NUL, NUL}) {
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
        return bytes;
    };

    for (bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain vector stream" : "stream of another class");
        auto write = [plain](ModelObject* root, const WriteOptions* options = WriteOptions::nonTransientProperties) {
            return writeThrough(root, plain, options);
        };
        SmartPtr<Item> r = smallTree();
        Item* a = r->children[0].get();
        // Before any other write: a's partner r goes in full, r's references to a as 1.
        const Bytes subtree = write(a);
        EXPECT_EQ(write(r.get()), SMALL_TREE);
        EXPECT_EQ(write(r.get()), SMALL_TREE);
        EXPECT_EQ(write(a), subtree);

        // Cut short once a is numbered (its fourth question is its flags).
        SmartPtr<Hooked> failing(new Hooked([](int asked) {
            if (asked == 10) {
                throw std::runtime_error("cut short");
            }
        }));
        EXPECT_THROW(write(r.get(), failing.get()), std::runtime_error);
        EXPECT_EQ(write(a), subtree);
        EXPECT_EQ(write(r.get()), SMALL_TREE);

        // A write of a inside the write of r, before r reaches a: r is
        // already numbered 1 there, a is 1 of the inner write; the outer
        // write then writes a in full as before.
        Bytes inner;
        SmartPtr<Hooked> nesting(new Hooked([&](int asked) {
            if (asked == 6) {
                inner = write(a);
            }
        }));
        EXPECT_EQ(write(r.get(), nesting.get()), SMALL_TREE);
        EXPECT_EQ(inner, aWith(REF(1)));
        EXPECT_EQ(r->getWriteIndex(), -1);
        EXPECT_EQ(a->getWriteIndex(), -1);

        r->setWriteIndex(7);
        EXPECT_EQ(write(a), aWith(REF(7)));
        EXPECT_EQ(r->getWriteIndex(), 7);
        EXPECT_EQ(a->getWriteIndex(), -1);
        r->setWriteIndex(-1);
        EXPECT_EQ(write(a), subtree);
    }
}

// A thread keeps some of the writer's state from write to write; a write
// from a destructor that runs as the thread ends, after that state is gone,
// still writes its tree.
struct PinnedTree {
    const char* what;
    SmartPtr<wire::Item> (*build)();
    const WriteOptions* writeOptions;
    ReadOptions* readOptions;
    std::size_t size;
    const char* sha256;
};

// The 100,001-item trees of the wire benches, pinned to the bytes the writer
// gave them before it took values straight from the objects and packed texts
// and bool arrays in words: stored documents and the other side of the
// protocol depend on every byte. Both walks must give them, and a read of
// them must write them again unchanged.
TEST_F(ObjectTreeTest, LargeTreesKeepTheirBytes)
{
    const PinnedTree trees[] = {
        {"one name, non-transient", &wirebench::bigTree, WriteOptions::nonTransientProperties,
         ReadOptions::nonTransientProperties, 4934890,
         "9187998abc3597f37d505f83564060706d23079865f0682518d4870f9ca6098a"},
        {"distinct names and two classes, non-transient", &wirebench::realisticTree,
         WriteOptions::nonTransientProperties, ReadOptions::nonTransientProperties, 5315191,
         "252de8d282f8666750a3242ef6752c049c2ff5df10448a7882e508cc9ee0a715"},
        {"distinct names and two classes, every property", &wirebench::realisticTree, WriteOptions::allProperties,
         ReadOptions::allProperties, 6115199, "dcd9427a73c31251948bd1ba063bbe72cb9807ddc0b9ea60df319b181639db34"},
    };
    for (const PinnedTree& tree : trees) {
        SCOPED_TRACE(tree.what);
        const SmartPtr<wire::Item> root = tree.build();
        const Bytes bytes = writeThrough(root.get(), true, tree.writeOptions);
        EXPECT_EQ(bytes.size(), tree.size);
        EXPECT_EQ(support::sha256Hex(bytes), tree.sha256);
        EXPECT_TRUE(writeThrough(root.get(), false, tree.writeOptions) == bytes) << "the general walk differs";

        const SmartPtr<ModelObject> read = root->getClassDefinition()->readObjectFromData(bytes, tree.readOptions);
        EXPECT_TRUE(writeThrough(read.get(), true, tree.writeOptions) == bytes) << "the tree read back writes otherwise";
    }
}

TEST_F(ObjectTreeTest, WritesFromDestructorsAtThreadExit)
{
    SmartPtr<Item> root = smallTree();
    Bytes atExit;
    std::thread([&] {
        struct WritesAtExit {
            Item* root;
            Bytes* out;
            ~WritesAtExit() { *out = ObjectTreeTest::write(root); }
        };
        // Made before the thread's first write, so destroyed after what that write keeps.
        thread_local WritesAtExit last{root.get(), &atExit};
        EXPECT_EQ(ObjectTreeTest::write(last.root), SMALL_TREE);
    }).join();
    EXPECT_EQ(atExit, SMALL_TREE);
}

// The compact writer packs bool arrays itself: the same bytes as the
// output's own packing (a stream of another class takes the general walk),
// for lengths around each byte boundary and mixed patterns.
TEST_F(ObjectTreeTest, BoolArraysPackAlikeThroughEitherWalk)
{
    auto write = [](ModelObject* root, bool plain) { return writeThrough(root, plain); };
    for (std::size_t count : {0, 1, 7, 8, 9, 15, 16, 17, 70}) {
        SmartPtr<Item> item = makeItem("f");
        for (std::size_t i = 0; i < count; ++i) {
            item->flags.push_back((i * 7 + i / 3) % 3 != 0);
        }
        EXPECT_EQ(write(item.get(), true), write(item.get(), false)) << count << " flags";
    }
}

// The compact writer walks lists and classes itself: the same bytes as the
// general walk (a stream of another class takes it) for lists of every length
// around the writer's look-ahead, holding objects, nulls, references back and
// nested lists, and for a tree of more classes than it looks through one by one.
TEST_F(ObjectTreeTest, ListsAndClassesWriteAlikeThroughEitherWalk)
{
    auto write = [](ModelObject* root, bool plain, const WriteOptions* options) {
        return writeThrough(root, plain, options);
    };
    wire::ItemClass* classes[] = {&items(), WireModule::instance->specialItemClass.get(),
                                  WireModule::instance->namedItemClass.get(),
                                  WireModule::instance->abstractItemClass.get()};
    auto tree = [&](std::size_t count) {
        SmartPtr<Item> root = makeItem("r", 1);
        for (std::size_t i = 0; i < count; ++i) {
            switch (i % 4) {
            case 0: {
                Item* child = root->add(makeItem("c", 0, classes[(i / 4) % 4]).get());
                for (std::size_t k = 0; k < i % 3 + 1; ++k) {
                    child->add(makeItem("g").get())->partner = child;
                }
                break;
            }
            case 1:
                root->children.emplace_back(nullptr);
                break;
            case 2:
                root->children.emplace_back(root->children[i - 2]);
                break;
            default:
                root->add(makeItem("p").get())->shared = root->children[i - 3];
            }
        }
        return root;
    };
    for (const WriteOptions* options : {WriteOptions::nonTransientProperties, WriteOptions::allProperties}) {
        for (std::size_t count : {0, 1, 2, 3, 4, 5, 6, 8, 9, 17, 40}) {
            SmartPtr<Item> root = tree(count);
            EXPECT_EQ(write(root.get(), true, options), write(root.get(), false, options)) << count << " elements";
        }
    }
    // Five classes, the pair's among them, met in turn.
    SmartPtr<ModelObject> pairObject(WireModule::instance->pairClass->newInstance());
    auto* pair = static_cast<wire::Pair*>(pairObject.get());
    pair->initRelationships();
    pair->first = tree(17);
    pair->items.emplace_back(tree(5));
    pair->items.emplace_back(makeItem("n", 0, classes[2]));
    EXPECT_EQ(write(pair, true, WriteOptions::nonTransientProperties),
              write(pair, false, WriteOptions::nonTransientProperties));
}

// A document's shape, written by the compact writer's own walk, whose items'
// texts, numbers and flags it reads straight from their fields: the same
// bytes as the general walk, object by object through the output's
// operations. Names of every length around the writer's blocks of eight and
// four, texts that are not ASCII (each alone and after ASCII blocks), flag
// arrays up to past two words, two classes mixed, references back and across
// tracks, owned items, through each kind of filter, into output that grows
// many times.
TEST_F(ObjectTreeTest, DocumentsWriteAlikeThroughEitherWalk)
{
    const char* const kinds[] = {"", "K", "Snr", "Bass", "Vox12", "Lead 1", "Pad 12a", "Chords 1",
                                 "Strings 10", "Perc and loops", "Caf\xC3\xA9", "Kick \xE2\x99\xAA",
                                 "Long name \xF0\x9F\x8E\xB9 here"};
    wire::ItemClass* special = WireModule::instance->specialItemClass.get();
    SmartPtr<Item> root = makeItem("Project");
    Item* previous = nullptr;
    Item* previousTrack = nullptr;
    for (int t = 0; t < 12; ++t) {
        Item* track = root->add(makeItem(("Trk" + std::to_string(t + 1)).c_str()).get());
        for (int i = 0; i < 40; ++i) {
            const std::string name = std::string(kinds[(t * 7 + i) % 13]) + (i % 3 == 0 ? "" : std::to_string(i));
            Item* item = track->add(makeItem(name.c_str(), 0, i % 5 == 4 ? special : nullptr).get());
            item->level = i % 7 == 0 ? -i : i;
            item->gain = i % 4 == 0 ? 0.0 : -0.25 * i;
            for (int f = 0; f < (i * 11) % 141; ++f) {
                item->flags.push_back((f * 5 + i) % 3 == 0);
            }
            item->partner = previous;
            if (i % 10 == 0 && previousTrack != nullptr) {
                item->shared = previousTrack;
            }
            if (i % 9 == 3) {
                item->own(makeItem(kinds[i % 13]).get());
                item->owned->note = String(kinds[(i + 1) % 13]);
            }
            item->note = String(name.c_str());
            previous = item;
        }
        previousTrack = track;
    }
    for (const WriteOptions* options :
         {WriteOptions::nonTransientProperties, WriteOptions::allProperties, WriteOptions::nonDefaultProperties}) {
        const Bytes plain = writeThrough(root.get(), true, options);
        EXPECT_GT(plain.size(), 16384u);
        EXPECT_EQ(plain, writeThrough(root.get(), false, options)) << options->getName().toStdString();
    }
}

TEST_F(ObjectTreeTest, ReadsSharedObjectsOnceAndLinksTheTree)
{
    SmartPtr<Item> r = read(SMALL_TREE);
    ASSERT_EQ(r->children.size(), 2u);
    Item* a = r->children[0].get();
    EXPECT_EQ(r->children[1].get(), nullptr);
    EXPECT_EQ(r->shared.get(), a);
    EXPECT_EQ(a->partner, r.get());
    EXPECT_EQ(a->getParent(), r.get());
    EXPECT_EQ(r->flags, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(r->gain, 0.5);
    EXPECT_EQ(r->getObjectId(), 0u);
    EXPECT_TRUE(r->note.isEmpty());
    // Write indexes are back at -1 after a write.
    SmartPtr<Item> source = smallTree();
    write(source.get());
    EXPECT_EQ(source->getWriteIndex(), -1);
    EXPECT_EQ(source->children[0]->getWriteIndex(), -1);
}

TEST_F(ObjectTreeTest, ReadsTreesFromFiles)
{
    char pattern[] = "/tmp/modrix-wire-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string directory(pattern + 1);
    const String path((directory + "/tree.bin").c_str());
    base::core::FileSystem* files = base::core::LocalFileSystem::getInstance();
    {
        SmartPtr<base::core::OutputStream> out = files->createOutputStream(path, nullptr);
        SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(out.get()));
        smallTree()->write(*output, WriteOptions::nonTransientProperties);
        output->close();
    }
    SmartPtr<CompactBinarySerializationFormat> format(
        new CompactBinarySerializationFormat(model.get(), ReadOptions::nonTransientProperties));
    SmartPtr<ModelObject> root =
        items().readObjectFromFile(files, path, format.get(), ReadOptions::nonTransientProperties);
    EXPECT_EQ(write(root.get()), SMALL_TREE);
    files->deleteRecursively(String(directory.c_str()));
}

TEST_F(ObjectTreeTest, AllPropertiesCarryObjectIdsAndTransientMembers)
{
    SmartPtr<Item> source = smallTree();
    SmartPtr<Item> r = read(write(source.get(), WriteOptions::allProperties), ReadOptions::allProperties);
    EXPECT_EQ(r->getObjectId(), 1u);
    EXPECT_EQ(r->children[0]->getObjectId(), 2u);
    EXPECT_EQ(r->note, String("transient"));
}

TEST_F(ObjectTreeTest, TreesBeyondSixteenBitIndexesReadBackIdentical)
{
    constexpr int count = 70000;
    SmartPtr<Item> root = makeItem("root");
    for (int i = 0; i < count; ++i) {
        Item* child = root->add(makeItem(("c" + std::to_string(i)).c_str()).get());
        child->level = i % 100;
        // Cross references to objects written earlier, numbered past 65,535.
        child->partner = root->children[static_cast<std::size_t>(i / 2)].get();
        if (i % 3 == 1) {
            child->shared = root->children[static_cast<std::size_t>(i * 2 / 3)].get();
        }
    }
    const Bytes bytes = write(root.get());
    SmartPtr<Item> copy = read(bytes);
    ASSERT_EQ(copy->children.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Item& c = *copy->children[static_cast<std::size_t>(i)];
        ASSERT_EQ(c.name.toStdString(), "c" + std::to_string(i));
        ASSERT_EQ(c.level, i % 100);
        ASSERT_EQ(c.partner, copy->children[static_cast<std::size_t>(i / 2)].get()) << i;
        ASSERT_EQ(c.shared.get(), i % 3 == 1 ? copy->children[static_cast<std::size_t>(i * 2 / 3)].get() : nullptr)
            << i;
    }
    EXPECT_EQ(write(copy.get()), bytes);
}

bool allButGain(PropertyDefinition* property)
{
    return !property->isTransient() && property->getName() != String("gain");
}

bool allButGainWriting(ModelObject*, PropertyDefinition* property)
{
    return allButGain(property);
}

// Answers a member id the class does not have for one property, as a stream
// from a newer schema would.
class RenamingInput final : public CompactBinaryObjectInput {
public:
    RenamingInput(base::core::InputStream* stream, Model* model, const char* renamed)
        : CompactBinaryObjectInput(stream, model, ReadOptions::nonTransientProperties), mRenamed(renamed)
    {
    }
    modrix::io::PropertyIdentifier readPropertyBegin() override
    {
        modrix::io::PropertyIdentifier identifier = CompactBinaryObjectInput::readPropertyBegin();
        if (identifier.name == mRenamed) {
            identifier = {String("unknown"), 9999};
        }
        return identifier;
    }

private:
    String mRenamed;
};

TEST_F(ObjectTreeTest, FiltersDropAndKeepTheRightMembers)
{
    SmartPtr<Item> source = smallTree();
    source->gain = 0.25;
    source->children[0]->gain = 0.75;

    // Both sides leave "gain" out: it is reset to its default (0) on reading.
    SmartPtr<WriteOptions> writeOptions(new WriteOptions(allButGainWriting));
    SmartPtr<ReadOptions> readOptions(new ReadOptions(allButGain));
    SmartPtr<Item> r = read(write(source.get(), writeOptions.get()), readOptions.get());
    EXPECT_EQ(r->gain, 0.0);
    EXPECT_EQ(r->level, 1);
    EXPECT_EQ(r->shared.get(), r->children[0].get());

    // A stored member the class does not know is skipped; the required
    // member it was meant to be is then missing.
    const Bytes bytes = write(source.get());
    SmartPtr<base::core::VectorInputStream> stream(new base::core::VectorInputStream(&bytes));
    SmartPtr<RenamingInput> input(new RenamingInput(stream.get(), model.get(), "gain"));
    try {
        items().readObject(*input, ReadOptions::nonTransientProperties);
        ADD_FAILURE();
    } catch (const MissingPropertyException& e) {
        EXPECT_EQ(e.getMessage(), String("Required property gain in class wire.item not found."));
    }

    // A skipped list's objects are still read and numbered, so the later
    // reference to a still finds it.
    SmartPtr<base::core::VectorInputStream> again(new base::core::VectorInputStream(&bytes));
    SmartPtr<RenamingInput> skipping(new RenamingInput(again.get(), model.get(), "children"));
    SmartPtr<ModelObject> skipped = items().readObject(*skipping, ReadOptions::nonTransientProperties);
    auto* withoutChildren = static_cast<Item*>(skipped.get());
    EXPECT_TRUE(withoutChildren->children.empty());
    ASSERT_NE(withoutChildren->shared.get(), nullptr);
    EXPECT_EQ(withoutChildren->shared->name, String("a"));
    EXPECT_EQ(withoutChildren->shared->partner, withoutChildren);

    // nonDefaultProperties leaves out a member at its default but keeps a
    // required one.
    EXPECT_FALSE(WriteOptions::nonDefaultProperties->shouldWrite(source.get(), items().level.get()) &&
                 source->level == 0);
    source->level = 0;
    EXPECT_FALSE(WriteOptions::nonDefaultProperties->shouldWrite(source.get(), items().level.get()));
    EXPECT_TRUE(WriteOptions::nonDefaultProperties->shouldWrite(source.get(), items().gain.get()));
    EXPECT_FALSE(WriteOptions::nonDefaultProperties->shouldWrite(source.get(), items().note.get()));
    EXPECT_TRUE(WriteOptions::nonTransientProperties->shouldWrite(source.get(), items().level.get()));
    EXPECT_FALSE(WriteOptions::nonTransientProperties->shouldWrite(source.get(), items().note.get()));
    EXPECT_TRUE(WriteOptions::allProperties->shouldWrite(source.get(), items().note.get()));
}

TEST_F(ObjectTreeTest, CloningResetsTransientMembersAndRedirectsInnerReferences)
{
    SmartPtr<Item> source = smallTree();
    Item* a = source->children[0].get();
    a->own(makeItem("o", 9).get());

    SmartPtr<ModelObject> made = source->clone();
    auto* copy = static_cast<Item*>(made.get());
    ASSERT_NE(copy, source.get());
    EXPECT_EQ(copy->getObjectId(), 0u);
    EXPECT_TRUE(copy->note.isEmpty());
    EXPECT_EQ(copy->flags, source->flags);
    Item* aCopy = copy->children[0].get();
    EXPECT_NE(aCopy, a);
    EXPECT_EQ(aCopy->getObjectId(), 0u);
    EXPECT_EQ(aCopy->getParent(), copy);
    EXPECT_EQ(aCopy->partner, copy);
    EXPECT_EQ(copy->shared.get(), aCopy);
    EXPECT_EQ(aCopy->owned->getObjectId(), 0u);
    EXPECT_EQ(copy->children[1].get(), nullptr);
    // The source is unchanged.
    EXPECT_EQ(source->getObjectId(), 1u);
    EXPECT_EQ(source->shared.get(), a);
    EXPECT_EQ(a->owned->getObjectId(), 9u);

    // A weak reference that leads back up from the clone root is left out.
    SmartPtr<ModelObject> subtree = a->clone();
    EXPECT_EQ(static_cast<Item*>(subtree.get())->partner, nullptr);
}

TEST_F(ObjectTreeTest, BadStreamsEndInTheReadersExceptions)
{
    auto withByte = [](std::size_t at, uint8_t value) {
        Bytes bytes = SMALL_TREE;
        bytes[at] = value;
        return bytes;
    };
    const std::size_t levelAt = 12;        // low byte of the root's level
    const std::size_t partnerRefAt = 62;   // low byte of a's reference to r
    ClassDefinition* special = WireModule::instance->specialItemClass.get();

    auto expectThrow = [&](const Bytes& bytes, ClassDefinition* expected, auto exceptionTag, const char* what) {
        using E = typename decltype(exceptionTag)::type;
        try {
            read(bytes, ReadOptions::nonTransientProperties, expected);
            ADD_FAILURE() << what;
        } catch (const E&) {
        } catch (const base::core::Exception& e) {
            ADD_FAILURE() << what << ": " << e.getMessage().toStdString();
        }
    };
    struct Unexpected { using type = UnexpectedObjectTypeException; };
    struct Abstract { using type = CannotReadAbstractObjectException; };
    struct BadReference { using type = BadObjectReferenceException; };
    struct OutOfRange { using type = ValueOutOfRangeException; };
    struct TooLong { using type = StringTooLongException; };

    expectThrow(SMALL_TREE, special, Unexpected{}, "superclass where a subclass is expected");
    expectThrow(withByte(3, 0xCA), &items(), Abstract{}, "abstract root class");
    expectThrow(withByte(partnerRefAt, 0), &items(), BadReference{}, "reference 0");
    expectThrow(withByte(partnerRefAt, 3), &items(), BadReference{}, "reference beyond the objects read");
    expectThrow(withByte(levelAt, 101), &items(), OutOfRange{}, "level above its maximum");
    Bytes longName = {0, 0, 0, 0xC8, 0, 0, 0, 9, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
    expectThrow(longName, &items(), TooLong{}, "name of nine code points");
    // The default read options resolve no external reference.
    Bytes external(SMALL_TREE.begin(), SMALL_TREE.begin() + 79);
    external.insert(external.end(), {0, 0, 0, 2, 0, 0, 0, 1, '7'});
    external.insert(external.end(), SMALL_TREE.begin() + 83, SMALL_TREE.end());
    try {
        read(external, ReadOptions::nonTransientProperties);
        ADD_FAILURE();
    } catch (const InvalidExternalReferenceException& e) {
        EXPECT_EQ(e.getMessage(), String("Invalid external reference 7 for relationship partner in class wire.item."));
        EXPECT_EQ(e.getPropertyDefinition(), items().partner.get());
    }

    // A root of a subclass reads where its superclass is expected.
    SmartPtr<Item> subclassRoot = makeItem("s", 0, WireModule::instance->specialItemClass.get());
    EXPECT_EQ(read(write(subclassRoot.get()))->getClassDefinition(), special);

    // A strong member given a reference to its owner, or to an object that is
    // already a child elsewhere, is refused: the tree would become a graph.
    for (uint8_t reference : {1, 2}) {
        Bytes bytes(SMALL_TREE.begin(), SMALL_TREE.end() - 4);
        bytes.insert(bytes.end(), {0, 0, 0, 1, 0, 0, 0, reference});
        EXPECT_THROW(read(bytes), modrix::io::SerializationException) << int(reference);
    }
    try {
        read(withByte(levelAt, 101));
    } catch (const ValueOutOfRangeException& e) {
        EXPECT_EQ(e.getMessage(), String("Invalid value 101 for attribute level in class wire.item:\n"
                                         "Expected a value in the range -100...100."));
    }
}

TEST_F(ObjectTreeTest, RelationshipsKeepTheirNullAndCountRules)
{
    wire::PairClass& pairs = *WireModule::instance->pairClass;
    auto pairBytes = [](const Bytes& first, int count) {
        Bytes bytes = {0, 0, 0, 203};
        bytes.insert(bytes.end(), first.begin(), first.end());
        for (int i = 0; i < count; ++i) {
            bytes.insert(bytes.end(), {0, 0, 0, 0xC9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        }
        bytes.insert(bytes.end(), {0, 0, 0, 3});
        return bytes;
    };
    const Bytes item = {0, 0, 0, 0xC9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes null = {0, 0, 0, 0};
    EXPECT_NO_THROW(pairs.readObjectFromData(pairBytes(item, 2), ReadOptions::nonTransientProperties));
    try {
        pairs.readObjectFromData(pairBytes(null, 1), ReadOptions::nonTransientProperties);
        ADD_FAILURE();
    } catch (const NullValueNotAllowedException& e) {
        EXPECT_EQ(e.getMessage(), String("Null value is not allowed for relationship first in class wire.pair."));
    }
    for (int count : {0, 3}) {
        try {
            pairs.readObjectFromData(pairBytes(item, count), ReadOptions::nonTransientProperties);
            ADD_FAILURE() << count;
        } catch (const InvalidNumberOfObjectsInOneToManyRelationshipException& e) {
            EXPECT_EQ(e.getCount(), static_cast<uint32_t>(count));
            EXPECT_EQ(e.getMessage().toStdString(), "Invalid number of objects (" + std::to_string(count) +
                                                        ") found in one to many relationship items in class "
                                                        "wire.pair.");
        }
    }
}

TEST_F(ObjectTreeTest, NestingBeyondTheReadersBoundIsRefused)
{
    auto chain = [](int depth) {
        SmartPtr<Item> root = makeItem("0");
        Item* last = root.get();
        for (int i = 1; i < depth; ++i) {
            last->own(makeItem("n").get());
            last = last->owned.get();
        }
        return root;
    };
    EXPECT_NO_THROW(read(write(chain(ReadInfo::MAX_DEPTH).get())));
    EXPECT_THROW(read(write(chain(ReadInfo::MAX_DEPTH + 1).get())), modrix::io::SerializationException);
}

// One wire.item with a one-letter name, level 0, gain 0, no flags, and the
// given relationship values (the children without their list end).
Bytes itemBytes(char name, const Bytes& children, const Bytes& partner, const Bytes& shared, const Bytes& owned)
{
    Bytes bytes = {0, 0, 0, 0xC8, 0, 0, 0, 1, static_cast<uint8_t>(name), 0, 0, 0, 0, 0, 0, 0, 0,
                   0, 0, 0, 0,    0, 0, 0, 0};
    for (const Bytes* part : {&children, &LIST_END, &partner, &shared, &owned}) {
        bytes.insert(bytes.end(), part->begin(), part->end());
    }
    return bytes;
}

TEST_F(ObjectTreeTest, CountedMembersThatWouldCloseACycleAreRefused)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"shared member holding its own object", itemBytes('r', {}, NUL, REF(1), NUL)},
        {"shared member holding the object that contains it",
         itemBytes('r', itemBytes('a', {}, NUL, REF(1), NUL), NUL, NUL, NUL)},
        {"shared member of an owned object holding that object",
         itemBytes('r', {}, NUL, NUL, itemBytes('a', {}, NUL, REF(2), NUL))},
        {"strong member holding the object that contains it",
         itemBytes('r', itemBytes('a', {}, NUL, NUL, REF(1)), NUL, NUL, NUL)},
    };
    for (const Case& c : cases) {
        try {
            read(c.bytes);
            ADD_FAILURE() << c.what;
        } catch (const modrix::io::SerializationException& e) {
            EXPECT_NE(e.getMessage().toStdString().find("An object cannot hold itself or an object that contains it"),
                      std::string::npos)
                << c.what << ": " << e.getMessage().toStdString();
        }
    }
    // Counted members holding objects that are complete stay as they were.
    SmartPtr<Item> root = read(itemBytes('r', itemBytes('a', {}, NUL, NUL, NUL), NUL, REF(2), NUL));
    EXPECT_EQ(root->shared.get(), root->children[0].get());
}

TEST_F(ObjectTreeTest, WeakMembersNeverOutliveTheirTargets)
{
    const Bytes b = itemBytes('b', {}, NUL, NUL, NUL);
    struct Case {
        const char* what;
        Bytes bytes;
        const char* partner; // name of the root's partner after the read, or null
    };
    const Case cases[] = {
        {"target carried in the weak slot, held by nothing", itemBytes('r', {}, b, NUL, NUL), nullptr},
        {"target carried in the weak slot, then held by a shared member", itemBytes('r', {}, b, REF(2), NUL), "b"},
        {"target owned by the tree", itemBytes('r', b, REF(2), NUL, NUL), "b"},
        {"target is the root", itemBytes('r', {}, REF(1), NUL, NUL), "r"},
    };
    for (const Case& c : cases) {
        SmartPtr<Item> root = read(c.bytes);
        if (c.partner == nullptr) {
            EXPECT_EQ(root->partner, nullptr) << c.what;
        } else {
            ASSERT_NE(root->partner, nullptr) << c.what;
            EXPECT_EQ(root->partner->name, String(c.partner)) << c.what;
        }
        // Writing the tree again touches only live objects (checked under ASan).
        EXPECT_EQ(read(write(root.get()))->partner == nullptr, c.partner == nullptr) << c.what;
    }
}

TEST_F(ObjectTreeTest, WeakMembersLoseTargetsThatAHookLetGoDuringTheRead)
{
    // x owns b in place and lets it go in its own hook; the root's partner
    // names b afterwards. Only the table then holds b, and it goes with the
    // table: the partner must not be left pointing at it.
    const Bytes b = itemBytes('b', {}, NUL, NUL, NUL);
    const Bytes bytes = itemBytes('r', itemBytes('x', {}, NUL, NUL, b), REF(3), NUL, NUL);
    Item::onObjectRead = [](Item& item) {
        if (item.name == String("x") && item.owned) {
            item.owned->setParentLink(nullptr);
            item.owned = nullptr;
        }
    };
    SmartPtr<Item> root;
    try {
        root = read(bytes);
    } catch (...) {
        Item::onObjectRead = nullptr;
        throw;
    }
    Item::onObjectRead = nullptr;
    EXPECT_EQ(root->partner, nullptr);
    EXPECT_EQ(root->children.at(0)->owned, nullptr);
    // Without the hook the same bytes keep the partner, held by x.
    root = read(bytes);
    ASSERT_NE(root->partner, nullptr);
    EXPECT_EQ(root->partner, root->children.at(0)->owned.get());
}

bool allButChildren(PropertyDefinition* property)
{
    return !property->isTransient() && property->getName() != String("children");
}

// A vector stream of another class: readers take their general, call-by-call
// path on it.
class OtherVectorInputStream final : public base::core::VectorInputStream {
public:
    using VectorInputStream::VectorInputStream;
};

// Read texts go into their objects, through either reader: each name as
// written; the compact reader shares a short text's buffer once it repeats;
// and once the read ends every buffer is held by the names that show it and
// nothing else, so releasing the tree frees them all.
TEST_F(ObjectTreeTest, ReadNamesAreHeldOnlyByTheirObjects)
{
    const std::vector<const char*> names = {"dup", "x1", "dup", "B\xc3\xa4ss", "dup", "x2", "B\xc3\xa4ss"};
    SmartPtr<Item> written = makeItem("r");
    for (const char* name : names) {
        written->add(makeItem(name).get());
    }
    const Bytes bytes = write(written.get());
    for (bool plain : {true, false}) {
        SmartPtr<base::core::InputStream> stream(plain ? new base::core::VectorInputStream(&bytes)
                                                       : new OtherVectorInputStream(&bytes));
        SmartPtr<CompactBinaryObjectInput> input(
            new CompactBinaryObjectInput(stream.get(), model.get(), ReadOptions::nonTransientProperties));
        SmartPtr<ModelObject> root = items().readObject(*input, ReadOptions::nonTransientProperties);
        auto* r = static_cast<Item*>(root.get());
        ASSERT_EQ(r->children.size(), names.size()) << plain;
        std::vector<const String*> texts = {&r->name};
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(r->children[i]->name, String(names[i])) << plain << " " << i;
            texts.push_back(&r->children[i]->name);
        }
        for (const String* text : texts) {
            const auto holders = std::count_if(texts.begin(), texts.end(), [&](const String* other) {
                return other->getBuffer() == text->getBuffer();
            });
            EXPECT_EQ(text->getBuffer()->getRefCount(), holders) << plain << " " << text->toStdString();
        }
        if (plain) {
            EXPECT_NE(r->children[0]->name.getBuffer(), r->children[2]->name.getBuffer());
            EXPECT_EQ(r->children[2]->name.getBuffer(), r->children[4]->name.getBuffer());
        }
    }
}

TEST_F(ObjectTreeTest, ReadTreesAnnounceThemselvesWhereTheirObjectsAsk)
{
    // r: children [n1, q], owned n2; n1 (notifying): children [x, y];
    // y: children [n3]; n3 (notifying): children [v]; n2 (notifying):
    // children [w]. Children first, each notifying object announcing the
    // subtree of each child in turn.
    wire::SubItemClass* notifying = WireModule::instance->notifyingItemClass.get();
    SmartPtr<Item> r = makeItem("r");
    Item* n1 = r->add(makeItem("n1", 0, notifying).get());
    r->add(makeItem("q").get());
    r->own(makeItem("n2", 0, notifying).get());
    n1->add(makeItem("x").get());
    Item* y = n1->add(makeItem("y").get());
    y->add(makeItem("n3", 0, notifying).get())->add(makeItem("v").get());
    r->owned->add(makeItem("w").get());
    const Bytes bytes = write(r.get());

    std::vector<std::string> log;
    Item::onAttachedUnder = [&log](Item& item, ModelObject& ancestor) {
        log.push_back(item.name.toStdString() + " under " + static_cast<Item&>(ancestor).name.toStdString());
    };
    const auto announced = [&](bool plain, const char* grown) {
        log.clear();
        // A hook may grow the tree before it is announced: the new child is
        // announced too.
        Item::onObjectRead = [grown](Item& item) {
            if (grown != nullptr && item.name == String(grown)) {
                item.add(makeItem("h").get());
            }
        };
        SmartPtr<base::core::InputStream> stream(plain ? new base::core::VectorInputStream(&bytes)
                                                       : new OtherVectorInputStream(&bytes));
        SmartPtr<CompactBinaryObjectInput> input(
            new CompactBinaryObjectInput(stream.get(), model.get(), ReadOptions::nonTransientProperties));
        SmartPtr<ModelObject> root = items().readObject(*input, ReadOptions::nonTransientProperties);
        Item::onObjectRead = nullptr;
        std::vector<std::string> fromRead = log;
        // Announced again by the tree on its own: the same, once more.
        log.clear();
        root->notifyTreeAttached();
        EXPECT_EQ(fromRead, log);
        return fromRead;
    };
    using Log = std::vector<std::string>;
    const Log expected{"v under n3", "x under n1", "v under n1", "n3 under n1", "y under n1", "w under n2"};
    const Log grown{"v under n3", "h under n1", "x under n1", "v under n1", "n3 under n1", "y under n1", "w under n2"};
    for (bool plain : {true, false}) {
        EXPECT_EQ(announced(plain, nullptr), expected) << plain;
        EXPECT_EQ(announced(plain, "x"), grown) << plain;
    }
    Item::onAttachedUnder = nullptr;
}

TEST_F(ObjectTreeTest, TreesReadFromPlainVectorsAsFromAnyStream)
{
    // Everything a read leaves behind, as text: the tree (all members,
    // references as numbers), the input's record of the object last begun,
    // and what a second read from the same input then gives; or the
    // exception.
    std::function<std::string(const Bytes&, ReadOptions*, ReadOptions*, ClassDefinition*, bool, int)> outcome =
        [&](const Bytes& bytes, ReadOptions* inputOptions, ReadOptions* readOptions, ClassDefinition* expected,
            bool plain, int reads) {
            SmartPtr<base::core::InputStream> stream(plain ? new base::core::VectorInputStream(&bytes)
                                                           : new OtherVectorInputStream(&bytes));
            SmartPtr<CompactBinaryObjectInput> input(
                new CompactBinaryObjectInput(stream.get(), model.get(), inputOptions));
            std::string text;
            for (int n = 0; n < reads; ++n) {
                try {
                    SmartPtr<ModelObject> root = expected->readObject(*input, readOptions);
                    for (uint8_t b : write(root.get(), WriteOptions::allProperties)) {
                        text += std::to_string(b) + ",";
                    }
                    text += " last " + std::to_string(input->getClassIdentifier().classId) +
                            input->getClassIdentifier().className.toStdString() + "; ";
                } catch (const base::core::Exception& e) {
                    text += std::string(typeid(e).name()) + ": " + e.getMessage().toStdString();
                    break;
                }
            }
            return text;
        };
    auto expectSame = [&](const Bytes& bytes, ReadOptions* inputOptions, ReadOptions* readOptions,
                          ClassDefinition* expected, const std::string& what, int reads = 1) {
        EXPECT_EQ(outcome(bytes, inputOptions, readOptions, expected, true, reads),
                  outcome(bytes, inputOptions, readOptions, expected, false, reads))
            << what;
    };

    // A tree with every kind of value: classes by id and by name, a
    // subclass, owned and listed children, nulls, references back and a weak
    // value whose target nothing holds.
    SmartPtr<Item> source = smallTree();
    Item* named = source->add(makeItem("n", 3, WireModule::instance->namedItemClass.get()).get());
    named->own(makeItem("s", 4, WireModule::instance->specialItemClass.get()).get());
    named->partner = source->children[0].get();
    named->owned->shared = source->children[0].get();
    named->owned->partner = named;
    const Bytes rich = write(source.get());
    const Bytes richAll = write(source.get(), WriteOptions::allProperties);
    Bytes twice = rich;
    twice.insert(twice.end(), rich.begin(), rich.end());
    const Bytes b = itemBytes('b', {}, NUL, NUL, NUL);

    SmartPtr<ReadOptions> withoutGain(new ReadOptions(allButGain));
    SmartPtr<WriteOptions> writeWithoutGain(new WriteOptions(allButGainWriting));
    auto concat = [](Bytes first, const Bytes& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    SmartPtr<ReadOptions> withoutChildren(new ReadOptions(allButChildren));
    ReadOptions* nonTransient = ReadOptions::nonTransientProperties;
    ReadOptions* all = ReadOptions::allProperties;
    wire::PairClass* pairs = WireModule::instance->pairClass.get();
    const Bytes pairItem = {0, 0, 0, 0xC9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto pair = [&](const Bytes& first, int count) {
        Bytes bytes = {0, 0, 0, 203};
        bytes.insert(bytes.end(), first.begin(), first.end());
        for (int i = 0; i < count; ++i) {
            bytes.insert(bytes.end(), pairItem.begin(), pairItem.end());
        }
        bytes.insert(bytes.end(), LIST_END.begin(), LIST_END.end());
        return bytes;
    };
    Bytes external(SMALL_TREE.begin(), SMALL_TREE.begin() + 79);
    external.insert(external.end(), {0, 0, 0, 2, 0, 0, 0, 1, '7'});
    external.insert(external.end(), SMALL_TREE.begin() + 83, SMALL_TREE.end());
    // Bool arrays whose lengths fall on, just short of and just past byte
    // ends, their bits in an irregular pattern.
    SmartPtr<Item> flagged = makeItem("flags");
    for (int length : {0, 1, 7, 8, 9, 16, 17, 63, 65}) {
        Item* item = flagged->add(makeItem("f").get());
        for (int i = 0; i < length; ++i) {
            item->flags.push_back((i * 5 + length) % 3 != 0);
        }
    }

    struct Case {
        const char* what;
        Bytes bytes;
        ReadOptions* inputOptions;
        ReadOptions* readOptions;
        ClassDefinition* expected;
    };
    const Case cases[] = {
        {"every kind of value", rich, nonTransient, nonTransient, &items()},
        {"object ids and transient members", richAll, all, all, &items()},
        {"subclass expected, superclass found", rich, nonTransient, nonTransient,
         WireModule::instance->specialItemClass.get()},
        {"stored member the read does not take: reset", rich, nonTransient, withoutGain.get(), &items()},
        {"stored list the read skips, its objects still numbered", rich, nonTransient, withoutChildren.get(),
         &items()},
        {"reader's filter narrower than the writer's", richAll, nonTransient, nonTransient, &items()},
        {"external reference", external, nonTransient, nonTransient, &items()},
        {"cycle through a shared member", itemBytes('r', itemBytes('a', {}, NUL, REF(1), NUL), NUL, NUL, NUL),
         nonTransient, nonTransient, &items()},
        {"cycle through a strong member", itemBytes('r', itemBytes('a', {}, NUL, NUL, REF(1)), NUL, NUL, NUL),
         nonTransient, nonTransient, &items()},
        {"weak target held by nothing", itemBytes('r', {}, b, NUL, NUL), nonTransient, nonTransient, &items()},
        {"weak target then held", itemBytes('r', {}, b, REF(2), NUL), nonTransient, nonTransient, &items()},
        {"weak target of a later child, held by nothing",
         itemBytes('r', concat(itemBytes('a', {}, NUL, NUL, NUL), itemBytes('c', {}, b, NUL, NUL)), NUL, NUL, NUL),
         nonTransient, nonTransient, &items()},
        {"weak target of a later child, then held",
         itemBytes('r', concat(itemBytes('a', {}, NUL, NUL, NUL), itemBytes('c', {}, b, NUL, NUL)), NUL, REF(4), NUL),
         nonTransient, nonTransient, &items()},
        {"unknown class in a list", itemBytes('r', {0, 0, 3, 0xE7}, NUL, NUL, NUL), nonTransient, nonTransient,
         &items()},
        {"unknown class in a skipped list", itemBytes('r', {0, 0, 3, 0xE7}, NUL, NUL, NUL), nonTransient,
         withoutChildren.get(), &items()},
        {"required member the input does not walk", write(source.get(), writeWithoutGain.get()), withoutGain.get(),
         nonTransient, &items()},
        {"bad reference in a list", itemBytes('r', REF(9), NUL, NUL, NUL), nonTransient, nonTransient, &items()},
        {"child listed twice", itemBytes('r', concat(b, REF(2)), NUL, NUL, NUL), nonTransient, nonTransient,
         &items()},
        {"external reference in a list", itemBytes('r', {0, 0, 0, 2, 0, 0, 0, 1, '7'}, NUL, NUL, NUL), nonTransient,
         nonTransient, &items()},
        {"pair", pair(pairItem, 2), nonTransient, nonTransient, pairs},
        {"pair without its first", pair(NUL, 1), nonTransient, nonTransient, pairs},
        {"pair with too many items", pair(pairItem, 3), nonTransient, nonTransient, pairs},
        {"pair with a list end for its first", pair(LIST_END, 1), nonTransient, nonTransient, pairs},
        {"bool arrays around byte ends", write(flagged.get()), nonTransient, nonTransient, &items()},
    };
    for (const Case& c : cases) {
        expectSame(c.bytes, c.inputOptions, c.readOptions, c.expected, c.what);
        for (std::size_t length = 0; length < c.bytes.size(); ++length) {
            const Bytes cut(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(length));
            expectSame(cut, c.inputOptions, c.readOptions, c.expected,
                       std::string(c.what) + ", cut at " + std::to_string(length));
        }
    }
    expectSame(twice, nonTransient, nonTransient, &items(), "two trees in turn", 3);

    // A hook links a child it has just read elsewhere, in a list and in an
    // owned slot: its owner must refuse it, either way alike.
    SmartPtr<Item> elsewhere = makeItem("e");
    Item::onObjectRead = [&elsewhere](Item& item) {
        if (item.name == String("a")) {
            item.setParentLink(&elsewhere->childrenMember());
        }
    };
    for (const Bytes& bytes : {itemBytes('r', itemBytes('a', {}, NUL, NUL, NUL), NUL, NUL, NUL),
                               itemBytes('r', {}, NUL, NUL, itemBytes('a', {}, NUL, NUL, NUL))}) {
        const std::string plain = outcome(bytes, nonTransient, nonTransient, &items(), true, 1);
        EXPECT_NE(plain.find("cannot be held"), std::string::npos) << plain;
        EXPECT_EQ(plain, outcome(bytes, nonTransient, nonTransient, &items(), false, 1));
    }
    Item::onObjectRead = nullptr;

    // Many names, some repeated, some of one length: texts read alike or
    // apart.
    SmartPtr<Item> names = makeItem("names");
    for (int i = 0; i < 300; ++i) {
        const std::string name = i % 7 == 0 ? "item" : "n" + std::to_string(i % 180);
        names->add(makeItem(name.c_str()).get());
    }
    const Bytes manyNames = write(names.get());
    expectSame(manyNames, nonTransient, nonTransient, &items(), "names");

    // Corrupted bytes end in the same exception, or the same tree, either way.
    std::mt19937 random(4711);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 4000; ++round) {
        const Case& c = cases[static_cast<std::size_t>(round) % 6];
        Bytes bytes = round % 10 == 9 ? manyNames : c.bytes;
        for (int k = 0, n = 1 + round % 3; k < n; ++k) {
            const std::size_t at = static_cast<std::size_t>(random()) % bytes.size();
            // Small values hit markers, counts and lengths more often.
            bytes[at] = static_cast<uint8_t>(round % 2 == 0 ? byte(random) : byte(random) % 6);
        }
        expectSame(bytes, c.inputOptions, c.readOptions, c.expected, "round " + std::to_string(round));
    }
}

TEST_F(ObjectTreeTest, TruncatedAndRandomInputNeverCrashes)
{
    for (std::size_t length = 0; length < SMALL_TREE.size(); ++length) {
        const Bytes cut(SMALL_TREE.begin(), SMALL_TREE.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THROW(read(cut), base::core::Exception) << length;
    }
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> small(0, 5);
    int succeeded = 0;
    for (int round = 0; round < 3000; ++round) {
        // Start from the valid message and corrupt a few bytes, or from
        // noise after a valid class marker, so that reading gets deep.
        Bytes bytes = SMALL_TREE;
        if (round % 2 == 0) {
            for (int k = 0; k <= small(random); ++k) {
                bytes[static_cast<std::size_t>(random() % bytes.size())] = static_cast<uint8_t>(byte(random));
            }
        } else {
            bytes.resize(4 + static_cast<std::size_t>(random() % 96));
            for (std::size_t i = 4; i < bytes.size(); ++i) {
                bytes[i] = static_cast<uint8_t>(small(random) == 0 ? byte(random) : small(random));
            }
        }
        try {
            read(bytes);
            ++succeeded;
        } catch (const base::core::Exception&) {
        }
    }
    EXPECT_LT(succeeded, 3000);
}

} // namespace
} // namespace modrix::core
