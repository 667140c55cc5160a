#pragma once

// The failures of reading the JSON form of object trees. Each is a
// SerializationException, thrown by value; the ones that name a token keep a
// counted reference to it.

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/json_scanner/JSONScanner.h"
#include "modrix/io/SerializationException.h"

namespace modrix::json_io {

// "Scanner error": the text could not be split into tokens; the scanner's
// exception (for example its NestingTooDeepException) is the cause.
class ScannerException : public modrix::io::SerializationException {
public:
    explicit ScannerException(const base::core::Exception* cause);
    ScannerException(const ScannerException& other) = default;
    BASE_CORE_EXCEPTION_CLONE(ScannerException)
};

// "Unexpected <type name> token with text "<text>" at line <l>, column <c>,
// offset <o>.": a token of another class than the one required.
class UnexpectedTokenException : public modrix::io::SerializationException {
public:
    UnexpectedTokenException(base::json_scanner::JSONScanner::Token* token, const base::core::String& expectedKind);
    UnexpectedTokenException(const UnexpectedTokenException& other) = default;
    BASE_CORE_EXCEPTION_CLONE(UnexpectedTokenException)

    // The token found.
    base::json_scanner::JSONScanner::Token* getToken() const noexcept { return mToken.get(); }
    // The type name of the token class asked for; empty when several would do.
    const base::core::String& getExpectedKind() const noexcept { return mExpectedKind; }

private:
    base::core::SmartPtr<base::json_scanner::JSONScanner::Token> mToken;
    base::core::String mExpectedKind;
};

// "Unexpected identifier": a key other than the one required, or a value
// object whose first member is none of class, object_ref, ext_object_ref, type.
class UnexpectedIdentifierException : public modrix::io::SerializationException {
public:
    explicit UnexpectedIdentifierException(base::json_scanner::JSONScanner::Token* token);
    UnexpectedIdentifierException(const UnexpectedIdentifierException& other) = default;
    BASE_CORE_EXCEPTION_CLONE(UnexpectedIdentifierException)
    // The key token.
    virtual base::json_scanner::JSONScanner::Token* getToken() const { return mToken.get(); }

private:
    base::core::SmartPtr<base::json_scanner::JSONScanner::Token> mToken;
};

// "Unknown type identifier": a "type" value that names no type identifier.
class UnknownTypeIdentifierException : public modrix::io::SerializationException {
public:
    explicit UnknownTypeIdentifierException(base::json_scanner::JSONScanner::Token* token);
    UnknownTypeIdentifierException(const UnknownTypeIdentifierException& other) = default;
    BASE_CORE_EXCEPTION_CLONE(UnknownTypeIdentifierException)
    // The string token holding the type name.
    virtual base::json_scanner::JSONScanner::Token* getToken() const { return mToken.get(); }

private:
    base::core::SmartPtr<base::json_scanner::JSONScanner::Token> mToken;
};

// "Invalid item found in object list": an item that is neither an object, a
// reference nor null (a number, a boolean, a nested list, ']' after a comma).
class InvalidItemFoundInObjectListException : public modrix::io::SerializationException {
public:
    explicit InvalidItemFoundInObjectListException(base::json_scanner::JSONScanner::Token* token);
    InvalidItemFoundInObjectListException(const InvalidItemFoundInObjectListException& other) = default;
    BASE_CORE_EXCEPTION_CLONE(InvalidItemFoundInObjectListException)
    // The offending token.
    virtual base::json_scanner::JSONScanner::Token* getToken() const { return mToken.get(); }

private:
    base::core::SmartPtr<base::json_scanner::JSONScanner::Token> mToken;
};

// "Class without name or id at line <l>, column <c>, offset <o>." (or
// "Property without name or id ..."): a class or member text that names
// neither; such text can arrive from outside, so it is the caller's error to
// handle, not a stop of the process.
class MissingIdentifierException : public modrix::io::SerializationException {
public:
    MissingIdentifierException(const char* what, base::json_scanner::JSONScanner::Token* token);
    MissingIdentifierException(const MissingIdentifierException& other) = default;
    BASE_CORE_EXCEPTION_CLONE(MissingIdentifierException)
    // The string token holding the text.
    virtual base::json_scanner::JSONScanner::Token* getToken() const { return mToken.get(); }

private:
    base::core::SmartPtr<base::json_scanner::JSONScanner::Token> mToken;
};

// "Objects, lists and maps nested deeper than <max> levels at line <l>,
// column <c>, offset <o>.": the reader's bound on nesting, which keeps the
// recursive tree reader's stack bounded whatever the text.
class NestingTooDeepException : public modrix::io::SerializationException {
public:
    NestingTooDeepException(int32_t maxNestingDepth, base::json_scanner::JSONScanner::Token* token);
    NestingTooDeepException(const NestingTooDeepException& other) = default;
    BASE_CORE_EXCEPTION_CLONE(NestingTooDeepException)
    virtual int32_t getMaxNestingDepth() const { return mMaxNestingDepth; }

private:
    int32_t mMaxNestingDepth;
};

} // namespace modrix::json_io
