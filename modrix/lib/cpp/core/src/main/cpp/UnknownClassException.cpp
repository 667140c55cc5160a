/*
 * Exceptions for a class that cannot be found by id or by name. Free functions build the messages
 * because the base class needs them before any member exists; id 7 gives "Unknown class id: 7".
 * The rejected key is kept as well.
 */
#include "modrix/core/UnknownClassException.h"

#include "base/core/StringBuilder.h"

namespace modrix::core {

namespace {

base::core::String idMessage(int32_t classId)
{
    base::core::StringBuilder text("Unknown class id: ");
    text << static_cast<int>(classId);
    return text.toString();
}

base::core::String nameMessage(const base::core::String& className)
{
    base::core::StringBuilder text("Unknown class name: ");
    text << className;
    return text.toString();
}

} // namespace

UnknownClassIDException::UnknownClassIDException(int32_t classId)
    : UnknownClassException(idMessage(classId)), mClassId(classId)
{
}

UnknownClassNameException::UnknownClassNameException(const base::core::String& className)
    : ExpressionSemanticException(nameMessage(className)), mClassName(className)
{
}

} // namespace modrix::core
