/*
 * Implements a small schema whose property definitions read and write plain fields of Item and
 * Pair objects. Creating the module creates its classes; each class links its superclass and
 * builds its definitions in later, separate calls. From then on a definition is handed a
 * ModelObject, casts it and touches the field, while the objects look up their definitions to make
 * relationship members. Much of this goes through WireModule::instance, so the module must exist
 * before classes are linked or objects are used.
 */
#include "WireSchema.h"

#include <utility>

#include "SchemaSupport.h"
#include "modrix/core/ArrayAttribute.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/DoubleAttribute.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/Int32Attribute.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/OwnershipKind.h"
#include "modrix/core/StringAttribute.h"
#include "modrix/core/StringAttributeDefinition.h"

namespace modrix::core::wire {

using base::core::SmartPtr;
using base::core::String;

namespace {

// The cast is unchecked, so the object must be an Item. Definitions belonging to the pair class
// cast to Pair instead.
Item& item(ModelObject* object)
{
    return *static_cast<Item*>(object);
}

// Item definitions report the base item class even when they were created for a subclass: the
// "name" definition held by special_item still names item as its declaring class.
ClassDefinition* declaring()
{
    return WireModule::instance->itemClass.get();
}

class NameDefinition final : public StringAttributeDefinition {
public:
    // The closing 8 is the limit of eight code points. The store methods below write to the field
    // without measuring the text.
    NameDefinition() : StringAttributeDefinition(String("name"), 301, false, true, String(), String(), 0, 8) {}
    ClassDefinition* getDeclaringClass() const override { return declaring(); }
    SmartPtr<Member> createMember(ModelObject* o) override { return SmartPtr<Member>(new StringAttribute(o, this)); }
    String getValue(ModelObject* o) override { return item(o).name; }
    // Returns the field itself, so the spare String parameter stays unused. The reference is good
    // only while the item lives and its name is not replaced.
    const String& getValueReference(ModelObject* o, String&) override { return item(o).name; }
    const void* getValueField(ModelObject* o) override { return &item(o).name; }
    void storeValue(ModelObject* o, const String& v) override { item(o).name = v; }
    // Takes over the contents of v, so a caller must not rely on that string afterwards.
    void storeMovedValue(ModelObject* o, String&& v) override { item(o).name = std::move(v); }
};

class NoteDefinition final : public StringAttributeDefinition {
public:
    // The true in third place makes this property transient; the other item properties pass false
    // there.
    NoteDefinition() : StringAttributeDefinition(String("note"), 305, true) {}
    ClassDefinition* getDeclaringClass() const override { return declaring(); }
    SmartPtr<Member> createMember(ModelObject* o) override { return SmartPtr<Member>(new StringAttribute(o, this)); }
    String getValue(ModelObject* o) override { return item(o).note; }
    const String& getValueReference(ModelObject* o, String&) override { return item(o).note; }
    const void* getValueField(ModelObject* o) override { return &item(o).note; }
    void storeValue(ModelObject* o, const String& v) override { item(o).note = v; }
    void storeMovedValue(ModelObject* o, String&& v) override { item(o).note = std::move(v); }
};

class LevelDefinition final : public Int32AttributeDefinition {
public:
    // Default 0, then the bounds -100 and 100. The default matches the initial value of
    // Item::level, so a new item already holds it; change both together.
    LevelDefinition()
        : Int32AttributeDefinition(String("level"), 302, false, new base::core::Int32(0), new base::core::Int32(-100),
                                   new base::core::Int32(100))
    {
    }
    ClassDefinition* getDeclaringClass() const override { return declaring(); }
    SmartPtr<Member> createMember(ModelObject* o) override { return SmartPtr<Member>(new Int32Attribute(o, this)); }
    int32_t getValue(ModelObject* o) override { return item(o).level; }
    const void* getValueField(ModelObject* o) override { return &item(o).level; }
    void storeValue(ModelObject* o, int32_t v) override { item(o).level = v; }
};

class GainDefinition final : public DoubleAttributeDefinition {
public:
    // No default is passed, which makes the property required. The 0 that Item::gain starts with
    // is just the initial field value.
    GainDefinition() : DoubleAttributeDefinition(String("gain"), 303, false) {}
    ClassDefinition* getDeclaringClass() const override { return declaring(); }
    SmartPtr<Member> createMember(ModelObject* o) override { return SmartPtr<Member>(new DoubleAttribute(o, this)); }
    double getValue(ModelObject* o) override { return item(o).gain; }
    const void* getValueField(ModelObject* o) override { return &item(o).gain; }
    void storeValue(ModelObject* o, double v) override { item(o).gain = v; }
};

class FlagsDefinition final : public BoolArrayAttributeDefinition {
public:
    FlagsDefinition() : BoolArrayAttributeDefinition(String("flags"), 304, false) {}
    ClassDefinition* getDeclaringClass() const override { return declaring(); }
    SmartPtr<Member> createMember(ModelObject* o) override { return SmartPtr<Member>(new BoolArrayAttribute(o, this)); }
    // There is no store method: callers change the array in place through this reference. Being a
    // std::vector<bool>, it packs its elements, so no pointer to a single bool can be taken.
    std::vector<bool>& getValueReference(ModelObject* o) override { return item(o).flags; }
    const void* getValueField(ModelObject* o) override { return &item(o).flags; }
};

class ChildrenDefinition final : public OneToManyRelationshipDefinition {
public:
    ChildrenDefinition()
        : OneToManyRelationshipDefinition(String("children"), 306, false, OwnershipKind::strong(), String("child"))
    {
    }
    ClassDefinition* getDeclaringClass() const override { return declaring(); }
    ClassDefinition* getTargetClass() const override { return declaring(); }
    SmartPtr<Member> createMember(ModelObject* o) override { return SmartPtr<Member>(&item(o).childrenMember()); }
    uint64_t getValueCount(ModelObject* o) override { return item(o).children.size(); }
    ModelObject* getValueAt(ModelObject* o, uint64_t i) override { return item(o).children[i].get(); }
    // Appends, so values must arrive in their final order. A null is kept as an empty place:
    // storing a, null, b gives a count of 3 with null at index 1. Only real children get a parent
    // link, and they are held by the vector before the link is set.
    void storeReadValue(ModelObject* o, ModelObject* v) override
    {
        item(o).children.emplace_back(static_cast<Item*>(v));
        if (v) {
            v->setParentLink(&item(o).childrenMember());
        }
    }
};

// A weak reference kept as a raw pointer: it does not keep the target alive and sets no parent
// link. The index arguments are ignored because there is at most one value.
class PartnerDefinition final : public OneToOneRelationshipDefinition {
public:
    PartnerDefinition() : OneToOneRelationshipDefinition(String("partner"), 307, false, OwnershipKind::weak(), true) {}
    ClassDefinition* getDeclaringClass() const override { return declaring(); }
    ClassDefinition* getTargetClass() const override { return declaring(); }
    SmartPtr<Member> createMember(ModelObject* o) override { return SmartPtr<Member>(&item(o).partnerMember()); }
    ModelObject* getValueAt(ModelObject* o, uint64_t) override { return item(o).partner; }
    void storeReadValue(ModelObject* o, ModelObject* v) override { item(o).partner = static_cast<Item*>(v); }
    // Clears the reference again after a value was stored. The strong and shared relationships
    // here do not override this.
    void dropReadValue(ModelObject* o, uint64_t) override { item(o).partner = nullptr; }
};

// Holds a counted reference but sets no parent link, so the target can have its parent elsewhere
// or be shared by several items.
class SharedDefinition final : public OneToOneRelationshipDefinition {
public:
    SharedDefinition() : OneToOneRelationshipDefinition(String("shared"), 308, false, OwnershipKind::shared(), true) {}
    ClassDefinition* getDeclaringClass() const override { return declaring(); }
    ClassDefinition* getTargetClass() const override { return declaring(); }
    SmartPtr<Member> createMember(ModelObject* o) override { return SmartPtr<Member>(&item(o).sharedMember()); }
    ModelObject* getValueAt(ModelObject* o, uint64_t) override { return item(o).shared.get(); }
    void storeReadValue(ModelObject* o, ModelObject* v) override { item(o).shared = static_cast<Item*>(v); }
};

class OwnedDefinition final : public OneToOneRelationshipDefinition {
public:
    OwnedDefinition() : OneToOneRelationshipDefinition(String("owned"), 309, false, OwnershipKind::strong(), true) {}
    ClassDefinition* getDeclaringClass() const override { return declaring(); }
    ClassDefinition* getTargetClass() const override { return declaring(); }
    SmartPtr<Member> createMember(ModelObject* o) override { return SmartPtr<Member>(&item(o).ownedMember()); }
    ModelObject* getValueAt(ModelObject* o, uint64_t) override { return item(o).owned.get(); }
    // Goes through Item::own instead of assigning the field, so an item that is read takes the
    // same path as one attached by hand in a test.
    void storeReadValue(ModelObject* o, ModelObject* v) override { item(o).own(static_cast<Item*>(v)); }
};

class FirstDefinition final : public OneToOneRelationshipDefinition {
public:
    FirstDefinition() : OneToOneRelationshipDefinition(String("first"), 401, false, OwnershipKind::strong(), false) {}
    ClassDefinition* getDeclaringClass() const override { return WireModule::instance->pairClass.get(); }
    ClassDefinition* getTargetClass() const override { return declaring(); }
    SmartPtr<Member> createMember(ModelObject* o) override { return SmartPtr<Member>(&static_cast<Pair*>(o)->firstMember()); }
    ModelObject* getValueAt(ModelObject* o, uint64_t) override { return static_cast<Pair*>(o)->first.get(); }
    // The relationship does not allow null, and this method depends on it: v is dereferenced
    // without a test. The field takes hold of the object before the parent link is set.
    void storeReadValue(ModelObject* o, ModelObject* v) override
    {
        static_cast<Pair*>(o)->first = v;
        v->setParentLink(&static_cast<Pair*>(o)->firstMember());
    }
};

class ItemsDefinition final : public OneToManyRelationshipDefinition {
public:
    // The 1 and 2 are the smallest and largest number of items. storeReadValue appends without
    // counting, so a third item would be stored by it as well.
    ItemsDefinition()
        : OneToManyRelationshipDefinition(String("items"), 402, false, OwnershipKind::strong(), String("item"), 1, 2,
                                          true)
    {
    }
    ClassDefinition* getDeclaringClass() const override { return WireModule::instance->pairClass.get(); }
    ClassDefinition* getTargetClass() const override { return declaring(); }
    SmartPtr<Member> createMember(ModelObject* o) override { return SmartPtr<Member>(&static_cast<Pair*>(o)->itemsMember()); }
    uint64_t getValueCount(ModelObject* o) override { return static_cast<Pair*>(o)->items.size(); }
    ModelObject* getValueAt(ModelObject* o, uint64_t i) override { return static_cast<Pair*>(o)->items[i].get(); }
    void storeReadValue(ModelObject* o, ModelObject* v) override
    {
        static_cast<Pair*>(o)->items.emplace_back(v);
        if (v) {
            v->setParentLink(&static_cast<Pair*>(o)->itemsMember());
        }
    }
};

} // namespace

// The new object has no owner yet, so the caller has to put it into a holder.
ModelObject* PairClass::newInstance()
{
    return new Pair();
}

// Reaches the object class through the model, so this can run only once the class belongs to a
// model.
void PairClass::linkSuperclass()
{
    setSuperclass(getModel()->getCoreModule()->getObjectClass());
}

// The base class defines its members first. The fields keep the definitions reachable by name, and
// Pair uses them to create its relationship members, so they must be set before an instance is
// asked for one.
void PairClass::defineProperties()
{
    ObjectClassDefinition::defineProperties();
    first = new FirstDefinition();
    items = new ItemsDefinition();
    addMember(first.get());
    addMember(items.get());
}

// PairClass is final, so the one class registered in the module is the right answer for every
// Pair. Item has subclasses and stores its class instead.
ClassDefinition* Pair::getClassDefinition() const
{
    return WireModule::instance->pairClass.get();
}

OneToOneRelationship& Pair::firstMember()
{
    return mFirstMember.get(this, WireModule::instance->pairClass->first.get());
}

OneToManyRelationship& Pair::itemsMember()
{
    return mItemsMember.get(this, WireModule::instance->pairClass->items.get());
}

ItemClass::ItemClass(const String& name, int32_t classId) : ObjectClassDefinition(name, classId) {}

// Passes itself on, so the item remembers the class that made it and finds that class's
// definitions.
ModelObject* ItemClass::newInstance()
{
    return new Item(this);
}

void ItemClass::linkSuperclass()
{
    setSuperclass(getModel()->getCoreModule()->getObjectClass());
}

// Runs once for the item class and once more for each subclass, so every class object ends up with
// its own nine definitions.
void ItemClass::defineProperties()
{
    ObjectClassDefinition::defineProperties();
    name = new NameDefinition();
    level = new LevelDefinition();
    gain = new GainDefinition();
    flags = new FlagsDefinition();
    note = new NoteDefinition();
    children = new ChildrenDefinition();
    partner = new PartnerDefinition();
    shared = new SharedDefinition();
    owned = new OwnedDefinition();
    for (PropertyDefinition* p : {name.get(), level.get(), gain.get(), flags.get(), note.get()}) {
        addMember(p);
    }
    // Relationships need a second loop because their pointers have a different static type from
    // those above, and a braced list must have a single element type.
    for (RelationshipDefinition* r : {children.get(), partner.get(), shared.get(), owned.get()}) {
        addMember(r);
    }
}

// Overrides the base version to pass on the object traits. For notifying_item this is the
// descendant notification trait; the other subclasses pass 0.
ModelObject* SubItemClass::newInstance()
{
    return new Item(this, mObjectTraits);
}

// Puts the subclass under item, giving the chain special_item, item, object, where the inherited
// version would link it straight to object.
void SubItemClass::linkSuperclass()
{
    setSuperclass(WireModule::instance->itemClass.get());
}

void SubItemClass::defineProperties()
{
    // A subclass holds its own definitions of every inherited member.
    ItemClass::defineProperties();
}

// Does not own the module. It is set by the constructor and cleared by the destructor, so it is
// null whenever no module exists.
WireModule* WireModule::instance = nullptr;

WireModule::WireModule() : ModuleDefinition(String("wire"))
{
    instance = this;
    itemClass = new ItemClass();
    specialItemClass = new SubItemClass("special_item", 201, false);
    // Id 0 means that the class has no id and is written by name.
    namedItemClass = new SubItemClass("named_item", 0, false);
    abstractItemClass = new SubItemClass("abstract_item", 202, true);
    notifyingItemClass = new SubItemClass("notifying_item", 204, false, ModelObject::TRAIT_DESCENDANT_NOTIFICATIONS);
    pairClass = new PairClass();
    // The casts bring the different class pointers to one type, without which the type of the
    // braced list could not be deduced.
    for (ClassDefinition* c : {static_cast<ClassDefinition*>(itemClass.get()),
                               static_cast<ClassDefinition*>(specialItemClass.get()),
                               static_cast<ClassDefinition*>(namedItemClass.get()),
                               static_cast<ClassDefinition*>(abstractItemClass.get()),
                               static_cast<ClassDefinition*>(notifyingItemClass.get()),
                               static_cast<ClassDefinition*>(pairClass.get())}) {
        addClass(c);
    }
}

// Clearing the pointer lets the next ensureRegistered call create a new module instead of
// returning early with a pointer to a destroyed one.
WireModule::~WireModule()
{
    instance = nullptr;
}

// While a module exists the call does nothing, even if a different model is passed. The
// constructor sets instance, so nothing needs to be stored here.
void WireModule::ensureRegistered(Model& model)
{
    if (instance) {
        return;
    }
    test::registerModule(model, new WireModule());
}

// An owned item may outlive this one if someone else holds it, and its parent link would then
// refer to a destroyed parent. The link is cut here, while the field still keeps the child alive.
// Partner and shared need nothing, as storing them sets no link.
Item::~Item()
{
    test::releaseAll(children);
    if (owned) {
        owned->setParentLink(nullptr);
    }
}

// Both hooks are static and so apply to all items at once. A test that sets one has to reset it,
// or later tests will run it too.
std::function<void(Item&)> Item::onObjectRead;
std::function<void(Item&, ModelObject&)> Item::onAttachedUnder;

void Item::objectRead(ReadOptions& options)
{
    // Calling an empty std::function throws, so an unset hook is skipped.
    if (onObjectRead) {
        onObjectRead(*this);
    }
}

void Item::attachedUnder(ModelObject& ancestor)
{
    if (onAttachedUnder) {
        onAttachedUnder(*this, ancestor);
    }
}

// Uses the definition of the item's own class: a special_item takes the one held by
// specialItemClass, not the one in itemClass. That class must have defined its properties by then,
// or the pointer is still null.
OneToManyRelationship& Item::childrenMember()
{
    return mChildrenMember.get(this, mClass->children.get());
}

OneToOneRelationship& Item::partnerMember()
{
    return mPartnerMember.get(this, mClass->partner.get());
}

OneToOneRelationship& Item::sharedMember()
{
    return mSharedMember.get(this, mClass->shared.get());
}

OneToOneRelationship& Item::ownedMember()
{
    return mOwnedMember.get(this, mClass->owned.get());
}

// Passes the vector together with its member instance, which is created at this point if nothing
// has asked for it before.
Item* Item::add(Item* child)
{
    return test::appendChild(children, childrenMember(), child);
}

void Item::own(Item* child)
{
    test::replaceOwned(owned, ownedMember(), child);
}

// Without a class argument the plain item class is used, so the module must be registered first.
// The result is held from the start, and the caller's holder may be the only one. The name goes
// straight into the field, bypassing its definition, so the eight code point limit is not applied
// here.
SmartPtr<Item> makeItem(const char* name, uint32_t objectId, ItemClass* itemClass)
{
    ItemClass* c = itemClass ? itemClass : WireModule::instance->itemClass.get();
    // The downcast holds because ItemClass and SubItemClass both create Item objects.
    SmartPtr<Item> made(static_cast<Item*>(c->newInstance()));
    made->initRelationships();
    made->name = String(name);
    made->setObjectId(objectId);
    return made;
}

} // namespace modrix::core::wire
