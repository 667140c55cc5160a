/*
 * Describes an enumeration as an ordered list of value definitions that wrap shared EnumValue
 * objects. A value definition keeps a link to its enumeration and asks it for module and type, so
 * it follows a later setModule. Lookups scan the list by number or name.
 */
#include "modrix/core/EnumDefinition.h"

#include "base/core/StringBuilder.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/Type.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

// The definition takes its name from the value at construction, so the value must be non-null.
EnumValueDefinition::EnumValueDefinition(EnumDefinition* enumDefinition, EnumValue* value)
    : DefinitionWithType(value->getName()), mEnum(enumDefinition), mValue(value)
{
}

String EnumValueDefinition::toString() const
{
    return mName;
}

ModuleDefinition* EnumValueDefinition::getModule() const
{
    return mEnum->getModule();
}

SmartPtr<Type> EnumValueDefinition::getType()
{
    return mEnum->getType();
}

int32_t EnumValueDefinition::getNumber() const
{
    return mValue->getNumber();
}

EnumDefinition* EnumValueDefinition::getEnumDefinition() const
{
    return mEnum;
}

EnumDefinition::EnumDefinition(const String& name, int32_t typeId) : DefinitionWithType(name), mTypeId(typeId) {}

EnumDefinition::~EnumDefinition() = default;

ModuleDefinition* EnumDefinition::getModule() const
{
    return mModule;
}

SmartPtr<Type> EnumDefinition::getType()
{
    return mType;
}

int32_t EnumDefinition::getTypeId() const
{
    return mTypeId;
}

void EnumDefinition::setModule(ModuleDefinition* module)
{
    mModule = module;
}

// Built anew on each call from the module's name, so setModule must have run before; an enum
// "color" in the module "core" gives "core.color".
String EnumDefinition::getQualifiedName() const
{
    base::core::StringBuilder text;
    text << mModule->getName() << "." << mName;
    return text.toString();
}

SmartPtr<Type> EnumDefinition::getValueType() const
{
    return mValueType;
}

const std::vector<SmartPtr<EnumValueDefinition>>& EnumDefinition::getValues() const
{
    return mValues;
}

std::size_t EnumDefinition::getValueCount() const
{
    return mValues.size();
}

// The index is not checked and must be below getValueCount().
EnumValueDefinition* EnumDefinition::getValueAt(std::size_t index) const
{
    return mValues[index].get();
}

// If several values share a number, the first one added wins; null means that no value has it. The
// overload by name behaves alike.
EnumValueDefinition* EnumDefinition::findValue(int32_t number) const
{
    for (const SmartPtr<EnumValueDefinition>& value : mValues) {
        if (value->getNumber() == number) {
            return value.get();
        }
    }
    return nullptr;
}

EnumValueDefinition* EnumDefinition::findValue(const String& name) const
{
    for (const SmartPtr<EnumValueDefinition>& value : mValues) {
        if (value->getName() == name) {
            return value.get();
        }
    }
    return nullptr;
}

// Values keep the order in which they are added. That order matters: the value at index 0 is what
// an enum attribute without a default is reset to.
void EnumDefinition::addValue(EnumValue* value)
{
    mValues.emplace_back(new EnumValueDefinition(this, value));
}

} // namespace modrix::core
