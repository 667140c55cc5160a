/*
 * Supplies a small schema for the protocol tests: a module with two classes and an enumeration,
 * its members defined by hand on the core definition types. ensureRegistered adds the module to a
 * model, links superclasses and then has the classes define their members. Attributes write
 * straight to a field of Part, while relationship edits go through Part's own methods, which
 * record the change and keep parent links in step. Operations, and attributes the peer may change,
 * add a line to one shared log that tests compare. The definitions find their class through
 * FixtureModule::instance, so registration comes first.
 */
#include "FixtureSchema.h"

#include <initializer_list>
#include <type_traits>

#include "base/core/PrimitiveValue.h"
#include "modrix/core/Attribute.h"
#include "modrix/core/ClassType.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Member.h"
#include "modrix/core/OwnershipKind.h"
#include "modrix/core/ParameterDefinition.h"
#include "modrix/core/PrimitiveType.h"
#include "modrix/core/SpecialTypes.h"

namespace modrix::protocol::fixture {

using base::core::SmartPtr;
using base::core::String;
using core::ModelObject;

// Created on first use and shared by the whole process. Nothing here empties it, so a test has to
// clear it before comparing.
std::vector<std::string>& appliedLog()
{
    static std::vector<std::string> log;
    return log;
}

// The numbers are not positions: slow sits at position 1 but has number 5, and no value has number
// 1. Fields hold the address of these objects, so tests can compare by pointer.
ModeValue ModeDefinition::FAST(String("fast"), 2);
ModeValue ModeDefinition::SLOW(String("slow"), 5);

ModeDefinition::ModeDefinition() : EnumDefinition(String("mode"), 330)
{
    addValue(&FAST);
    addValue(&SLOW);
}

// Needs a registered module: without one, instance is null and is dereferenced here.
PartClass& parts()
{
    return *FixtureModule::instance->partClass;
}

namespace {

// Unchecked: the definitions below belong to the part class, so they must be handed only Part
// objects.
Part& part(ModelObject* object)
{
    return *static_cast<Part*>(object);
}

// Chosen over the template below for a bool, as a plain function wins on an equal match; otherwise
// true would be logged as 1.
std::string describe(bool value)
{
    return value ? "true" : "false";
}
// Limited to arithmetic types, so strings and vectors go to their own overloads. Floating values
// print with six decimals: 0.5 gives 0.500000.
template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
std::string describe(T value)
{
    return std::to_string(value);
}
std::string describe(const String& value)
{
    return "\"" + value.toStdString() + "\"";
}
// Logs just the size, so tests must look at the field itself to check the elements.
std::string describe(const std::vector<float>& value)
{
    return std::to_string(value.size()) + " values";
}

void logApplied(const String& member, const std::string& value)
{
    appliedLog().push_back(member.toStdString() + " " + value);
}

// An attribute the peer may change: stores every value it receives.
template <class Definition, class Value, auto Field, uint8_t Traits>
class PeerAttribute final : public Definition {
    using In = std::conditional_t<std::is_scalar_v<Value>, Value, const Value&>;

public:
    // The extra arguments go to the Definition's constructor after the three common ones, for
    // definitions that take more.
    template <class... Extra>
    PeerAttribute(const char* name, int32_t id, Extra... extra) : Definition(String(name), id, false, extra...)
    {
    }
    uint8_t getClassTraits() const override { return Traits; }
    core::ClassDefinition* getDeclaringClass() const override { return &parts(); }
    SmartPtr<core::Member> createMember(ModelObject* object) override
    {
        // A new Attribute on each call, unlike the relationships below, which hand out a member
        // embedded in the Part.
        return SmartPtr<core::Member>(new core::Attribute(object, this));
    }
    Value getValue(ModelObject* object) override { return part(object).*Field; }
    // Writes no log line, so an entry in the log means that applyValue was called.
    void storeValue(ModelObject* object, In value) override { part(object).*Field = value; }
    void applyValue(ModelObject* object, In value) override
    {
        // The base class depends on a template parameter, so getName is found only through this->.
        logApplied(this->getName(), describe(value));
        storeValue(object, value);
    }
};

class ModeAttribute final : public core::EnumAttributeDefinition {
public:
    ModeAttribute() : EnumAttributeDefinition(String("mode"), 308, false) {}
    core::ClassDefinition* getDeclaringClass() const override { return &parts(); }
    SmartPtr<core::Member> createMember(ModelObject* object) override
    {
        return SmartPtr<core::Member>(new core::Attribute(object, this));
    }
    // Looked up on each call and not kept, as the enumeration belongs to the module.
    core::EnumDefinition* getEnumDefinition() const override { return FixtureModule::instance->modeDefinition.get(); }
    core::EnumValue* getValue(ModelObject* object) override { return part(object).mode; }
    void storeValue(ModelObject* object, core::EnumValue* value) override { part(object).mode = value; }
    void applyValue(ModelObject* object, core::EnumValue* value) override
    {
        // Logs the name of the value, not its number, so the value must not be null.
        logApplied(getName(), value->getName().toStdString());
        storeValue(object, value);
    }
};

// An array attribute whose PeerMayChange argument decides, at compile time, whether applyValue
// stores the array or leaves the matter to the base definition.
template <class Definition, auto Field, bool PeerMayChange>
class ArrayAttribute final : public Definition {
public:
    ArrayAttribute(const char* name, int32_t id) : Definition(String(name), id, false) {}
    core::ClassDefinition* getDeclaringClass() const override { return &parts(); }
    SmartPtr<core::Member> createMember(ModelObject* object) override
    {
        return SmartPtr<core::Member>(new core::Attribute(object, this));
    }
    // Gives direct access to the Part's storage; a change made through the reference is neither
    // logged nor recorded.
    typename Definition::Storage& getValueReference(ModelObject* object) override { return part(object).*Field; }
    void applyValue(ModelObject* object, const typename Definition::Storage& value) override
    {
        // The branch not taken is never instantiated, so levels compiles although describe has no
        // overload for its element type.
        if constexpr (PeerMayChange) {
            logApplied(this->getName(), describe(value));
            part(object).*Field = value;
        } else {
            Definition::applyValue(object, value);
        }
    }
};

// An owning list of parts. Edits go through Part's methods; only storeReadValue writes to the
// vector directly.
class ChildrenRelationship final : public core::OneToManyRelationshipDefinition {
public:
    ChildrenRelationship()
        : OneToManyRelationshipDefinition(String("children"), 311, false, core::OwnershipKind::strong(),
                                          String("child"))
    {
    }
    core::ClassDefinition* getDeclaringClass() const override { return &parts(); }
    core::ClassDefinition* getTargetClass() const override { return &parts(); }
    SmartPtr<core::Member> createMember(ModelObject* object) override
    {
        // Wraps a member that lives inside the Part. The extra reference taken in
        // initRelationships keeps this pointer from deleting it.
        return SmartPtr<core::Member>(&part(object).childrenMember);
    }
    uint64_t getValueCount(ModelObject* owner) override { return part(owner).children.size(); }
    ModelObject* getValueAt(ModelObject* owner, uint64_t index) override { return part(owner).children[index].get(); }
    void insert(ModelObject* owner, ModelObject* value, uint64_t index) override
    {
        part(owner).insertIntoChildren(static_cast<Part*>(value), index);
    }
    // The index alone decides what is removed; the value passed is ignored.
    void remove(ModelObject* owner, ModelObject*, uint64_t index, bool release) override
    {
        part(owner).removeFromChildren(index, release);
    }
    void clear(ModelObject* owner) override { part(owner).clearChildren(); }
    // Used for a value just read: it appends and sets the parent link, but records no change and
    // does not attach the part to the model, both of which insertIntoChildren does.
    void storeReadValue(ModelObject* owner, ModelObject* value) override
    {
        part(owner).children.push_back(SmartPtr<Part>(static_cast<Part*>(value)));
        value->setParentLink(&part(owner).childrenMember);
    }
};

// An owning single reference whose part can be moved elsewhere.
class SlotRelationship final : public core::MovableOneToOneRelationshipDefinition {
public:
    SlotRelationship()
        : MovableOneToOneRelationshipDefinition(String("slot"), 312, false, core::OwnershipKind::strong(), true)
    {
    }
    core::ClassDefinition* getDeclaringClass() const override { return &parts(); }
    core::ClassDefinition* getTargetClass() const override { return &parts(); }
    SmartPtr<core::Member> createMember(ModelObject* object) override
    {
        return SmartPtr<core::Member>(&part(object).slotMember);
    }
    ModelObject* getValueAt(ModelObject* owner, uint64_t) override { return part(owner).slot.get(); }
    void applyValue(ModelObject* owner, ModelObject* value) override
    {
        part(owner).setSlot(static_cast<Part*>(value), true);
    }
    void storeReadValue(ModelObject* owner, ModelObject* value) override
    {
        // A null value leaves the slot as it is instead of clearing it.
        if (value) {
            part(owner).slot = static_cast<Part*>(value);
            value->setParentLink(&part(owner).slotMember);
        }
    }
    // Empties the slot with release false, where applyValue passes true, so the recorded change
    // tells a move from a replacement.
    void releaseForMove(ModelObject* owner) override
    {
        if (part(owner).slot) {
            part(owner).setSlot(nullptr, false);
        }
    }
};

// A weak reference: it neither sets the target's parent link nor attaches the target to the model,
// so a part can be linked while its place in the tree stays the same.
class LinkRelationship final : public core::OneToOneRelationshipDefinition {
public:
    LinkRelationship() : OneToOneRelationshipDefinition(String("link"), 313, false, core::OwnershipKind::weak(), true)
    {
    }
    core::ClassDefinition* getDeclaringClass() const override { return &parts(); }
    core::ClassDefinition* getTargetClass() const override { return &parts(); }
    SmartPtr<core::Member> createMember(ModelObject* object) override
    {
        return SmartPtr<core::Member>(&part(object).linkMember);
    }
    ModelObject* getValueAt(ModelObject* owner, uint64_t) override { return part(owner).link; }
    void applyValue(ModelObject* owner, ModelObject* value) override { part(owner).setLink(static_cast<Part*>(value)); }
    void storeReadValue(ModelObject* owner, ModelObject* value) override
    {
        if (value) {
            part(owner).link = static_cast<Part*>(value);
        }
    }
};

class Int32Parameter final : public core::ParameterDefinition {
public:
    Int32Parameter() : ParameterDefinition(String("amount")) {}
    SmartPtr<core::Type> getType() override { return SmartPtr<core::Type>(core::Int32Type::instance()); }
};

// Logs "<name> <arguments>" when invoked.
class LoggingOperation final : public core::OperationDefinition {
public:
    // With withAmount the operation declares one int32 parameter, otherwise none; invoke itself
    // logs however many arguments it is given.
    LoggingOperation(const char* name, int32_t id, bool withAmount, uint8_t traits)
        : OperationDefinition(String(name), id), mTraits(traits)
    {
        if (withAmount) {
            addParameter(new Int32Parameter());
        }
    }
    uint8_t getClassTraits() const override { return mTraits; }
    core::ClassDefinition* getDeclaringClass() const override { return &parts(); }
    SmartPtr<core::Type> getReturnType() override { return SmartPtr<core::Type>(core::VoidType::instance()); }
    SmartPtr<base::core::Object> invoke(ModelObject*, const core::ObjectList& arguments) override
    {
        std::string entry = getName().toStdString();
        for (const SmartPtr<base::core::Object>& argument : arguments) {
            // Each argument must be an Int32, as the cast is unchecked. An amount of 3 given to
            // resize logs "resize 3", and stop without arguments logs "stop".
            entry += " " + std::to_string(static_cast<base::core::Int32*>(argument.get())->getValue());
        }
        appliedLog().push_back(entry);
        return nullptr;
    }

private:
    uint8_t mTraits;
};

class PartParameter final : public core::ParameterDefinition {
public:
    PartParameter() : ParameterDefinition(String("part")) {}
    SmartPtr<core::Type> getType() override { return SmartPtr<core::Type>(parts().getClassType()); }
};

// Logs "adopt <object id>".
class AdoptOperation final : public core::OperationDefinition {
public:
    AdoptOperation() : OperationDefinition(String("adopt"), 317) { addParameter(new PartParameter()); }
    core::ClassDefinition* getDeclaringClass() const override { return &parts(); }
    SmartPtr<core::Type> getReturnType() override { return SmartPtr<core::Type>(core::VoidType::instance()); }
    SmartPtr<base::core::Object> invoke(ModelObject*, const core::ObjectList& arguments) override
    {
        // at() throws if the argument is missing altogether, while a null argument is accepted and
        // logged as "adopt 0".
        auto* adopted = static_cast<Part*>(arguments.at(0).get());
        appliedLog().push_back("adopt " + std::to_string(adopted ? adopted->getObjectId() : 0));
        return nullptr;
    }
};

// Passed as the traits of on, level, offset, gain, time, label and nudge; count, resize and stop
// pass 0.
constexpr uint8_t REDUCIBLE = 0x01;

} // namespace

// Binds the relationship members before handing the part out. The pointer is raw, so the caller
// has to take a reference, as makePart does.
ModelObject* PartClass::newInstance()
{
    Part* made = new Part();
    made->initRelationships();
    return made;
}

void PartClass::linkSuperclass()
{
    setSuperclass(getModel()->getCoreModule()->getObjectClass());
}

// Has to run before the first Part is made, because initRelationships binds to the children, slot
// and link definitions created here. The ids 301 to 317 are the ones requests name.
void PartClass::defineProperties()
{
    ObjectClassDefinition::defineProperties();
    on = new PeerAttribute<core::BoolAttributeDefinition, bool, &Part::on, REDUCIBLE>("on", 301);
    level = new PeerAttribute<core::Int32AttributeDefinition, int32_t, &Part::level, REDUCIBLE>("level", 302);
    count = new PeerAttribute<core::Int32AttributeDefinition, int32_t, &Part::count, 0>("count", 303);
    offset = new PeerAttribute<core::Int64AttributeDefinition, int64_t, &Part::offset, REDUCIBLE>("offset", 304);
    gain = new PeerAttribute<core::FloatAttributeDefinition, float, &Part::gain, REDUCIBLE>("gain", 305);
    time = new PeerAttribute<core::DoubleAttributeDefinition, double, &Part::time, REDUCIBLE>("time", 306);
    label = new PeerAttribute<core::StringAttributeDefinition, String, &Part::label, REDUCIBLE>("label", 307);
    mode = new ModeAttribute();
    levels = new ArrayAttribute<core::Int16ArrayAttributeDefinition, &Part::levels, false>("levels", 309);
    curve = new ArrayAttribute<core::FloatArrayAttributeDefinition, &Part::curve, true>("curve", 310);
    children = new ChildrenRelationship();
    slot = new SlotRelationship();
    link = new LinkRelationship();
    resize = new LoggingOperation("resize", 314, true, 0);
    nudge = new LoggingOperation("nudge", 315, true, REDUCIBLE);
    stop = new LoggingOperation("stop", 316, false, 0);
    // Needs nudge to exist already, so the order of these assignments matters.
    stop->setSupersededOperation(nudge.get());
    adopt = new AdoptOperation();
    for (core::MemberDefinition* member : std::initializer_list<core::MemberDefinition*>{
             on.get(), level.get(), count.get(), offset.get(), gain.get(), time.get(), label.get(), mode.get(),
             levels.get(), curve.get(), children.get(), slot.get(), link.get(), resize.get(), nudge.get(),
             stop.get(), adopt.get()}) {
        addMember(member);
    }
}

ModelObject* OtherClass::newInstance()
{
    return new Other();
}

void OtherClass::linkSuperclass()
{
    setSuperclass(getModel()->getCoreModule()->getObjectClass());
}

// A plain pointer that owns nothing: the constructor sets it and the destructor clears it, which
// lets ensureRegistered build a new module once the old one is gone.
FixtureModule* FixtureModule::instance = nullptr;

FixtureModule::FixtureModule() : ModuleDefinition(String("fixture"))
{
    instance = this;
    partClass = new PartClass();
    addClass(partClass.get());
    otherClass = new OtherClass();
    addClass(otherClass.get());
    modeDefinition = new ModeDefinition();
    addType(modeDefinition.get());
}

FixtureModule::~FixtureModule()
{
    instance = nullptr;
}

void FixtureModule::ensureRegistered(core::Model& model)
{
    // Asks whether a module exists, not whether this model has it: while one lives, further calls
    // do nothing.
    if (instance) {
        return;
    }
    FixtureModule* module = new FixtureModule();
    // Comes before the loops, since linkSuperclass gets the core module through the class's model.
    model.addModule(module);
    module->addRequiredModule(model.getCoreModule());
    // Two passes, so that every class has its superclass before any class defines members.
    for (const SmartPtr<core::ClassDefinition>& c : module->getClasses()) {
        static_cast<core::ObjectClassDefinition*>(c.get())->linkSuperclass();
    }
    for (const SmartPtr<core::ClassDefinition>& c : module->getClasses()) {
        static_cast<core::ObjectClassDefinition*>(c.get())->defineProperties();
    }
}

// Children and the slot's part may outlive this one if others hold references. Their parent links
// point at members embedded here and would dangle, so they are cleared first.
Part::~Part()
{
    for (SmartPtr<Part>& item : children) {
        item->setParentLink(nullptr);
    }
    if (slot) {
        slot->setParentLink(nullptr);
    }
}

void Part::initRelationships()
{
    PartClass& c = parts();
    childrenMember.bind(this, c.children.get());
    slotMember.bind(this, c.slot.get());
    linkMember.bind(this, c.link.get());
    for (core::Member* member : std::initializer_list<core::Member*>{&childrenMember, &slotMember, &linkMember}) {
        // The members are fields, not heap objects. This added reference keeps their count above
        // zero when a SmartPtr from createMember goes away, which would otherwise delete memory
        // inside the Part.
        member->incrementRefCount();
    }
}

// The index may equal the current size, which appends. The change is recorded before the list is
// touched, and the item is attached to the model only once it has its parent link.
void Part::insertIntoChildren(Part* item, uint64_t index)
{
    recordInsertion(childrenMember, item);
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), SmartPtr<Part>(item));
    item->setParentLink(&childrenMember);
    attachToModel(*item);
}

