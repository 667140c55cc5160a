#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modrix/core/Definition.h"
#include "modrix/core/EnumValue.h"

namespace modrix::core {

class EnumDefinition;

// One value of an enum definition, wrapping the static EnumValue.
class EnumValueDefinition final : public DefinitionWithType {
public:
    EnumValueDefinition(EnumDefinition* enumDefinition, EnumValue* value);

    // Any thread. The name.
    base::core::String toString() const override;
    // Any thread. The enum's module and type.
    ModuleDefinition* getModule() const override;
    base::core::SmartPtr<Type> getType() override;

    // Any thread.
    virtual int32_t getNumber() const;
    virtual EnumDefinition* getEnumDefinition() const;
    EnumValue* getValue() const noexcept { return mValue; }

private:
    EnumDefinition* mEnum;
    EnumValue* mValue;
};

// A schema enum: a type registered in a module with an ordered list of values.
// Generated enum definitions (suffix Definition) only construct: name and
// type id, then one `addValue` per value in schema order. Lookups walk the
// list in order, so the first of two values with the same number wins.
// Enum definitions of this system report no type (null).
class EnumDefinition : public DefinitionWithType {
public:
    EnumDefinition(const base::core::String& name, int32_t typeId);
    ~EnumDefinition() override;

    // Any thread. The module field; null before `setModule`.
    ModuleDefinition* getModule() const override;
    base::core::SmartPtr<Type> getType() override;
    int32_t getTypeId() const override;
    // Start-up only; called by the module's `addType`.
    void setModule(ModuleDefinition* module) override;

    // Any thread. Module name, ".", name; ask only once the enum has a module.
    virtual base::core::String getQualifiedName() const;
    virtual base::core::SmartPtr<Type> getValueType() const;
    virtual const std::vector<base::core::SmartPtr<EnumValueDefinition>>& getValues() const;
    virtual std::size_t getValueCount() const;
    // No bounds check; callers stay below `getValueCount`.
    virtual EnumValueDefinition* getValueAt(std::size_t index) const;
    // The first value with that number or name, or null.
    virtual EnumValueDefinition* findValue(int32_t number) const;
    virtual EnumValueDefinition* findValue(const base::core::String& name) const;
    // Start-up only. Appends a value definition for `value`; no duplicate check.
    virtual void addValue(EnumValue* value);

private:
    int32_t mTypeId;
    ModuleDefinition* mModule = nullptr;
    base::core::SmartPtr<Type> mType;
    base::core::SmartPtr<Type> mValueType;
    std::vector<base::core::SmartPtr<EnumValueDefinition>> mValues;
};

} // namespace modrix::core
