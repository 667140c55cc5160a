#pragma once

#include "base/core/String.h"

namespace base::core {

// Any thread. `text` as a JSON string literal: in double quotes, with
// backspace, tab, line feed, form feed and carriage return as \b \t \n \f \r,
// the double quote as \" and the backslash as \\. Every other code point below
// 256 (control characters included) is kept as it is. With escapeNonLatin1 on,
// code points 256 to 0xFFFF become \u and four lower-case hexadecimal digits;
// code points above 0xFFFF are kept as they are, because the JSON reader makes
// one code point of each \u escape and a surrogate pair would come back as two.
String toJsonStringLiteral(const String& text, bool escapeNonLatin1);

} // namespace base::core
