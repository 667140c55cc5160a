#pragma once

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
