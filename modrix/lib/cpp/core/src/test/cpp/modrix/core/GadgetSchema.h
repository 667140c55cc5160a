#pragma once

// test.gadget (130): one attribute of every kind, written the way generated
// classes are: definitions that read and write the object's fields,
// `publishValue` that queues the change in the tree's client and then
// stores, `applyValue` that goes through the object's virtual `set<N>`,
// which stores only a differing value.
//
//   "enabled"  bool    131 reducible, default true
//   "count"    int32   132 not reducible, default -1, range -1..15 (8 bits)
//   "position" int64   133 reducible
//   "gain"     float   134 reducible, default 1
//   "tempo"    double  135 reducible, default 120
//   "title"    string  136 reducible, default "untitled", length 0..8
//   "key"      UUID    137 not reducible
//   "mode"     enum    138 test.gadget_mode, default "fast" (number 2)
//   "samples"  float[] 139
//   "tags"     string[]140
//   "target"   weak settable one-to-one to gadget 141
//   "scratch"  int32   142 transient, default 7

#include <string>
#include <vector>

#include "base/core/UUID.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/EnumDefinition.h"
#include "modrix/core/EnumValue.h"
#include "modrix/core/FloatAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/Relationship.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/UUIDAttributeDefinition.h"

namespace modrix::core::test {

class GadgetModeValue final : public EnumValue {
public:
    using EnumValue::EnumValue;
    base::core::String getEnumName() const override { return base::core::String("test.gadget_mode"); }
    int32_t getEnumTypeId() const override { return 150; }
};

class GadgetModeDefinition final : public EnumDefinition {
public:
    GadgetModeDefinition();
    static GadgetModeValue SLOW;
    static GadgetModeValue FAST;
};

class GadgetClass final : public ObjectClassDefinition {
public:
    GadgetClass() : ObjectClassDefinition(base::core::String("gadget"), 130) {}
    bool isAbstract() const override { return false; }
    ModelObject* newInstance() override;
    void linkSuperclass() override;
    void defineProperties() override;

    base::core::SmartPtr<BoolAttributeDefinition> enabled;
    base::core::SmartPtr<Int32AttributeDefinition> count;
    base::core::SmartPtr<Int64AttributeDefinition> position;
    base::core::SmartPtr<FloatAttributeDefinition> gain;
    base::core::SmartPtr<DoubleAttributeDefinition> tempo;
    base::core::SmartPtr<StringAttributeDefinition> title;
    base::core::SmartPtr<UUIDAttributeDefinition> key;
    base::core::SmartPtr<EnumAttributeDefinition> mode;
    base::core::SmartPtr<FloatArrayAttributeDefinition> samples;
    base::core::SmartPtr<StringArrayAttributeDefinition> tags;
    base::core::SmartPtr<OneToOneRelationshipDefinition> target;
    base::core::SmartPtr<Int32AttributeDefinition> scratch;
};

class Gadget : public ModelObject {
public:
    Gadget() = default;

    ClassDefinition* getClassDefinition() const override;
    void initRelationships() override;

    bool enabled = false;
    int8_t count = 0;
    int64_t position = 0;
    float gain = 0;
    double tempo = 0;
    base::core::String title;
    base::core::UUID key;
    EnumValue* mode = nullptr;
    std::vector<float> samples;
    std::vector<base::core::String> tags;
    Gadget* target = nullptr;
    OneToOneRelationship targetMember;
    int32_t scratch = 0;

    // What the `set<N>` accessors did: "stored gain", "equal gain".
    std::vector<std::string> reactions;

    virtual void setEnabled(bool value);
    virtual void setCount(int32_t value);
    virtual void setPosition(int64_t value);
    virtual void setGain(float value);
    virtual void setTempo(double value);
    virtual void setTitle(const base::core::String& value);
    virtual void setKey(const base::core::UUID& value);
    virtual void setMode(EnumValue* value);
    virtual void setSamples(const std::vector<float>& value);
    virtual void setTags(const std::vector<base::core::String>& value);
    virtual void setTarget(Gadget* value);
    virtual void setScratch(int32_t value);

private:
    template <class Field, class Value, class Same>
    void change(Field& field, const Value& value, const char* name, Same same);
};

GadgetClass* gadgetClass();
// A new gadget with the given object id and every attribute at its default.
base::core::SmartPtr<Gadget> makeGadget(uint32_t objectId);

} // namespace modrix::core::test
