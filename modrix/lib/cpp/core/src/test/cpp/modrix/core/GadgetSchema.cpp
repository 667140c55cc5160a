/*
 * Builds the test.gadget class at run time: defineProperties creates the definition objects, and
 * these reach the plain fields of a Gadget through member pointers or direct access. Values travel
 * two ways. publishValue sends a local change out through the client found for the object, while
 * applyValue brings a change in through the virtual setter, which for attributes also logs to
 * reactions. Everything looks its class up through TestModule::instance, so the module must be in
 * place and the properties defined before the first gadget is created.
 */
#include "GadgetSchema.h"

#include <type_traits>

#include "SchemaSupport.h"
#include "TestSchema.h"
#include "modrix/client/Client.h"
#include "modrix/core/ArrayAttribute.h"
#include "modrix/core/BoolAttribute.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/DoubleAttribute.h"
#include "modrix/core/EnumAttribute.h"
#include "modrix/core/FloatAttribute.h"
#include "modrix/core/Int32Attribute.h"
#include "modrix/core/Int64Attribute.h"
#include "modrix/core/OwnershipKind.h"
#include "modrix/core/StringAttribute.h"
#include "modrix/core/UUIDAttribute.h"
#include "modrix/protocol/ProtocolReductionBuffer.h"

namespace modrix::core::test {

using base::core::SmartPtr;
using base::core::String;
using protocol::ProtocolReductionBuffer;

// The enum definition registers these two by address and Gadget::mode points straight at them, so
// they are statics that live as long as the program and are compared by pointer.
GadgetModeValue GadgetModeDefinition::SLOW(String("slow"), 1);
GadgetModeValue GadgetModeDefinition::FAST(String("fast"), 2);

// The id 150 has to agree with GadgetModeValue::getEnumTypeId, which returns the same number
// independently.
GadgetModeDefinition::GadgetModeDefinition() : EnumDefinition(String("gadget_mode"), 150)
{
    addValue(&SLOW);
    addValue(&FAST);
}

// Returns a borrowed pointer owned by the module. TestModule::instance is dereferenced without a
// check, so it must be set before any definition or gadget asks for its class.
GadgetClass* gadgetClass()
{
    return TestModule::instance->gadgetClass.get();
}

namespace {

// The cast is unchecked: callers must pass a Gadget. That holds for the definitions below because
// they are registered on the gadget class.
Gadget& asGadget(ModelObject* object)
{
    return *static_cast<Gadget*>(object);
}

// Queues the change in the client serving the object's tree, if any.
template <class Adder, class Definition, class Value>
void queue(ModelObject* object, Adder adder, Definition* definition, const Value& value)
{
    // Without a client the change is not queued and no error is raised, so gadgets outside a
    // served tree can still be published to.
    if (client::Client* client = client::Client::findClient(object)) {
        (client->getReductionBuffer()->*adder)(object, definition, value);
    }
}

// A generated scalar attribute definition of test.gadget. `Param` is how the
// base hands values over; `Adder` is null for attributes the engine never
// publishes.
template <class Base, class Param, auto Field, auto Setter, auto Adder, class Holder, uint8_t Traits>
class GadgetAttribute final : public Base {
public:
    using Value = std::decay_t<Param>;
    using Base::Base;

    uint8_t getClassTraits() const override { return Traits; }
    ClassDefinition* getDeclaringClass() const override { return gadgetClass(); }
    // Each call allocates a new holder tied to this object and definition; the value itself stays
    // in the gadget, so several holders for one attribute see the same state.
    SmartPtr<Member> createMember(ModelObject* object) override { return SmartPtr<Member>(new Holder(object, this)); }
    // The cast matters for count, which is kept as int8_t but handed out as int32_t.
    Value getValue(ModelObject* object) override { return static_cast<Value>(asGadget(object).*Field); }
    // Writes the field directly, bypassing the setter, so there is no comparison with the old
    // value and no entry in reactions.
    void storeValue(ModelObject* object, Param value) override
    {
        using Stored = std::remove_reference_t<decltype(asGadget(object).*Field)>;
        // Narrows to the field's own type. For count, the declared range -1..15 fits int8_t, so a
        // value such as 15 survives the round trip. The reference has to be stripped because
        // decltype of a member access through a pointer yields an lvalue reference.
        asGadget(object).*Field = static_cast<Stored>(value);
    }
    void publishValue(ModelObject* object, Param value) override
    {
        // Has to be decided at compile time: with a null Adder the call in queue would not
        // compile, and if constexpr keeps that branch from being instantiated.
        if constexpr (Adder == nullptr) {
            Base::publishValue(object, value);
        } else {
            // The cast makes queue deduce Base as the definition type instead of this final class.
            queue(object, Adder, static_cast<Base*>(this), value);
            // Runs whether or not a client was found, so the object shows the new value at once.
            // It uses storeValue and not the setter, so publishing leaves reactions untouched.
            storeValue(object, value);
        }
    }
    // Goes through the virtual setter, so a subclass of Gadget can observe or override incoming
    // changes.
    void applyValue(ModelObject* object, Param value) override { (asGadget(object).*Setter)(value); }
};

template <class Base, auto Field, auto Setter, auto Adder, class Holder>
class GadgetArrayAttribute final : public Base {
public:
    using Base::Base;