void Part::removeFromChildren(uint64_t index, bool releasing)
{
    // Holds a reference across the erase, since the list may have had the last one and the parent
    // link is cleared afterwards.
    SmartPtr<Part> removed = children[index];
    // Recorded while the index still names the removed item.
    recordRemoval(childrenMember, removed.get(), index, releasing);
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
    removed->setParentLink(nullptr);
}

void Part::clearChildren()
{
    // Clearing an empty list records nothing.
    if (children.empty()) {
        return;
    }
    // Recorded while the children are still in place.
    recordClear(childrenMember);
    for (SmartPtr<Part>& item : children) {
        item->setParentLink(nullptr);
    }
    children.clear();
}

void Part::setSlot(Part* target, bool release)
{
    // Setting the same part again neither records a change nor disturbs its parent link.
    if (target == slot.get()) {
        return;
    }
    recordToOneChange(slotMember, target, release);
    // Keeps the previous part alive until the end of the method, past the assignment that drops
    // the slot's reference.
    SmartPtr<Part> old = slot;
    if (old) {
        old->setParentLink(nullptr);
    }
    slot = target;
    if (target) {
        target->setParentLink(&slotMember);
        attachToModel(*target);
    }
}

// Records a change even when the target stays the same, unlike setSlot. The target may be null,
// which clears the link.
void Part::setLink(Part* target)
{
    recordToOneChange(linkMember, target, false);
    link = target;
}

// The part has an id but no parent and has not been attached to a model; inserting it into a tree
// does that.
SmartPtr<Part> makePart(uint32_t objectId)
{
    SmartPtr<Part> made(static_cast<Part*>(parts().newInstance()));
    made->setObjectId(objectId);
    return made;
}

} // namespace modrix::protocol::fixture
