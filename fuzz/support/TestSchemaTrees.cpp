/*
 * Builds object trees of the test schema in memory and turns them into compact binary bytes. A
 * single model, created on first use, supplies the class definitions for every object. Objects are
 * made with their defaults, then linked through the relationship definitions by name, and the
 * finished tree is written through an output stream into a byte vector.
 */
#include "TestSchemaTrees.h"

#include "RegisterTestSchemaModules.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/WriteOptions.h"
#include "tst/Gadget.h"

namespace quonta::fuzz {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;

modrix::core::Model& testSchemaModel()
{
    static modrix::core::Model* const model = [] {
        auto* made = new modrix::core::Model();
        // This reference is never given back, so the model lasts until the process ends, whatever
        // smart pointers to it come and go.
        made->incrementRefCount();
        quonta::test_schema::registerTestSchemaModules(*made);
        return made;
    }();
    return *model;
}

SmartPtr<ModelObject> makeObject(const char* qualifiedName, uint32_t objectId)
{
    // The name must belong to a registered class, since the result is used directly.
    modrix::core::ClassDefinition* c = testSchemaModel().findClass(String(qualifiedName));
    SmartPtr<ModelObject> object(c->newInstance());
    object->initRelationships();
    for (modrix::core::PropertyDefinition* property : c->getProperties()) {
        property->resetToDefault(object.get());
    }
    object->setObjectId(objectId);
    return object;
}

namespace {

void store(ModelObject* owner, const char* relationship, ModelObject* value)
{
    // The relationship is looked up by name on the owner's class, so one helper serves single and
    // list relationships alike; storing to "parts" twice gives two entries.
    auto* definition = dynamic_cast<modrix::core::RelationshipDefinition*>(
        owner->getClassDefinition()->getMember(String(relationship)));
    definition->storeReadValue(owner, value);
}

} // namespace

SmartPtr<ModelObject> makeGadgetTree()
{
    SmartPtr<ModelObject> gadget = makeObject("gadgets.gadget", 1);
    auto* g = static_cast<tst::Gadget*>(gadget.get());
    g->setSmallCount(7);
    g->setCount(-123456);
    // Needs more than 32 bits, as 70000 in the indices needs more than 16, so a value cut to a
    // narrower type would show.
    g->setBigCount(int64_t(1) << 40);
    g->setRatio(0.25f);
    g->setGain(-6.5);
    // The literal is split before the e because a hex escape takes every hex digit that follows,
    // and \x9Fe would be one escape.
    g->setTitle(String("Gr\xC3\xBC\xC3\x9F" "e \"one\""));
    g->setKey(base::core::UUID::parse(String("00010203-0405-0607-0809-0a0b0c0d0eff")));
    g->setBlob({0x00, 0x7F, 0x80, 0xFF});
    g->setFlags({true, false, true, true, false, false, true, false, true});
    g->setSamples({-32768, 0, 32767});
    g->setIndices({1, -2, 70000});
    g->setStamps({int64_t(1) << 50, -1});
    g->setLevels({0.5f, -1.0f});
    g->setCurve({0.1, 1e-300});
    g->setNames({String("a"), String(), String("kick")});
    SmartPtr<ModelObject> second = makeObject("gadgets.part", 2);
    SmartPtr<ModelObject> third = makeObject("gadgets.part", 3);
    SmartPtr<ModelObject> main = makeObject("gadgets.special_part", 4);
    // The parts go under the gadget first: link and watchers are weak, so something else must hold
    // these objects once the local pointers are gone.
    store(gadget.get(), "parts", second.get());
    store(gadget.get(), "parts", third.get());
    store(gadget.get(), "friends", third.get());
    store(gadget.get(), "main_part", main.get());
    store(gadget.get(), "link", second.get());
    store(gadget.get(), "buddy", second.get());
    store(gadget.get(), "watchers", third.get());
    return gadget;
}

std::vector<std::uint8_t> toCompact(ModelObject* root, bool allProperties)
{
    std::vector<std::uint8_t> bytes;
    // The stream writes into bytes through a pointer, so the vector is declared first and outlives
    // it.
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<modrix::core::CompactBinaryObjectOutput> output(new modrix::core::CompactBinaryObjectOutput(stream.get()));
    root->write(*output, allProperties ? modrix::core::WriteOptions::allProperties
                                       : modrix::core::WriteOptions::nonTransientProperties);
    return bytes;
}

} // namespace quonta::fuzz
