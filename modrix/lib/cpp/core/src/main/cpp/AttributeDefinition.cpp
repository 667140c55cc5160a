/*
 * Supplies the fallback behaviour and the error reports shared by attribute kinds. Listener calls
 * end as illegal states here, and value setters in the typed attribute classes use the two helpers
 * to refuse a change or a wrongly typed box.
 */
#include "modrix/core/AttributeDefinition.h"

#include "IllegalState.h"
#include "modrix/core/PropertyException.h"

namespace modrix::core {

using base::core::String;

void AttributeDefinition::addListener(ModelObject* object, base::core::Object* listener)
{
    MODRIX_ILLEGAL_STATE("attribute " << getName() << " is not observable");
}

void AttributeDefinition::removeListener(ModelObject* object, base::core::Object* listener)
{
    MODRIX_ILLEGAL_STATE("attribute " << getName() << " is not observable");
}

// The caller passes its own file and line, so the abort message points at the refusing setter and
// not at this helper.
void AttributeDefinition::valueCannotBeChanged(const char* file, int line) const
{
    base::core::StringBuilder text;
    text << "The value of the " << getName() << " attribute cannot be changed";
    base::core::abortWithPrefixedMessage("Illegal state: ", text.toString(), file, line);
}

void AttributeDefinition::wrongBox(base::core::Object* value, const char* wanted) const
{
    base::core::StringBuilder text;
    // Null is handled before typeid, which would throw std::bad_typeid on a dereferenced null
    // pointer. A null given to a bool attribute "open" reads "Cannot set attribute open from null:
    // expected a bool".
    text << "Cannot set attribute " << getName() << " from "
         << (value ? String(detail::dynamicClassName(typeid(*value))) : String("null")) << ": expected " << wanted;
    throw PropertyException(text.toString(), const_cast<AttributeDefinition*>(this));
}

} // namespace modrix::core
