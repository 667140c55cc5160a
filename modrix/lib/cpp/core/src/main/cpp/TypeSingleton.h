#pragma once

#include "modrix/core/ValueType.h"

namespace modrix::core::detail {

// The field-less types live from static initialisation to exit, each holding
// one reference of the process's own (never released, so no type is torn
// down while another static still refers to it).
template <class T>
T* makeTypeSingleton()
{
    T* type = new T();
    type->incrementRefCount();
    return type;
}

// The value type of one field-less type, made on first use and kept for the
// process like the type it wraps.
template <class T>
ValueType* valueTypeSingleton()
{
    static ValueType* const type = [] {
        auto* made = new ValueType(T::instance());
        made->incrementRefCount();
        return made;
    }();
    return type;
}

} // namespace modrix::core::detail

// Defines `Class::instance()` and `Class::toString()` for a field-less type
// and makes the instance during static initialisation.
#define MODRIX_CORE_TYPE_SINGLETON(Class, name)                                                                        \
    Class* Class::instance()                                                                                           \
    {                                                                                                                  \
        static Class* const instance = ::modrix::core::detail::makeTypeSingleton<Class>();                             \
        return instance;                                                                                               \
    }                                                                                                                  \
    namespace {                                                                                                        \
    [[maybe_unused]] Class* const made##Class = Class::instance();                                                     \
    }                                                                                                                  \
    base::core::String Class::toString() const { return base::core::String(name); }
