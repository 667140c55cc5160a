/*
 * Turns boxed truth values and numbers into text and holds the two shared BoolObject instances.
 * Integers go through a stack buffer and snprintf, floating-point values through a StringBuilder,
 * and truth values give one of two strings built once. Negating leaves the object as it is and
 * yields a new one.
 */
#include "base/core/PrimitiveValue.h"

#include "NoDestroy.h"
#include "base/core/StringBuilder.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace base::core {

namespace {

// Each shared instance holds one reference of its own, so no release ever
// takes it to zero; neither is ever destroyed, so releases from other static
// destructors stay harmless.
constinit detail::NoDestroy<BoolObject> trueInstance(true);
constinit detail::NoDestroy<BoolObject> falseInstance(false);

// Both texts are built on first use and never deleted, so the returned reference stays valid even
// during static destruction.
const String& sharedText(bool value)
{
    static const String* const trueText = new String("true");
    static const String* const falseText = new String("false");
    return value ? *trueText : *falseText;
}

String formatted(const char* format, auto value)
{
    // Holds the longest integer, -9223372036854775808, at 20 characters plus the terminator;
    // snprintf's result gives the String its length.
    char text[32];
    return String(text, std::snprintf(text, sizeof text, format, value));
}

String realText(double value)
{
    StringBuilder text;
    text << value;
    return text.toString();
}

} // namespace

BoolObject* const BoolObject::TRUE_OBJECT = &trueInstance.value;
BoolObject* const BoolObject::FALSE_OBJECT = &falseInstance.value;

String BoolObject::toString() const
{
    return sharedText(mValue);
}

String Int8::toString() const
{
    return formatted("%d", static_cast<int>(getValue()));
}

String Int16::toString() const
{
    return formatted("%d", static_cast<int>(getValue()));
}

String Int32::toString() const
{
    return formatted("%d", static_cast<int>(getValue()));
}

String Int64::toString() const
{
    return formatted("%" PRId64, getValue());
}

Number* Float::negate() const
{
    return new Float(-mValue);
}

String Float::toString() const
{
    return realText(mValue);
}

Number* Double::negate() const
{
    return new Double(-mValue);
}

String Double::toString() const
{
    return realText(mValue);
}

} // namespace base::core
