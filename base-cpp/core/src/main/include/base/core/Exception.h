#pragma once

// Exception: the root of every error the system throws.
//
// Exceptions are counted Objects carrying a message and, optionally, an
// independent copy of the exception that caused them. They are thrown by value
// and caught by reference to a base class. Code that keeps an exception beyond
// its handler (for a later rethrow, or as a cause) keeps clone(), never the
// caught reference.

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace base::core {

class Exception : public Object {
public:
    // Any thread. When `cause` is given, stores cause->clone(), so the cause may
    // be a temporary about to be unwound. Exceptions from clone() pass on.
    explicit Exception(const String& message = String(), const Exception* cause = nullptr);
    // Shares the message text and adds a reference to the cause.
    Exception(const Exception& other);
    Exception& operator=(const Exception&) = delete;
    ~Exception() override;

    // A new heap copy of the same dynamic class (count 0) with the same message,
    // cause and extra fields.
    virtual Exception* clone() const = 0;
    // The message; may be the empty String.
    virtual String getMessage() const;

    // The stored copy of the cause, or null.
    Exception* getCause() const noexcept { return mCause.get(); }

private:
    String mMessage;
    SmartPtr<Exception> mCause;
};

// Adds clone() to a concrete exception class.
#define BASE_CORE_EXCEPTION_CLONE(Class) \
    Class* clone() const override { return new Class(*this); }

// A failed input or output operation; the message is given by the thrower.
class IOException : public Exception {
public:
    explicit IOException(const String& message = String(), const Exception* cause = nullptr)
        : Exception(message, cause)
    {
    }
    BASE_CORE_EXCEPTION_CLONE(IOException)
};

// The input is exhausted: "End of stream", or "End of stream: " and a reason.
class EOSException : public IOException {
public:
    EOSException();
    explicit EOSException(const String& reason);
    BASE_CORE_EXCEPTION_CLONE(EOSException)
};

// The peer closed the connection; the message is empty.
class ConnectionClosedException : public IOException {
public:
    ConnectionClosedException() = default;
    BASE_CORE_EXCEPTION_CLONE(ConnectionClosedException)
};

// Bytes that are not valid text in their encoding.
class TextDecodingException : public IOException {
public:
    explicit TextDecodingException(const String& message) : IOException(message) {}
    BASE_CORE_EXCEPTION_CLONE(TextDecodingException)
};

// A character the encoding cannot represent.
class TextEncodingException : public IOException {
public:
    explicit TextEncodingException(const String& message) : IOException(message) {}
    BASE_CORE_EXCEPTION_CLONE(TextEncodingException)
};

// A dynamic library that could not be loaded; the thrower gives the message.
class DynamicLibraryNotFoundException : public IOException {
public:
    explicit DynamicLibraryNotFoundException(const String& message) : IOException(message) {}
    BASE_CORE_EXCEPTION_CLONE(DynamicLibraryNotFoundException)
};

// A program that could not be started or waited for; the thrower gives the message.
class ProcessException : public Exception {
public:
    explicit ProcessException(const String& message) : Exception(message) {}
    BASE_CORE_EXCEPTION_CLONE(ProcessException)
};

// A text that is not a number: "Invalid number: " and the text.
class NumberFormatException : public Exception {
public:
    explicit NumberFormatException(const String& text);
    NumberFormatException(const NumberFormatException& other) = default;
    const String& getText() const noexcept { return mText; }
    BASE_CORE_EXCEPTION_CLONE(NumberFormatException)

private:
    String mText;
};

// A text that is not a UUID: "Invalid UUID: " and the text.
class InvalidUUIDException : public Exception {
public:
    explicit InvalidUUIDException(const String& text);
    InvalidUUIDException(const InvalidUUIDException& other) = default;
    const String& getText() const noexcept { return mText; }
    BASE_CORE_EXCEPTION_CLONE(InvalidUUIDException)

private:
    String mText;
};

// Not an Object: carries the report of a failed assertion, for an assertion
// handler that turns the failure into an exception.
class AssertionFailedException {
public:
    explicit AssertionFailedException(const String& report) : mReport(report) {}
    const String& getReport() const noexcept { return mReport; }
    const String& getMessage() const noexcept { return mReport; }

private:
    String mReport;
};

} // namespace base::core
