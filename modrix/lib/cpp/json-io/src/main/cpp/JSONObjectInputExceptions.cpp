/*
 * Builds the exceptions that the JSON reader throws. Helper functions compose the longer messages
 * from a token and its start position, and several constructors also keep the token itself, so a
 * handler can still get at it.
 */
#include "modrix/json_io/JSONObjectInputExceptions.h"

#include "base/core/StringBuilder.h"

namespace modrix::json_io {

using base::core::String;
using base::core::StringBuilder;
using Token = base::json_scanner::JSONScanner::Token;

namespace {

// " at line <l>, column <c>, offset <o>." of where the token starts.
void appendPlace(StringBuilder& message, const Token* token)
{
    // Without a token there is no position, but the message still ends in a period.
    if (token == nullptr) {
        message << ".";
        return;
    }
    const auto& start = token->getStartPosition();
    message << " at line " << start.line << ", column " << start.column << ", offset " << start.offset << ".";
}

// For a null token the result is "Unexpected missing token."; otherwise the token's type name, its
// text and its place are given.
String unexpectedTokenMessage(const Token* token)
{
    StringBuilder message("Unexpected ");
    if (token != nullptr) {
        message << token->getTypeName() << " token with text \"" << token->getText() << "\"";
    } else {
        message << "missing token";
    }
    appendPlace(message, token);
    return message.toString();
}

// The caller names the thing lacking an identifier: "Class" gives a message starting with "Class
// without name or id at line".
String missingIdentifierMessage(const char* what, const Token* token)
{
    StringBuilder message(what);
    message << " without name or id";
    appendPlace(message, token);
    return message.toString();
}

String nestingMessage(int32_t maxNestingDepth, const Token* token)
{
    StringBuilder message("Objects, lists and maps nested deeper than ");
    message << maxNestingDepth << " levels";
    appendPlace(message, token);
    return message.toString();
}

} // namespace

ScannerException::ScannerException(const base::core::Exception* cause)
    : SerializationException(String("Scanner error"), cause)
{
}

// The expected kind is stored but does not appear in the message.
UnexpectedTokenException::UnexpectedTokenException(Token* token, const String& expectedKind)
    : SerializationException(unexpectedTokenMessage(token)), mToken(token), mExpectedKind(expectedKind)
{
}

// The message is fixed and names no place; the position has to be taken from the stored token.
UnexpectedIdentifierException::UnexpectedIdentifierException(Token* token)
    : SerializationException(String("Unexpected identifier")), mToken(token)
{
}

UnknownTypeIdentifierException::UnknownTypeIdentifierException(Token* token)
    : SerializationException(String("Unknown type identifier")), mToken(token)
{
}

InvalidItemFoundInObjectListException::InvalidItemFoundInObjectListException(Token* token)
    : SerializationException(String("Invalid item found in object list")), mToken(token)
{
}

MissingIdentifierException::MissingIdentifierException(const char* what, Token* token)
    : SerializationException(missingIdentifierMessage(what, token)), mToken(token)
{
}

// The token serves only to compose the message, whereas the limit is kept as a number.
NestingTooDeepException::NestingTooDeepException(int32_t maxNestingDepth, Token* token)
    : SerializationException(nestingMessage(maxNestingDepth, token)), mMaxNestingDepth(maxNestingDepth)
{
}

} // namespace modrix::json_io
