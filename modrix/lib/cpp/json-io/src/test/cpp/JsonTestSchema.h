#pragma once

// A schema for the JSON tree tests, shaped like generated code: one class
// with an attribute of every kind and a relationship of every ownership kind.
//
//   jt.item (400)  "flag" bool (401), "count" int32 (402, default 0), "big"
//                  int64 (403), "gain" float (404), "position" double (405),
//                  "title" string (406, default ""), "mode" enum jt.mode
//                  (407), "uuid" UUID (408), "bytes" byte[] (409), "bools"
//                  bool[] (410), "shorts" int16[] (411), "ints" int32[]
//                  (412), "longs" int64[] (413), "floats" float[] (414),
//                  "doubles" double[] (415), "strings" string[] (416),
//                  "children" strong to-many (420), "owned" strong to-one
//                  (421), "partner" weak to-one (422), "shared" shared
//                  to-one (423), "peers" shared to-many (424)
//   jt.mode (430)  quiet 0, normal 1, loud 7

#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "modrix/core/EnumDefinition.h"
#include "modrix/core/EnumValue.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/Relationship.h"

namespace modrix::json_io::test {

class ItemClass final : public modrix::core::ObjectClassDefinition {
public:
    ItemClass();
    bool isAbstract() const override { return false; }
    modrix::core::ModelObject* newInstance() override;
    void linkSuperclass() override;
    void defineProperties() override;

    std::vector<base::core::SmartPtr<modrix::core::PropertyDefinition>> attributes;
    base::core::SmartPtr<modrix::core::RelationshipDefinition> children, owned, partner, shared, peers;
};

class ModeValue final : public modrix::core::EnumValue {
public:
    using EnumValue::EnumValue;
    base::core::String getEnumName() const override { return base::core::String("jt.mode"); }
    int32_t getEnumTypeId() const override { return 430; }
};

class JsonTestModule final : public modrix::core::ModuleDefinition {
public:
    JsonTestModule();
    ~JsonTestModule() override;

    // Registers the module with `model` once per life of the module.
    static void ensureRegistered(modrix::core::Model& model);
    static JsonTestModule* instance;

    base::core::SmartPtr<ItemClass> itemClass;
    base::core::SmartPtr<modrix::core::EnumDefinition> modeEnum;
    // The enum's values (quiet, normal, loud), alive to process exit.
    static ModeValue* mode(int index);
};

class Item final : public modrix::core::ModelObject {
public:
    Item();
    ~Item() override;

    modrix::core::ClassDefinition* getClassDefinition() const override;
    void initRelationships() override;

    bool flag = false;
    int32_t count = 0;
    int64_t big = 0;
    float gain = 0;
    double position = 0;
    base::core::String title;
    modrix::core::EnumValue* mode = nullptr;
    base::core::UUID uuid;
    std::vector<unsigned char> bytes;
    std::vector<bool> bools;
    std::vector<short> shorts;
    std::vector<int> ints;
    std::vector<long long> longs;
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<base::core::String> strings;

    std::vector<base::core::SmartPtr<Item>> children;
    base::core::SmartPtr<Item> owned;
    Item* partner = nullptr;
    base::core::SmartPtr<Item> shared;
    std::vector<base::core::SmartPtr<Item>> peers;
    modrix::core::OneToManyRelationship childrenMember, peersMember;
    modrix::core::OneToOneRelationship ownedMember, partnerMember, sharedMember;

    // Tree building for tests (no records: these trees are not managed).
    Item* add(Item* child);
    void own(Item* child);

    // Logs the title of every item whose after-read hook runs, in order.
    void afterRead(const modrix::core::ReadOptions& options) override;
    static std::vector<std::string> afterReadLog;
};

// A new held item with a title and object id.
base::core::SmartPtr<Item> makeItem(const char* title, uint32_t objectId = 0);

} // namespace modrix::json_io::test
