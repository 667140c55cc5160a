/*
 * Reads serialized objects from a stream of JSON tokens, one token at a time. A caller asks for
 * the type of the next value, and the answer tells which read method to call; the scanner is left
 * where that method expects it. Lookahead uses scanner marks, so an opening brace can be inspected
 * and then given back. A stack of contexts records the open objects, lists and maps, limits their
 * depth and tells what encloses a finished object. Begin and end calls therefore have to be paired
 * and properly nested.
 */
#include "modrix/json_io/JSONStreamingObjectInput.h"

#include <cmath>
#include <limits>

#include "base/core/Exception.h"
#include "base/core/UUID.h"
#include "base/json_scanner/JSONException.h"
#include "modrix/io/TypeIdentifier.h"
#include "modrix/json_io/JSONObjectInputExceptions.h"

namespace modrix::json_io {

using base::core::SmartPtr;
using base::core::String;
using base::json_scanner::JSONScanner;
using modrix::io::TypeIdentifier;
namespace types = modrix::io::types;

using Token = JSONScanner::Token;
using StringToken = JSONScanner::StringLiteralToken;

namespace {

// Closes a scanner mark on every way out of a lookahead.
class MarkGuard {
public:
    explicit MarkGuard(JSONScanner& scanner) : mScanner(scanner) { mScanner.mark(); }
    MarkGuard(const MarkGuard&) = delete;
    MarkGuard& operator=(const MarkGuard&) = delete;
    ~MarkGuard()
    {
        // Still open here means that neither reset() nor release() ran, as when an exception
        // leaves the lookahead.
        if (mOpen) {
            mScanner.releaseMark();
        }
    }
    // Back to the marked token.
    void reset()
    {
        // Cleared before the scanner is called, so that the destructor does not close the same
        // mark a second time.
        mOpen = false;
        mScanner.reset();
    }
    // Stay where the scanner is.
    void release()
    {
        mOpen = false;
        mScanner.releaseMark();
    }

private:
    JSONScanner& mScanner;
    bool mOpen = true;
};

bool textEquals(const String& text, const char* ascii)
{
    return text.compareTo(ascii) == 0;
}

// A quoted string's text carries its quotes, so only the bare word matches.
bool isNotANumberWord(const Token* token)
{
    // The cast gives null both for a missing token and for one of another kind, so callers need no
    // check of their own.
    const auto* word = dynamic_cast<const StringToken*>(token);
    return word != nullptr && textEquals(word->getText(), "NaN");
}

// A class or member text: all digits give the id alone; otherwise the name is
// what stands before the first '(' and the id what follows it, up to the last
// code point. No id text throws NumberFormatException.
void parseIdentifiedName(const String& text, int32_t& id, String& name)
{
    // The first character alone selects this branch, and the whole text then goes to parseInt:
    // "17" gives id 17 and an empty name.
    if (!text.isEmpty() && text.charAt(0) >= U'0' && text.charAt(0) <= U'9') {
        id = text.parseInt(10);
        name = String();
        return;
    }
    int open = -1;
    for (int i = 0; i < text.length(); ++i) {
        if (text.charAt(i) == U'(') {
            open = i;
            break;
        }
    }
    if (open < 0) {
        name = text;
        id = String().parseInt(10);
        return;
    }
    // With "Foo(12)" the parenthesis is at 3, so the name is characters 0 to 2 and the id is taken
    // from 4 up to, but not including, 6. That leaves "12" and drops the closing parenthesis.
    name = text.substring(0, open);
    id = text.substring(open + 1, text.length() - 1).parseInt(10);
}

// The value form an object's first key opens: a full object, a reference or
// an external reference; null for any other key.
const TypeIdentifier* objectFormOf(const String& key)
{
    // Both lookaheads, for single values and for list items, share this mapping, so a new object
    // form has to be added here to be recognised in either place.
    if (textEquals(key, "class")) {
        return types::objectType;
    }
    if (textEquals(key, "object_ref")) {
        return types::objectReferenceType;
    }
    if (textEquals(key, "ext_object_ref")) {
        return types::externalObjectReferenceType;
    }
    return nullptr;
}

} // namespace

JSONStreamingObjectInput::JSONStreamingObjectInput(JSONScanner* scanner, int32_t maxNestingDepth)
    : mScanner(scanner), mMaxNestingDepth(maxNestingDepth)
{
    // The bottom entry stays for the reader's lifetime: it makes back() valid at any time and is
    // left out when the depth is counted.
    mContexts.push_back(TOP_LEVEL);
}

JSONStreamingObjectInput::~JSONStreamingObjectInput() = default;

SmartPtr<JSONStreamingObjectInput> JSONStreamingObjectInput::createFromStream(base::core::InputStream* stream)
{
    SmartPtr<JSONScanner> scanner;
    try {
        // Creating the scanner can already raise a JSONException, which is wrapped as in
        // advance(), so that callers meet a ScannerException in both cases.
        scanner = new JSONScanner(stream);
    } catch (const base::json_scanner::JSONException& e) {
        throw ScannerException(&e);
    }
    return new JSONStreamingObjectInput(scanner.get());
}

void JSONStreamingObjectInput::close()
{
    mScanner->close();
}

bool JSONStreamingObjectInput::isBinary() const
{
    return false;
}

Token* JSONStreamingObjectInput::current() const
{
    return mScanner->getToken();
}

void JSONStreamingObjectInput::advance()
{
    try {
        mScanner->nextToken();
    } catch (const base::json_scanner::JSONException& e) {
        throw ScannerException(&e);
    }
}

// Takes the current token if it is of kind T and moves on. On a mismatch it throws before
// advancing, so the scanner still stands on the offending token.
template <class T>
SmartPtr<T> JSONStreamingObjectInput::expectToken()
{
    // Holds its own reference, because the token is returned after the scanner has moved past it.
    SmartPtr<T> token(dynamic_cast<T*>(current()));
    if (!token) {
        throw UnexpectedTokenException(current(), T::typeName());
    }
    advance();
    return token;
}

// The token is consumed before its text is compared, so after a mismatch the scanner is already
// past it; the exception carries the token instead. The comparison uses the value, not the text,
// so quotes around a key do not matter.
void JSONStreamingObjectInput::expectKey(const char* key)
{
    SmartPtr<StringToken> token = expectToken<StringToken>();
    if (!textEquals(token->getValue(), key)) {
        throw UnexpectedIdentifierException(token.get());
    }
}

// Only looks, unlike expectKey(), which makes it fit for optional keys.
bool JSONStreamingObjectInput::isKey(const char* key) const
{
    const auto* token = dynamic_cast<const StringToken*>(current());
    return token != nullptr && textEquals(token->getValue(), key);
}

// Separators are optional wherever this is used, so a comma after the last property or array
// element is accepted. Object lists are stricter and demand a comma between items.
void JSONStreamingObjectInput::skipOptionalComma()
{
    if (dynamic_cast<JSONScanner::CommaToken*>(current()) != nullptr) {
        advance();
    }
}

void JSONStreamingObjectInput::pushContext(Context context)
{
    // One is subtracted for the bottom entry. With a limit of 2, two open containers give a size
    // of 3, and 3 - 1 >= 2 refuses the third. The signed 64-bit type avoids comparing an unsigned
    // size with a signed limit.
    if (static_cast<int64_t>(mContexts.size()) - 1 >= mMaxNestingDepth) {
        throw NestingTooDeepException(mMaxNestingDepth, current());
    }
    mContexts.push_back(context);
}

// Names the type of the next value and leaves the scanner where the matching read method starts.
// Objects and references are put back to their opening brace, and plain literals are not consumed.
// For the form { type : "int32[]", data : [1,2] } the scanner stops at the "[", so the closing
// brace of that wrapper is left for readArray() or readMapEnd() to take.
const TypeIdentifier* JSONStreamingObjectInput::readValueTypeIdentifier()
{
    MarkGuard mark(*mScanner);
    Token* token = current();
    if (dynamic_cast<JSONScanner::OpenBraceToken*>(token) != nullptr) {
        advance();
        SmartPtr<StringToken> name = expectToken<StringToken>();
        const String key = name->getValue();
        if (const TypeIdentifier* form = objectFormOf(key)) {
            // Goes back to the brace, since readObjectBegin() and the two reference readers start
            // by expecting it.
            mark.reset();
            return form;
        }
        if (!textEquals(key, "type")) {
            throw UnexpectedIdentifierException(name.get());
        }
        expectToken<JSONScanner::ColonToken>();
        SmartPtr<StringToken> typeName = expectToken<StringToken>();
        const TypeIdentifier* type = TypeIdentifier::forName(typeName->getValue());
        // Lookup returns null for an unknown name; here that becomes an exception carrying the
        // token with the name.
        if (type == nullptr) {
            throw UnknownTypeIdentifierException(typeName.get());
        }
        expectToken<JSONScanner::CommaToken>();
        expectKey("data");
        expectToken<JSONScanner::ColonToken>();
        mark.release();
        return type;
    }
    // Nothing has been consumed on this path, so the token fetched above is still the current one.
    mark.release();
    if (dynamic_cast<JSONScanner::OpenSquareBracketToken*>(token) != nullptr) {
        return types::objectListType;
    }
    // For numbers the class of the literal token decides the type. The writer puts down bare
    // digits without a type, so the type reported here need not be the one the value was written
    // with.
    if (dynamic_cast<JSONScanner::BooleanLiteralToken*>(token) != nullptr) {
        return types::boolType;
    }
    if (dynamic_cast<JSONScanner::ByteLiteralToken*>(token) != nullptr) {
        return types::byteType;
    }
    if (dynamic_cast<JSONScanner::Int16LiteralToken*>(token) != nullptr) {
        return types::int16Type;
    }
    if (dynamic_cast<JSONScanner::Int32LiteralToken*>(token) != nullptr) {
        return types::int32Type;
    }
    if (dynamic_cast<JSONScanner::Int64LiteralToken*>(token) != nullptr) {
        return types::int64Type;
    }
    // The word NaN is itself a string token, so it has to be tested before the general string
    // case, or it would be reported as a string.
    if (dynamic_cast<JSONScanner::RealLiteralToken*>(token) != nullptr || isNotANumberWord(token)) {
        return types::doubleType;
    }
    if (dynamic_cast<StringToken*>(token) != nullptr) {
        return types::stringType;
    }
    if (dynamic_cast<JSONScanner::NullToken*>(token) != nullptr) {
        // The type alone says everything about a null, so its token is consumed here and no read
        // call needs to follow.
        advance();
        return types::nullObjectType;
    }
    throw UnexpectedTokenException(token, String());
}

int8_t JSONStreamingObjectInput::readByte()
{
    // The temporary pointer returned by expectToken() lives until the end of the full expression,
    // so the token is still valid while its value is taken. The other one-line readers depend on
    // this too.
    return expectToken<JSONScanner::ByteLiteralToken>()->getByteValue();
}

int16_t JSONStreamingObjectInput::readInt16()
{
    return expectToken<JSONScanner::Int16LiteralToken>()->getInt16Value();
}

int32_t JSONStreamingObjectInput::readInt32()
{
    return expectToken<JSONScanner::Int32LiteralToken>()->getInt32Value();
}

int64_t JSONStreamingObjectInput::readInt64()
{
    return expectToken<JSONScanner::Int64LiteralToken>()->getInt64Value();
}

bool JSONStreamingObjectInput::readBool()
{
    return expectToken<JSONScanner::BooleanLiteralToken>()->value;
}

// A real (or, inside float and double arrays, any number), or the word NaN.
double JSONStreamingObjectInput::takeReal(bool anyNumber)
{
    if (isNotANumberWord(current())) {
        advance();
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Whole numbers are accepted only on request: with anyNumber, the array [1, 2.5] reads as 1.0
    // and 2.5, while a single double has to be a real literal.
    if (anyNumber) {
        return expectToken<JSONScanner::NumericLiteralToken>()->getDoubleValue();
    }
    return expectToken<JSONScanner::RealLiteralToken>()->getDoubleValue();
}

float JSONStreamingObjectInput::readFloat()
{
    return static_cast<float>(takeReal(false));
}

double JSONStreamingObjectInput::readDouble()
{
    return takeReal(false);
}

String JSONStreamingObjectInput::readString()
{
    return expectToken<StringToken>()->getValue();
}

uint32_t JSONStreamingObjectInput::readObjectReference()
{
    expectToken<JSONScanner::OpenBraceToken>();
    expectKey("object_ref");
    expectToken<JSONScanner::ColonToken>();
    const int32_t index = expectToken<JSONScanner::Int32LiteralToken>()->getInt32Value();
    expectToken<JSONScanner::CloseBraceToken>();
    // Undoes the writer's cast from unsigned to signed.
    return static_cast<uint32_t>(index);
}

String JSONStreamingObjectInput::readExternalObjectReference()
{
    expectToken<JSONScanner::OpenBraceToken>();
    expectKey("ext_object_ref");
    expectToken<JSONScanner::ColonToken>();
    const String reference = expectToken<StringToken>()->getValue();
    expectToken<JSONScanner::CloseBraceToken>();
    return reference;
}

base::core::UUID JSONStreamingObjectInput::readUUID()
{
    // A UUID has no token kind of its own, so readValueTypeIdentifier() reports one as a plain
    // string, and it is parsed only when a UUID is asked for.
    return base::core::UUID::parse(expectToken<StringToken>()->getValue());
}

modrix::io::ClassIdentifier JSONStreamingObjectInput::readObjectBegin()
{
    // Comes before any token is taken, so an object nested too deep is refused while the scanner
    // is still on its brace.
    pushContext(OBJECT);
    expectToken<JSONScanner::OpenBraceToken>();
    expectKey("class");
    expectToken<JSONScanner::ColonToken>();
    SmartPtr<StringToken> classText = expectToken<StringToken>();
    modrix::io::ClassIdentifier identifier;
    parseIdentifiedName(classText->getValue(), identifier.classId, identifier.className);
    // An id of 0 stands for no id: the text "0" parses, but yields neither a name nor a usable id.
    if (identifier.classId == 0 && identifier.className.isEmpty()) {
        throw MissingIdentifierException("Class", classText.get());
    }
    expectToken<JSONScanner::CommaToken>();
    // The number is optional and is dropped after checking that it is an int32 literal.
    if (isKey("object_id")) {
        advance();
        expectToken<JSONScanner::ColonToken>();
        expectToken<JSONScanner::Int32LiteralToken>();
        expectToken<JSONScanner::CommaToken>();
    }
    expectKey("data");
    expectToken<JSONScanner::ColonToken>();
    // The scanner now stands on the first property, or on the closing brace of an empty object,
    // which isAtObjectEnd() recognises.
    expectToken<JSONScanner::OpenBraceToken>();
    return identifier;
}

void JSONStreamingObjectInput::readObjectEnd()
{
    // The bottom entry is never popped, so back() below is valid and names the container around
    // the object just ended.
    if (mContexts.size() > 1) {
        mContexts.pop_back();
    }
    // Two braces close an object: that of its data and its own.
    expectToken<JSONScanner::CloseBraceToken>();
    expectToken<JSONScanner::CloseBraceToken>();
    // isAtMapEnd() returns a stored flag instead of looking at the token, so after an object
    // inside a map the flag is renewed here. The comma has to go first, or it would hide a closing
    // brace.
    if (mContexts.back() == MAP) {
        skipOptionalComma();
        mMapEnd = dynamic_cast<JSONScanner::CloseBraceToken*>(current()) != nullptr;
    }
}

modrix::io::PropertyIdentifier JSONStreamingObjectInput::readPropertyBegin()
{
    SmartPtr<StringToken> keyText = expectToken<StringToken>();
    expectToken<JSONScanner::ColonToken>();
    modrix::io::PropertyIdentifier identifier;
    parseIdentifiedName(keyText->getValue(), identifier.memberId, identifier.name);
    if (identifier.memberId == 0 && identifier.name.isEmpty()) {
        throw MissingIdentifierException("Property", keyText.get());
    }
    return identifier;
}

void JSONStreamingObjectInput::readPropertyEnd()
{
    // Run this before asking isAtObjectEnd(), which looks only at the current token and would take
    // a remaining comma for another property.
    skipOptionalComma();
}

bool JSONStreamingObjectInput::isAtObjectEnd()
{
    return dynamic_cast<JSONScanner::CloseBraceToken*>(current()) != nullptr;
}

void JSONStreamingObjectInput::readObjectListBegin()
{
    pushContext(OBJECT_LIST);
    expectToken<JSONScanner::OpenSquareBracketToken>();
    // Each open list has its own flag, so an inner list does not disturb the comma rule of the
    // outer one.
    mListStartFlags.push_back(1);
}

bool JSONStreamingObjectInput::isAtObjectListEnd()
{
    return dynamic_cast<JSONScanner::CloseSquareBracketToken*>(current()) != nullptr;
}

// Call this once per item, since it also takes the comma in front of every item but the first.
// Objects and references are left at their opening brace, whereas a null is consumed.
const TypeIdentifier* JSONStreamingObjectInput::readObjectListItemTypeIdentifier()
{
    if (!mListStartFlags.empty() && mListStartFlags.back() != 0) {
        mListStartFlags.back() = 0;
    } else {
        expectToken<JSONScanner::CommaToken>();
    }
    if (dynamic_cast<JSONScanner::OpenBraceToken*>(current()) != nullptr) {
        MarkGuard mark(*mScanner);
        // The scanner's own exception, as the scanner raised it.
        mScanner->nextToken();
        SmartPtr<StringToken> name = expectToken<StringToken>();
        const String key = name->getValue();
        if (const TypeIdentifier* form = objectFormOf(key)) {
            mark.reset();
            return form;
        }
        mark.release();
    }
    if (dynamic_cast<StringToken*>(current()) != nullptr) {
        return types::objectReferenceType;
    }
    if (dynamic_cast<JSONScanner::NullToken*>(current()) != nullptr) {
        advance();
        return types::nullObjectType;
    }
    // A number, a bool or a nested list is refused here, although readValueTypeIdentifier()
    // accepts it as a value.
    throw InvalidItemFoundInObjectListException(current());
}

void JSONStreamingObjectInput::readObjectListEnd()
{
    expectToken<JSONScanner::CloseSquareBracketToken>();
    if (mContexts.size() > 1) {
        mContexts.pop_back();
    }
    if (!mListStartFlags.empty()) {
        mListStartFlags.pop_back();
    }
}

void JSONStreamingObjectInput::readMapBegin()
{
    expectToken<JSONScanner::OpenBraceToken>();
    // Detects an empty map at once, so that a loop testing isAtMapEnd() first does not ask for a
    // key.
    mMapEnd = dynamic_cast<JSONScanner::CloseBraceToken*>(current()) != nullptr;
    pushContext(MAP);
}

String JSONStreamingObjectInput::readMapKey()
{
    String key = expectToken<StringToken>()->getValue();
    expectToken<JSONScanner::ColonToken>();
    return key;
}

bool JSONStreamingObjectInput::isAtMapEnd()
{
    return mMapEnd;
}

void JSONStreamingObjectInput::readMapEnd()
{
    // The first brace ends the data, the second the wrapper that readValueTypeIdentifier() opened.
    expectToken<JSONScanner::CloseBraceToken>();
    expectToken<JSONScanner::CloseBraceToken>();
    if (mContexts.size() > 1) {
        mContexts.pop_back();
    }
}

// Elements are appended, so values already in the vector stay. Each call of take() has to consume
// one element, or the loop would not progress; on a missing or wrong token it throws, which also
// ends the loop when the bracket is never closed.
template <class T, class Take>
void JSONStreamingObjectInput::readArray(std::vector<T>& values, Take take)
{
    expectToken<JSONScanner::OpenSquareBracketToken>();
    while (dynamic_cast<JSONScanner::CloseSquareBracketToken*>(current()) == nullptr) {
        values.push_back(take());
        skipOptionalComma();
    }
    expectToken<JSONScanner::CloseSquareBracketToken>();
    // Closes the wrapper whose head readValueTypeIdentifier() consumed; without this the next read
    // would meet a stray brace.
    expectToken<JSONScanner::CloseBraceToken>();
}

void JSONStreamingObjectInput::readByteArray(std::vector<uint8_t>& values)
{
    // Bytes are signed in the text, so -1 there becomes 255 in the vector.
    readArray(values, [this] { return static_cast<uint8_t>(readByte()); });
}

void JSONStreamingObjectInput::readInt16Array(std::vector<int16_t>& values)
{
    readArray(values, [this] { return readInt16(); });
}

void JSONStreamingObjectInput::readInt32Array(std::vector<int32_t>& values)
{
    readArray(values, [this] { return readInt32(); });
}

void JSONStreamingObjectInput::readInt64Array(std::vector<int64_t>& values)
{
    readArray(values, [this] { return readInt64(); });
}

void JSONStreamingObjectInput::readFloatArray(std::vector<float>& values)
{
    readArray(values, [this] {
        // NaN is a word and not a numeric literal, so it has to be caught before expectToken()
        // would refuse it.
        if (isNotANumberWord(current())) {
            advance();
            return std::numeric_limits<float>::quiet_NaN();
        }
        return expectToken<JSONScanner::NumericLiteralToken>()->getFloatValue();
    });
}

void JSONStreamingObjectInput::readDoubleArray(std::vector<double>& values)
{
    readArray(values, [this] { return takeReal(true); });
}

void JSONStreamingObjectInput::readStringArray(std::vector<String>& values)
{
    readArray(values, [this] { return readString(); });
}

void JSONStreamingObjectInput::readBoolArray(std::vector<bool>& values)
{
    readArray(values, [this] { return readBool(); });
}

} // namespace modrix::json_io
