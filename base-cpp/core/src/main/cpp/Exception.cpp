#include "base/core/Exception.h"

#include "base/core/StringBuilder.h"

namespace base::core {

namespace {

String prefixed(const char* prefix, const String& text)
{
    StringBuilder message(prefix);
    message << text;
    return message.toString();
}

} // namespace

Exception::Exception(const String& message, const Exception* cause)
    : mMessage(message), mCause(cause ? cause->clone() : nullptr)
{
}

Exception::Exception(const Exception& other) : Object(), mMessage(other.mMessage), mCause(other.mCause)
{
}

Exception::~Exception() = default;

String Exception::getMessage() const
{
    return mMessage;
}

EOSException::EOSException() : IOException("End of stream")
{
}

EOSException::EOSException(const String& reason) : IOException(prefixed("End of stream: ", reason))
{
}

NumberFormatException::NumberFormatException(const String& text)
    : Exception(prefixed("Invalid number: ", text)), mText(text)
{
}

InvalidUUIDException::InvalidUUIDException(const String& text)
    : Exception(prefixed("Invalid UUID: ", text)), mText(text)
{
}

} // namespace base::core
