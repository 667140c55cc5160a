// The JSON scanner over UTF-8 text: every token to the end of the text, with
// a mark opened now and then and reset two tokens later. Besides the
// sanitizers it checks that a replay after reset yields the tokens first read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/TextEncoding.h"
#include "base/json_scanner/JSONScanner.h"

using base::json_scanner::JSONScanner;

namespace {

bool isEnd(const JSONScanner& scanner)
{
    return dynamic_cast<const JSONScanner::EOSToken*>(scanner.getToken()) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace base::core;
    try {
        SmartPtr<JSONScanner> scanner(
            new JSONScanner(new MemoryInputStream(data, size, &TextEncoding::UTF8)));
        for (unsigned index = 0; !isEnd(*scanner); ++index) {
            if (index % 5 == 0) {
                SmartPtr<JSONScanner::Token> marked(scanner->getToken());
                scanner->mark();
                scanner->nextToken();
                SmartPtr<JSONScanner::Token> second(scanner->getToken());
                scanner->nextToken();
                scanner->reset();
                if (scanner->getToken() != marked.get()) {
                    std::abort();
                }
                scanner->nextToken();
                if (scanner->getToken() != second.get()) {
                    std::abort();
                }
            } else {
                scanner->nextToken();
            }
        }
    } catch (const Exception&) {
        // Scanner errors, bad \u digits and malformed UTF-8 all end the text.
    }
    return 0;
}
