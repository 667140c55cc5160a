#include "JsonTestSchema.h"

#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/Attribute.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/FloatAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/OwnershipKind.h"
#include "modrix/core/SchemaSupport.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/UUIDAttributeDefinition.h"

namespace modrix::json_io::test {

using base::core::SmartPtr;
using base::core::String;
using namespace modrix::core;

namespace {

Item& item(ModelObject* object)
{
    return *static_cast<Item*>(object);
}

ClassDefinition* declaring()
{
    return JsonTestModule::instance->itemClass.get();
}

// The parts every generated attribute definition repeats.
template <class Definition>
class FieldDefinition : public Definition {
public:
    using Definition::Definition;
    ClassDefinition* getDeclaringClass() const override { return declaring(); }
    SmartPtr<Member> createMember(ModelObject* o) override { return SmartPtr<Member>(new Attribute(o, this)); }
};

// A scalar attribute stored in the field `F` of an item.
template <class Definition, class T, T Item::*F>
class ScalarDefinition final : public FieldDefinition<Definition> {
public:
    using FieldDefinition<Definition>::FieldDefinition;
    T getValue(ModelObject* o) override { return item(o).*F; }
    void storeValue(ModelObject* o, T v) override { item(o).*F = v; }
};

// The same for the kinds that hand their values over by reference.
template <class Definition, class T, T Item::*F>
class ReferenceDefinition final : public FieldDefinition<Definition> {
public:
    using FieldDefinition<Definition>::FieldDefinition;
    T getValue(ModelObject* o) override { return item(o).*F; }
    void storeValue(ModelObject* o, const T& v) override { item(o).*F = v; }
};

template <class Definition, typename Definition::Storage Item::*F>
class ArrayDefinition final : public FieldDefinition<Definition> {
public:
    using FieldDefinition<Definition>::FieldDefinition;
    typename Definition::Storage& getValueReference(ModelObject* o) override { return item(o).*F; }
};

class ModeDefinition final : public FieldDefinition<EnumAttributeDefinition> {
public:
    ModeDefinition() : FieldDefinition(String("mode"), 407, false) {}
    EnumDefinition* getEnumDefinition() const override { return JsonTestModule::instance->modeEnum.get(); }
    EnumValueDefinition* getDefaultValue() const override { return getEnumDefinition()->getValueAt(1); }
    EnumValue* getValue(ModelObject* o) override { return item(o).mode; }
    void storeValue(ModelObject* o, EnumValue* v) override { item(o).mode = v; }
};

template <class Base>
class RelationshipOfItems : public Base {
public:
    using Base::Base;
    ClassDefinition* getDeclaringClass() const override { return declaring(); }
    ClassDefinition* getTargetClass() const override { return declaring(); }
};

// A to-many relationship stored in the vector `F` with its member `M`.
template <std::vector<SmartPtr<Item>> Item::*F, OneToManyRelationship Item::*M, bool Strong>
class ListDefinition final : public RelationshipOfItems<OneToManyRelationshipDefinition> {
public:
    using RelationshipOfItems::RelationshipOfItems;
    SmartPtr<Member> createMember(ModelObject* o) override { return SmartPtr<Member>(&(item(o).*M)); }
    uint64_t getValueCount(ModelObject* o) override { return (item(o).*F).size(); }
    ModelObject* getValueAt(ModelObject* o, uint64_t i) override { return (item(o).*F)[i].get(); }
    void storeReadValue(ModelObject* o, ModelObject* v) override
    {
        (item(o).*F).emplace_back(static_cast<Item*>(v));
        if (Strong && v) {
            v->setParentLink(&(item(o).*M));
        }
    }
};

class OwnedDefinition final : public RelationshipOfItems<OneToOneRelationshipDefinition> {
public:
    OwnedDefinition() : RelationshipOfItems(String("owned"), 421, false, OwnershipKind::strong(), true) {}
    SmartPtr<Member> createMember(ModelObject* o) override { return SmartPtr<Member>(&item(o).ownedMember); }
    ModelObject* getValueAt(ModelObject* o, uint64_t) override { return item(o).owned.get(); }
    void storeReadValue(ModelObject* o, ModelObject* v) override { item(o).own(static_cast<Item*>(v)); }
};

class PartnerDefinition final : public RelationshipOfItems<OneToOneRelationshipDefinition> {
public:
    PartnerDefinition() : RelationshipOfItems(String("partner"), 422, false, OwnershipKind::weak(), true) {}
    SmartPtr<Member> createMember(ModelObject* o) override { return SmartPtr<Member>(&item(o).partnerMember); }
    ModelObject* getValueAt(ModelObject* o, uint64_t) override { return item(o).partner; }
    void storeReadValue(ModelObject* o, ModelObject* v) override { item(o).partner = static_cast<Item*>(v); }
    void dropReadValue(ModelObject* o, uint64_t) override { item(o).partner = nullptr; }
};

class SharedDefinition final : public RelationshipOfItems<OneToOneRelationshipDefinition> {
public:
    SharedDefinition() : RelationshipOfItems(String("shared"), 423, false, OwnershipKind::shared(), true) {}
    SmartPtr<Member> createMember(ModelObject* o) override { return SmartPtr<Member>(&item(o).sharedMember); }
    ModelObject* getValueAt(ModelObject* o, uint64_t) override { return item(o).shared.get(); }
    void storeReadValue(ModelObject* o, ModelObject* v) override { item(o).shared = static_cast<Item*>(v); }
};

} // namespace

ItemClass::ItemClass() : ObjectClassDefinition(String("item"), 400) {}

ModelObject* ItemClass::newInstance()
{
    return new Item();
}

void ItemClass::linkSuperclass()
{
    setSuperclass(getModel()->getCoreModule()->getObjectClass());
}

void ItemClass::defineProperties()
{
    ObjectClassDefinition::defineProperties();
    attributes = {
        new ScalarDefinition<BoolAttributeDefinition, bool, &Item::flag>(String("flag"), 401, false),
        new ScalarDefinition<Int32AttributeDefinition, int32_t, &Item::count>(String("count"), 402, false,
                                                                             new base::core::Int32(0)),
        new ScalarDefinition<Int64AttributeDefinition, int64_t, &Item::big>(String("big"), 403, false),
        new ScalarDefinition<FloatAttributeDefinition, float, &Item::gain>(String("gain"), 404, false),
        new ScalarDefinition<DoubleAttributeDefinition, double, &Item::position>(String("position"), 405, false),
        new ReferenceDefinition<StringAttributeDefinition, String, &Item::title>(
            String("title"), 406, false, true, String(), String(), 0, StringAttributeDefinition::NO_MAXIMUM_LENGTH),
        new ModeDefinition(),
        new ReferenceDefinition<UUIDAttributeDefinition, base::core::UUID, &Item::uuid>(String("uuid"), 408, false),
        new ArrayDefinition<ByteArrayAttributeDefinition, &Item::bytes>(String("bytes"), 409, false),
        new ArrayDefinition<BoolArrayAttributeDefinition, &Item::bools>(String("bools"), 410, false),
        new ArrayDefinition<Int16ArrayAttributeDefinition, &Item::shorts>(String("shorts"), 411, false),
        new ArrayDefinition<Int32ArrayAttributeDefinition, &Item::ints>(String("ints"), 412, false),
        new ArrayDefinition<Int64ArrayAttributeDefinition, &Item::longs>(String("longs"), 413, false),
        new ArrayDefinition<FloatArrayAttributeDefinition, &Item::floats>(String("floats"), 414, false),
        new ArrayDefinition<DoubleArrayAttributeDefinition, &Item::doubles>(String("doubles"), 415, false),
        new ArrayDefinition<StringArrayAttributeDefinition, &Item::strings>(String("strings"), 416, false),
    };
    for (const SmartPtr<PropertyDefinition>& attribute : attributes) {
        addMember(attribute.get());
    }
    children = new ListDefinition<&Item::children, &Item::childrenMember, true>(String("children"), 420, false,
                                                                                OwnershipKind::strong(),
                                                                                String("child"));
    owned = new OwnedDefinition();
    partner = new PartnerDefinition();
    shared = new SharedDefinition();
    peers = new ListDefinition<&Item::peers, &Item::peersMember, false>(String("peers"), 424, false,
                                                                         OwnershipKind::shared(), String("peer"));
    for (RelationshipDefinition* r : {children.get(), owned.get(), partner.get(), shared.get(), peers.get()}) {
        addMember(r);
    }
}

JsonTestModule* JsonTestModule::instance = nullptr;

ModeValue* JsonTestModule::mode(int index)
{
    static ModeValue* const values[] = {new ModeValue(String("quiet"), 0), new ModeValue(String("normal"), 1),
                                        new ModeValue(String("loud"), 7)};
    return values[index];
}

JsonTestModule::JsonTestModule() : ModuleDefinition(String("jt"))
{
    instance = this;
    itemClass = new ItemClass();
    addClass(itemClass.get());
    modeEnum = new EnumDefinition(String("mode"), 430);
    for (int i = 0; i < 3; ++i) {
        modeEnum->addValue(mode(i));
    }
    addType(modeEnum.get());
}

JsonTestModule::~JsonTestModule()
{
    instance = nullptr;
}

void JsonTestModule::ensureRegistered(Model& model)
{
    if (instance) {
        return;
    }
    modrix::core::test::registerModule(model, new JsonTestModule());
}

Item::Item()
{
    mode = JsonTestModule::mode(1);
}

Item::~Item()
{
    modrix::core::test::releaseAll(children);
    if (owned) {
        owned->setParentLink(nullptr);
    }
}

ClassDefinition* Item::getClassDefinition() const
{
    return JsonTestModule::instance->itemClass.get();
}

void Item::initRelationships()
{
    ItemClass* c = JsonTestModule::instance->itemClass.get();
    modrix::core::test::bindMembers(this, {{&childrenMember, c->children.get()},
                                           {&ownedMember, c->owned.get()},
                                           {&partnerMember, c->partner.get()},
                                           {&sharedMember, c->shared.get()},
                                           {&peersMember, c->peers.get()}});
}

std::vector<std::string> Item::afterReadLog;

void Item::afterRead(const modrix::core::ReadOptions&)
{
    afterReadLog.push_back(title.toStdString());
}

Item* Item::add(Item* child)
{
    return modrix::core::test::appendChild(children, childrenMember, child);
}

void Item::own(Item* child)
{
    modrix::core::test::replaceOwned(owned, ownedMember, child);
}

SmartPtr<Item> makeItem(const char* title, uint32_t objectId)
{
    SmartPtr<Item> made(static_cast<Item*>(JsonTestModule::instance->itemClass->newInstance()));
    made->initRelationships();
    made->title = String(title);
    made->setObjectId(objectId);
    return made;
}

} // namespace modrix::json_io::test