    uint8_t getClassTraits() const override { return 0x03; }
    ClassDefinition* getDeclaringClass() const override { return gadgetClass(); }
    SmartPtr<Member> createMember(ModelObject* object) override { return SmartPtr<Member>(new Holder(object, this)); }
    // Hands out the field itself, not a copy, so writing through the reference changes the gadget
    // without passing its setter.
    typename Base::Storage& getValueReference(ModelObject* object) override { return asGadget(object).*Field; }
    // Arrays leave the stored value alone until the change comes back.
    void publishValue(ModelObject* object, const typename Base::Storage& value) override
    {
        // With no client nothing is queued and nothing is stored, so publishing then has no effect
        // on the gadget, unlike the scalar attributes.
        queue(object, Adder, static_cast<Base*>(this), value);
    }
    void applyValue(ModelObject* object, const typename Base::Storage& value) override
    {
        (asGadget(object).*Setter)(value);
    }
};

// Written out by hand because an enum attribute also needs its enum definition and looks up its
// default by number. It does not override publishValue, so the base class decides how a mode is
// published.
class ModeAttributeDefinition final : public EnumAttributeDefinition {
public:
    ModeAttributeDefinition() : EnumAttributeDefinition(String("mode"), 138, false) {}
    uint8_t getClassTraits() const override { return 0x03; }
    ClassDefinition* getDeclaringClass() const override { return gadgetClass(); }
    SmartPtr<Member> createMember(ModelObject* object) override
    {
        return SmartPtr<Member>(new EnumAttribute(object, this));
    }
    EnumDefinition* getEnumDefinition() const override { return TestModule::instance->gadgetMode.get(); }
    void applyValue(ModelObject* object, EnumValue* value) override { asGadget(object).setMode(value); }
    // Number 2 is FAST, so the default follows the registered values and needs no pointer of its
    // own.
    EnumValueDefinition* getDefaultValue() const override { return getEnumDefinition()->findValue(2); }
    void storeValue(ModelObject* object, EnumValue* value) override { asGadget(object).mode = value; }
    EnumValue* getValue(ModelObject* object) override { return asGadget(object).mode; }
};

class TargetRelationshipDefinition final : public OneToOneRelationshipDefinition {
public:
    TargetRelationshipDefinition()
        : OneToOneRelationshipDefinition(String("target"), 141, false, OwnershipKind::weak(), true)
    {
    }
    uint8_t getClassTraits() const override { return TRAIT_ONE_TO_ONE | TRAIT_SETTABLE; }
    ClassDefinition* getDeclaringClass() const override { return gadgetClass(); }
    ClassDefinition* getTargetClass() const override { return gadgetClass(); }
    SmartPtr<Member> createMember(ModelObject* object) override
    {
        // Returns the relationship embedded in the gadget, so repeated calls give the same object,
        // whereas the attributes above allocate a holder per call.
        return SmartPtr<Member>(&asGadget(object).targetMember);
    }
    // A to-one relationship has a single slot, so the index is ignored; an unset target comes back
    // as null.
    ModelObject* getValueAt(ModelObject* owner, uint64_t index) override { return asGadget(owner).target; }
    void publishValue(ModelObject* owner, ModelObject* value) override
    {
        if (client::Client* client = client::Client::findClient(owner)) {
            // Passes the relationship member, which identifies both the owner and the property.
            // The target field is not written here; applyValue does that through setTarget.
            client->addSetPointerValueChange(asGadget(owner).targetMember, value);
        }
    }
    void applyValue(ModelObject* owner, ModelObject* value) override
    {
        asGadget(owner).setTarget(static_cast<Gadget*>(value));
    }
};

using EnabledDefinition = GadgetAttribute<BoolAttributeDefinition, bool, &Gadget::enabled, &Gadget::setEnabled,
                                          &ProtocolReductionBuffer::addBoolValueChange, BoolAttribute, 0x03>;
using CountDefinition = GadgetAttribute<Int32AttributeDefinition, int32_t, &Gadget::count, &Gadget::setCount,
                                        &ProtocolReductionBuffer::addInt32ValueChange, Int32Attribute, 0x02>;
using PositionDefinition = GadgetAttribute<Int64AttributeDefinition, int64_t, &Gadget::position,
                                           &Gadget::setPosition, &ProtocolReductionBuffer::addInt64ValueChange,
                                           Int64Attribute, 0x03>;
using GainDefinition = GadgetAttribute<FloatAttributeDefinition, float, &Gadget::gain, &Gadget::setGain,
                                       &ProtocolReductionBuffer::addFloatValueChange, FloatAttribute, 0x03>;
using TempoDefinition = GadgetAttribute<DoubleAttributeDefinition, double, &Gadget::tempo, &Gadget::setTempo,
                                        &ProtocolReductionBuffer::addDoubleValueChange, DoubleAttribute, 0x03>;
using TitleDefinition = GadgetAttribute<StringAttributeDefinition, const String&, &Gadget::title, &Gadget::setTitle,
                                        &ProtocolReductionBuffer::addStringValueChange, StringAttribute, 0x03>;
using KeyDefinition = GadgetAttribute<UUIDAttributeDefinition, const base::core::UUID&, &Gadget::key, &Gadget::setKey,
                                      &ProtocolReductionBuffer::addUUIDValueChange, UUIDAttribute, 0x02>;
// Transient and never published by the engine: generic publishing stops.
using ScratchDefinition = GadgetAttribute<Int32AttributeDefinition, int32_t, &Gadget::scratch, &Gadget::setScratch,
                                          nullptr, Int32Attribute, 0x01>;
using SamplesDefinition = GadgetArrayAttribute<FloatArrayAttributeDefinition, &Gadget::samples, &Gadget::setSamples,
                                               &ProtocolReductionBuffer::addFloatArrayValueChange, FloatArrayAttribute>;
using TagsDefinition = GadgetArrayAttribute<StringArrayAttributeDefinition, &Gadget::tags, &Gadget::setTags,
                                            &ProtocolReductionBuffer::addStringArrayValueChange, StringArrayAttribute>;

} // namespace

// Gives back a gadget whose fields still hold their C++ initial values, such as count 0, and not
// the schema defaults; makeGadget applies those. The caller takes over the raw pointer.
ModelObject* GadgetClass::newInstance()
{
    Gadget* gadget = new Gadget();
    // Needs the target definition, so defineProperties must have run before the first instance is
    // made.
    gadget->initRelationships();
    return gadget;
}

void GadgetClass::linkSuperclass()
{
    setSuperclass(getModel()->getCoreModule()->getObjectClass());
}

void GadgetClass::defineProperties()
{
    // The inherited definitions come first, then the gadget's own. Each one below is kept in a
    // typed field and also registered with addMember; a definition that is not registered would
    // not be found as a member.
    ObjectClassDefinition::defineProperties();
    enabled = new EnabledDefinition(String("enabled"), 131, false, base::core::BoolObject::TRUE_OBJECT);
    addMember(enabled.get());
    // The three numbers are the default -1, the minimum -1 and the maximum 15. Keep the range
    // within int8_t, because Gadget::count stores the value in that type.
    count = new CountDefinition(String("count"), 132, false, new base::core::Int32(-1), new base::core::Int32(-1),
                                new base::core::Int32(15));
    addMember(count.get());
    position = new PositionDefinition(String("position"), 133, false);
    addMember(position.get());
    gain = new GainDefinition(String("gain"), 134, false, new base::core::Float(1.0f));
    addMember(gain.get());
    tempo = new TempoDefinition(String("tempo"), 135, false, new base::core::Double(120.0));
    addMember(tempo.get());
    // The default "untitled" has eight characters, exactly the maximum length given as the last
    // argument, so lowering that limit means changing the default as well.
    title = new TitleDefinition(String("title"), 136, false, true, String("untitled"), String(), 0, 8);
    addMember(title.get());
    key = new KeyDefinition(String("key"), 137, false);
    addMember(key.get());
    mode = new ModeAttributeDefinition();
    addMember(mode.get());
    samples = new SamplesDefinition(String("samples"), 139, false);
    addMember(samples.get());
    tags = new TagsDefinition(String("tags"), 140, false);
    addMember(tags.get());
    target = new TargetRelationshipDefinition();
    addMember(target.get());
    // The third argument is true here alone among these attributes: it marks scratch as transient.
    scratch = new ScratchDefinition(String("scratch"), 142, true, new base::core::Int32(7));
    addMember(scratch.get());
}

ClassDefinition* Gadget::getClassDefinition() const
{
    return gadgetClass();
}

void Gadget::initRelationships()
{
    // Ties the embedded relationship object to its owner and definition; setTarget later reports
    // changes through it.
    bindMembers(this, {{&targetMember, gadgetClass()->target.get()}});
}

// Shared body of the attribute setters: compare, then either log "equal" and leave the field
// alone, or store and log "stored". The field is converted to Value first, so an int8_t count of 5
// is compared as the int32_t 5. The template is defined here and not in the header, which works
// because its callers are all in this source.
template <class Field, class Value, class Same>
void Gadget::change(Field& field, const Value& value, const char* name, Same same)
{
    if (same(static_cast<Value>(field), value)) {
        reactions.push_back(std::string("equal ") + name);
        return;
    }
    field = static_cast<Field>(value);
    reactions.push_back(std::string("stored ") + name);
}

void Gadget::setEnabled(bool value)
{
    change(enabled, value, "enabled", [](bool a, bool b) { return a == b; });
}

void Gadget::setCount(int32_t value)
{
    change(count, value, "count", NumericAttributeDefinition::isSameValue<int32_t>);
}

void Gadget::setPosition(int64_t value)
{
    change(position, value, "position", NumericAttributeDefinition::isSameValue<int64_t>);
}

void Gadget::setGain(float value)
{
    // Uses the attribute definition's own comparison, so the setter and the definition agree on
    // which values count as equal.
    change(gain, value, "gain", NumericAttributeDefinition::isSameValue<float>);
}

void Gadget::setTempo(double value)
{
    change(tempo, value, "tempo", NumericAttributeDefinition::isSameValue<double>);
}

void Gadget::setTitle(const String& value)
{
    change(title, value, "title", StringAttributeDefinition::isSameValue);
}

void Gadget::setKey(const base::core::UUID& value)
{
    change(key, value, "key", [](const base::core::UUID& a, const base::core::UUID& b) { return a == b; });
}

void Gadget::setMode(EnumValue* value)
{
    // Compares addresses, which is enough because each mode is a single static object; null is
    // handled as just another value.
    change(mode, value, "mode", [](EnumValue* a, EnumValue* b) { return a == b; });
}

void Gadget::setSamples(const std::vector<float>& value)
{
    change(samples, value, "samples", FloatArrayAttributeDefinition::isSameValue);
}

void Gadget::setTags(const std::vector<String>& value)
{
    change(tags, value, "tags", StringArrayAttributeDefinition::isSameValue);
}

void Gadget::setTarget(Gadget* value)
{
    // Setting the same target again is dropped without a report or an entry in reactions.
    if (value == target) {
        return;
    }
    // Reported before the field changes, so listeners can still read the old target. The release
    // flag is false because the relationship is weak and the gadget does not own its target.
    recordToOneChange(targetMember, value, false);
    target = value;
}

void Gadget::setScratch(int32_t value)
{
    change(scratch, value, "scratch", NumericAttributeDefinition::isSameValue<int32_t>);
}

SmartPtr<Gadget> makeGadget(uint32_t objectId)
{
    SmartPtr<Gadget> gadget(static_cast<Gadget*>(gadgetClass()->newInstance()));
    gadget->setObjectId(objectId);
    for (AttributeDefinition* attribute : gadgetClass()->getAttributes()) {
        // The id attribute is skipped because resetting it would undo the setObjectId call above.
        if (attribute != gadgetClass()->getIdAttributeDefinition()) {
            // Replaces the C++ initial values with the schema defaults, for example count 0 with
            // -1 and tempo 0 with 120. The target is a relationship, not an attribute, and stays
            // null.
            attribute->resetToDefault(gadget.get());
        }
    }
    return gadget;
}

} // namespace modrix::core::test
