#pragma once

// A schema for the object-tree reading and writing tests, shaped like
// generated code:
//
//   wire.item (200)          "name" string (max 8 code points, default ""),
//                            "level" int32 (default 0, -100...100), "gain"
//                            double (required), "flags" bool[], "note"
//                            string (transient), "children" strong to-many,
//                            "partner" weak to-one, "shared" shared to-one,
//                            "owned" strong to-one
//   wire.special_item (201)  subclass of item
//   wire.named_item (no id)  subclass of item, written by name
//   wire.abstract_item (202) abstract subclass of item
//   wire.notifying_item (204) subclass of item whose objects want
//                            descendant notifications
//   wire.pair (203)          "first" strong to-one without null, "items"
//                            strong to-many of one or two items

#include <functional>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/core/Relationship.h"
#include "modrix/core/RelationshipSlot.h"
#include "modrix/core/RelationshipDefinition.h"

namespace modrix::core::wire {

class ItemClass : public ObjectClassDefinition {
public:
    ItemClass(const base::core::String& name = base::core::String("item"), int32_t classId = 200);

    bool isAbstract() const override { return false; }
    ModelObject* newInstance() override;
    void linkSuperclass() override;
    void defineProperties() override;

    base::core::SmartPtr<PropertyDefinition> name, level, gain, flags, note;
    base::core::SmartPtr<RelationshipDefinition> children, partner, shared, owned;
};

class SubItemClass final : public ItemClass {
public:
    SubItemClass(const char* name, int32_t classId, bool abstract, uint8_t objectTraits = 0)
        : ItemClass(base::core::String(name), classId), mAbstract(abstract), mObjectTraits(objectTraits)
    {
    }
    bool isAbstract() const override { return mAbstract; }
    uint8_t getClassTraits() const override { return mAbstract ? 0x01 : 0x00; }
    ModelObject* newInstance() override;
    void linkSuperclass() override;
    void defineProperties() override;

private:
    bool mAbstract;
    uint8_t mObjectTraits;
};

class PairClass final : public ObjectClassDefinition {
public:
    PairClass() : ObjectClassDefinition(base::core::String("pair"), 203) {}
    bool isAbstract() const override { return false; }
    ModelObject* newInstance() override;
    void linkSuperclass() override;
    void defineProperties() override;

    base::core::SmartPtr<RelationshipDefinition> first, items;
};

class Pair final : public ModelObject {
public:
    ClassDefinition* getClassDefinition() const override;

    base::core::SmartPtr<ModelObject> first;
    std::vector<base::core::SmartPtr<ModelObject>> items;
    // The member instances, made on first use.
    OneToOneRelationship& firstMember();
    OneToManyRelationship& itemsMember();

private:
    RelationshipSlot<OneToOneRelationship> mFirstMember;
    RelationshipSlot<OneToManyRelationship> mItemsMember;
};

class WireModule final : public ModuleDefinition {
public:
    WireModule();
    ~WireModule() override;

    // Registers the module with `model` once per life of the module.
    static void ensureRegistered(Model& model);
    static WireModule* instance;

    base::core::SmartPtr<ItemClass> itemClass;
    base::core::SmartPtr<SubItemClass> specialItemClass;
    base::core::SmartPtr<SubItemClass> namedItemClass;
    base::core::SmartPtr<SubItemClass> abstractItemClass;
    base::core::SmartPtr<SubItemClass> notifyingItemClass;
    base::core::SmartPtr<PairClass> pairClass;
};

class Item : public ModelObject {
public:
    explicit Item(ItemClass* itemClass, uint8_t traits = 0) : mClass(itemClass) { setClassTraits(traits); }
    ~Item() override;

    ClassDefinition* getClassDefinition() const override { return mClass; }
    void objectRead(ReadOptions& options) override;
    void attachedUnder(ModelObject& ancestor) override;

    // Run by objectRead on every item read while set: a stand-in for a class
    // whose hook changes what it has just read.
    static std::function<void(Item&)> onObjectRead;
    // Run by attachedUnder while set (the item, then the ancestor).
    static std::function<void(Item&, ModelObject&)> onAttachedUnder;

    base::core::String name;
    int32_t level = 0;
    double gain = 0;
    std::vector<bool> flags;
    base::core::String note;
    std::vector<base::core::SmartPtr<Item>> children;
    Item* partner = nullptr;
    base::core::SmartPtr<Item> shared;
    base::core::SmartPtr<Item> owned;
    // The member instances, made on first use.
    OneToManyRelationship& childrenMember();
    OneToOneRelationship& partnerMember();
    OneToOneRelationship& sharedMember();
    OneToOneRelationship& ownedMember();

    // Tree building for tests (no records: these trees are not managed).
    Item* add(Item* child);
    void own(Item* child);

private:
    ItemClass* mClass;
    RelationshipSlot<OneToManyRelationship> mChildrenMember;
    RelationshipSlot<OneToOneRelationship> mPartnerMember, mSharedMember, mOwnedMember;
};

// A new held item of the class (item by default) with a name and object id.
base::core::SmartPtr<Item> makeItem(const char* name, uint32_t objectId = 0, ItemClass* itemClass = nullptr);

} // namespace modrix::core::wire
