#include "base/core/StringBuilder.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/RelationshipExceptions.h"
#include "modrix/core/StringLengthException.h"
#include "modrix/core/ValueOutOfRangeException.h"

namespace modrix::core {

using base::core::String;
using base::core::StringBuilder;

namespace {

// "<name> in class <qualified class name>"
void appendMember(StringBuilder& text, MemberDefinition* definition)
{
    ClassDefinition* owner = definition->getOwnerClass();
    text << definition->getName() << " in class " << (owner ? owner->getQualifiedName() : String());
}

String rangeMessage(PropertyDefinition* definition, base::core::Number* value, base::core::Number* minimum,
                    base::core::Number* maximum)
{
    StringBuilder text;
    text << "Invalid value " << value->toString() << " for attribute ";
    appendMember(text, definition);
    text << ":\nExpected a value in the range " << (minimum ? minimum->toString() : String("no minimum")) << "..."
         << (maximum ? maximum->toString() : String("no maximum")) << ".";
    return text.toString();
}

String lengthMessage(PropertyDefinition* definition, const String& value, const char* expectation, uint64_t limit)
{
    StringBuilder text;
    text << "Invalid string value \"" << value << "\" for attribute ";
    appendMember(text, definition);
    text << ":\nExpected a string with " << expectation << " " << limit << " characters";
    return text.toString();
}

// `before` + the number in decimal + `middle` + "<name> in class <class>."
String relationshipMessage(const char* before, const int32_t* number, const char* middle,
                           RelationshipDefinition* definition)
{
    StringBuilder text;
    text << before;
    if (number) {
        text << *number;
    }
    text << middle;
    appendMember(text, definition);
    text << ".";
    return text.toString();
}

} // namespace

ValueOutOfRangeException::ValueOutOfRangeException(PropertyDefinition* definition, base::core::Number* value,
                                                   base::core::Number* minimum, base::core::Number* maximum)
    : PropertyException(rangeMessage(definition, value, minimum, maximum), definition), mValue(value)
{
}

StringTooShortException::StringTooShortException(PropertyDefinition* definition, const String& value,
                                                 uint64_t minimumLength)
    : PropertyException(lengthMessage(definition, value, "at least", minimumLength), definition), mValue(value)
{
}

StringTooLongException::StringTooLongException(PropertyDefinition* definition, const String& value,
                                               uint64_t maximumLength)
    : PropertyException(lengthMessage(definition, value, "a maximum of", maximumLength), definition), mValue(value)
{
}

BadObjectReferenceException::BadObjectReferenceException(RelationshipDefinition* definition, uint32_t reference)
    : PropertyException(relationshipMessage("Bad object reference ", reinterpret_cast<const int32_t*>(&reference),
                                            " for relationship ", definition),
                        definition),
      mDefinition(definition),
      mReference(reference)
{
}

InvalidNumberOfObjectsInOneToManyRelationshipException::InvalidNumberOfObjectsInOneToManyRelationshipException(
    RelationshipDefinition* definition, uint32_t count)
    : SerializationException(relationshipMessage("Invalid number of objects (", reinterpret_cast<const int32_t*>(&count),
                                                 ") found in one to many relationship ", definition)),
      mDefinition(definition),
      mCount(count)
{
}

NullValueNotAllowedException::NullValueNotAllowedException(RelationshipDefinition* definition)
    : SerializationException(relationshipMessage("Null value is not allowed for relationship ", nullptr, "", definition)),
      mDefinition(definition)
{
}

} // namespace modrix::core
