// Every concrete class of the generated schemas on the wire: an object with
// its defaults goes through compact binary write, read and write again and
// gives the same bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RegisterProtocolSchemaModules.h"
#include "RegisterSchemaModules.h"
#include "RegisterTestSchemaModules.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/TextEncoding.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/ObjectInput.h"
#include "modrix/io/SerializationException.h"
#include "modrix/json_io/JSONSerializationFormat.h"
#include "tst/Color.h"
#include "tst/Gadget.h"
#include "tst/GadgetsModule.h"
#include "tst/Part.h"
#include "tst/SpecialPart.h"

namespace modrix::gen {
namespace {

using base::core::SmartPtr;
using Bytes = std::vector<uint8_t>;

Bytes write(core::ModelObject* root)
{
    Bytes bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<core::CompactBinaryObjectOutput> output(new core::CompactBinaryObjectOutput(stream.get()));
    root->write(*output, core::WriteOptions::nonTransientProperties);
    return bytes;
}

bool hasRequiredToOne(core::ClassDefinition* c)
{
    for (core::PropertyDefinition* property : c->getProperties()) {
        auto* toOne = dynamic_cast<core::OneToOneRelationshipDefinition*>(property);
        if (toOne && !toOne->isNullAllowed() && !toOne->isTransient()) {
            return true;
        }
    }
    return false;
}

void collectConcreteClasses(core::ClassDefinition* c, std::vector<core::ClassDefinition*>& out)
{
    if (!c->isAbstract()) {
        out.push_back(c);
    }
    for (core::ClassDefinition* sub : c->getSubclasses()) {
        collectConcreteClasses(sub, out);
    }
}

// A concrete class at or below `c`, depth first: the first that needs no
// further required to-one when there is one (a matcher made of two
// matchers would otherwise nest without end), else the first.
core::ClassDefinition* concreteClassOf(core::ClassDefinition* c)
{
    std::vector<core::ClassDefinition*> candidates;
    collectConcreteClasses(c, candidates);
    for (core::ClassDefinition* candidate : candidates) {
        if (!hasRequiredToOne(candidate)) {
            return candidate;
        }
    }
    return candidates.empty() ? nullptr : candidates.front();
}

// An object of `c` with every property at its default and every required
// to-one filled with such an object of its target class, so that the reader
// accepts it.
SmartPtr<core::ModelObject> objectWithDefaults(core::ClassDefinition* c, int depth = 0)
{
    SmartPtr<core::ModelObject> object(c->newInstance());
    object->initRelationships();
    for (core::PropertyDefinition* property : c->getProperties()) {
        property->resetToDefault(object.get());
        auto* toOne = dynamic_cast<core::OneToOneRelationshipDefinition*>(property);
        if (toOne && !toOne->isNullAllowed() && !toOne->isTransient()) {
            core::ClassDefinition* target = concreteClassOf(toOne->getTargetClass());
            EXPECT_NE(target, nullptr) << c->getQualifiedName().toStdString() << "." << toOne->getName().toStdString();
            EXPECT_LT(depth, 8) << "required to-ones nest too deep below " << c->getQualifiedName().toStdString();
            if (target && depth < 8) {
                SmartPtr<core::ModelObject> value = objectWithDefaults(target, depth + 1);
                toOne->storeReadValue(object.get(), value.get());
                // A weak member holds no reference: its target lives on here.
                static std::vector<SmartPtr<core::ModelObject>> weakTargets;
                weakTargets.push_back(value);
            }
        }
    }
    return object;
}

bool hasRequiredWeakToOne(core::ClassDefinition* c)
{
    for (core::PropertyDefinition* property : c->getProperties()) {
        auto* toOne = dynamic_cast<core::OneToOneRelationshipDefinition*>(property);
        if (toOne && !toOne->isNullAllowed() && !toOne->isTransient() && toOne->isWeak()) {
            return true;
        }
    }
    return false;
}

void expectEveryConcreteClassRoundTrips(core::Model& model, size_t expectedClasses)
{
    size_t checked = 0;
    for (core::ClassDefinition* c : model.getClasses()) {
        if (c->isAbstract()) {
            continue;
        }
        SCOPED_TRACE(c->getQualifiedName().toStdString());
        SmartPtr<core::ModelObject> object = objectWithDefaults(c);
        Bytes first = write(object.get());
        SmartPtr<core::ModelObject> read = c->readObjectFromData(first, core::ReadOptions::nonTransientProperties);
        ASSERT_NE(read.get(), nullptr);
        EXPECT_EQ(read->getClassDefinition(), c);
        // A required weak to-one names an object outside this one-object
        // tree: the reader finds no such object, so that member reads back
        // empty and the bytes differ there alone.
        if (!hasRequiredWeakToOne(c)) {
            EXPECT_EQ(write(read.get()), first);
        }
        ++checked;
    }
    EXPECT_EQ(checked, expectedClasses);
}

TEST(SchemaWireTest, EveryEngineClassWithDefaultsWritesReadsAndWritesTheSameBytes)
{
    SmartPtr<core::Model> model(new core::Model());
    quonta::schema::registerSchemaModules(*model);
    expectEveryConcreteClassRoundTrips(*model, 497);
}

TEST(SchemaWireTest, EveryProtocolClassWithDefaultsWritesReadsAndWritesTheSameBytes)
{
    SmartPtr<core::Model> model(new core::Model());
    modrix::protocol::registerProtocolSchemaModules(*model);
    size_t concrete = 0;
    for (core::ClassDefinition* c : model->getClasses()) {
        concrete += !c->isAbstract();
    }
    expectEveryConcreteClassRoundTrips(*model, concrete);
}

// A gadget with a value in every member kind: numbers, a non-ASCII title,
// an enum, a UUID, a byte array, children and references among them.
SmartPtr<tst::Gadget> gadgetOfEveryMemberKind()
{
    tst::GadgetsModule* module = tst::GadgetsModule::instance;
    SmartPtr<tst::Gadget> g(static_cast<tst::Gadget*>(objectWithDefaults(module->gadgetClass.get()).get()));
    SmartPtr<tst::Part> a(static_cast<tst::Part*>(objectWithDefaults(module->partClass.get()).get()));
    SmartPtr<tst::Part> b(static_cast<tst::Part*>(objectWithDefaults(module->specialPartClass.get()).get()));
    a->setSize(7);
    g->setCount(-3);
    g->setSmallCount(15);
    g->publishBigCount(int64_t(1) << 40);
    g->setTitle(base::core::String("t\u00e4st"));
    g->setColor(tst::Color::green);
    g->setKey(base::core::UUID::parse(base::core::String("00010203-0405-0607-0809-0a0b0c0d0e0f")));
    g->setBlob({1, 2, 255});
    g->insertIntoParts(a.get(), 0);
    g->insertIntoParts(b.get(), 1);
    g->insertIntoFriends(b.get(), 0);
    g->setLink(a.get());
    return g;
}

TEST(SchemaWireTest, ATreeOfEveryMemberKindReadsBackAsWritten)
{
    SmartPtr<core::Model> model(new core::Model());
    quonta::test_schema::registerTestSchemaModules(*model);
    tst::GadgetsModule* module = tst::GadgetsModule::instance;
    SmartPtr<tst::Gadget> g = gadgetOfEveryMemberKind();

    Bytes first = write(g.get());
    SmartPtr<core::ModelObject> read =
        module->gadgetClass->readObjectFromData(first, core::ReadOptions::nonTransientProperties);
    auto* copy = dynamic_cast<tst::Gadget*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getCount(), -3);
    EXPECT_EQ(copy->getSmallCount(), 15);
    EXPECT_EQ(copy->getBigCount(), int64_t(1) << 40);
    EXPECT_EQ(copy->getColor(), tst::Color::green);
    EXPECT_EQ(copy->getBlob(), (std::vector<unsigned char>{1, 2, 255}));
    ASSERT_EQ(copy->getPartsCount(), 2u);
    EXPECT_EQ(copy->getPartsAt(0)->getSize(), 7);
    EXPECT_EQ(copy->getPartsAt(0)->getParent(), copy);
    EXPECT_EQ(copy->getFriendsAt(0), copy->getPartsAt(1));
    EXPECT_EQ(copy->getLink(), copy->getPartsAt(0));
    EXPECT_TRUE(copy->reactions.empty());  // read values bypass the accessors
    EXPECT_EQ(write(copy), first);
}

// Not the plain vector stream: the writer then takes the general walk, one
// ObjectOutput operation per value, instead of storing into the vector.
class GeneralWalkStream final : public base::core::VectorOutputStream {
public:
    using VectorOutputStream::VectorOutputStream;
};

Bytes writeAfterOneByte(core::ModelObject* root, const core::WriteOptions* options, base::core::EndianMode mode,
                        bool generalWalk)
{
    Bytes bytes{0xAB};
    SmartPtr<base::core::VectorOutputStream> stream(generalWalk ? new GeneralWalkStream(&bytes, nullptr, mode)
                                                                : new base::core::VectorOutputStream(&bytes, nullptr, mode));
    SmartPtr<core::CompactBinaryObjectOutput> output(new core::CompactBinaryObjectOutput(stream.get()));
    root->write(*output, options);
    return bytes;
}

bool everyOtherProperty(core::ModelObject*, core::PropertyDefinition* property)
{
    return property->getMemberId() % 2 == 0;
}

TEST(SchemaWireTest, WritingStraightIntoAVectorGivesTheBytesOfTheGeneralWalk)
{
    SmartPtr<core::WriteOptions> everyOther(new core::WriteOptions(everyOtherProperty));
    const core::WriteOptions* const options[] = {core::WriteOptions::nonTransientProperties,
                                                 core::WriteOptions::allProperties,
                                                 core::WriteOptions::nonDefaultProperties, everyOther.get()};
    auto expectSameBytes = [&](core::ModelObject* root) {
        for (const core::WriteOptions* o : options) {
            for (base::core::EndianMode mode : {base::core::BigEndian, base::core::LittleEndian}) {
                ASSERT_EQ(writeAfterOneByte(root, o, mode, false), writeAfterOneByte(root, o, mode, true))
                    << root->getClassDefinition()->getQualifiedName().toStdString() << ", options "
                    << (&o - options) << ", endian mode " << mode;
            }
        }
    };
    for (auto registerModules :
         {&quonta::schema::registerSchemaModules, &modrix::protocol::registerProtocolSchemaModules}) {
        SmartPtr<core::Model> model(new core::Model());
        registerModules(*model);
        for (core::ClassDefinition* c : model->getClasses()) {
            if (!c->isAbstract()) {
                expectSameBytes(objectWithDefaults(c).get());
            }
        }
    }
    SmartPtr<core::Model> model(new core::Model());
    quonta::test_schema::registerTestSchemaModules(*model);
    expectSameBytes(gadgetOfEveryMemberKind().get());
}

// A ring's peer is counted: a peer that names the ring itself, or the ring
// whose peer is being read, would close a cycle nothing frees. Both readers
// refuse it with the same message, as the fuzz targets' committed inputs of
// these trees expect.
TEST(SchemaWireTest, ARingWhosePeerNamesItselfOrItsParentIsRefused)
{
    SmartPtr<core::Model> model(new core::Model());
    quonta::test_schema::registerTestSchemaModules(*model);
    core::ClassDefinition* objects = model->getCoreModule()->getObjectClass();
    // One ring, or a ring holding a second, then a peer naming the first.
    auto compact = [](bool nested) {
        Bytes bytes = {0, 0, 0x23, 0x47};
        if (nested) {
            bytes.insert(bytes.end(), {0, 0, 0x23, 0x47});
        }
        bytes.insert(bytes.end(), {0, 0, 0, 1, 0, 0, 0, 1});
        return bytes;
    };
    auto json = [](bool nested) {
        const std::string self = "\"peer(9801)\" : { object_ref : 1 }";
        const std::string peer = nested ? "\"peer(9801)\" : { class : \"gadgets.ring(9031)\", object_id : 2, data : { " +
                                              self + " } }"
                                        : self;
        return "{ class : \"gadgets.ring(9031)\", object_id : 1, data : { " + peer + " } }";
    };
    auto readJson = [&](const std::string& text) {
        SmartPtr<base::core::MemoryInputStream> stream(
            new base::core::MemoryInputStream(text.data(), text.size(), &base::core::TextEncoding::UTF8));
        SmartPtr<io::ObjectInput> input = json_io::JSONSerializationFormat::getInstance()->createObjectInput(stream.get());
        return objects->readObject(*input, core::ReadOptions::allProperties);
    };
    const std::string message =
        "An object cannot hold itself or an object that contains it, in relationship peer in class gadgets.ring.";
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "peer names its parent" : "peer names itself");
        try {
            objects->readObjectFromData(compact(nested), core::ReadOptions::nonTransientProperties);
            ADD_FAILURE() << "compact read";
        } catch (const io::SerializationException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), message);
        }
        try {
            readJson(json(nested));
            ADD_FAILURE() << "JSON read";
        } catch (const io::SerializationException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), message);
        }
    }
}

} // namespace
} // namespace modrix::gen
