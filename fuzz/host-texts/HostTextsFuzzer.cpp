// What the host platform library reads of outside data: the process status
// file, and search terms and texts made of any bytes. The status parser must
// stay inside its text; each search test must stay inside the term's record
// and the text (both in buffers of exactly their size, so AddressSanitizer
// sees any read past them) and answer what a plain scan answers.
//
// Input: one byte t, then the term (t bytes, cut to what is there), then the
// text; the status parser reads the whole input.

#include "host/platform/PlatformQueries.h"
#include "host/platform/SearchTerm.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using host::platform::SearchTerm;

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

int byteClass(uint8_t b)
{
    return b >= 'A' && b <= 'Z' ? 1 : b >= 'a' && b <= 'z' ? 2 : b >= '0' && b <= '9' ? 3 : 4;
}

bool matchesAt(const std::string& text, size_t at, const std::string& a, const std::string& b)
{
    for (size_t k = 0; k < a.size(); ++k) {
        if (text[at + k] != a[k] && text[at + k] != b[k]) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    host::platform::processMemoryUsageFromStatus(std::string_view(reinterpret_cast<const char*>(data), size));
    if (size == 0) {
        return 0;
    }
    const size_t termLength = std::min<size_t>(data[0], size - 1);
    const std::string term(reinterpret_cast<const char*>(data + 1), termLength);
    const std::string text(reinterpret_cast<const char*>(data + 1 + termLength), size - 1 - termLength);
    std::string upperForm = term, lowerForm = term;
    std::transform(term.begin(), term.end(), upperForm.begin(), upper);
    std::transform(term.begin(), term.end(), lowerForm.begin(), lower);

    SearchTerm* record = SearchTerm::make(term, upperForm, lowerForm);
    if (record == nullptr) {
        return 0;
    }
    auto* exact = static_cast<uint8_t*>(std::malloc(std::max<size_t>(text.size(), 1)));
    std::memcpy(exact, text.data(), text.size());
    const int32_t length = int32_t(text.size());

    bool contained = false, ignoringCase = false, asWord = false;
    if (!term.empty()) {
        contained = text.find(term) != std::string::npos;
        for (size_t at = 0; at + term.size() <= text.size(); ++at) {
            const bool here = matchesAt(text, at, upperForm, lowerForm);
            ignoringCase = ignoringCase || here;
            const int previous = at == 0 ? 0 : byteClass(uint8_t(text[at - 1]));
            const int current = byteClass(uint8_t(text[at]));
            const bool wordStart = at == 0 || (current != previous && !(current == 2 && previous == 1));
            asWord = asWord || (here && wordStart);
        }
    }
    if (record->isContainedIn(exact, length) != contained ||
        record->isContainedInIgnoreCase(exact, length) != ignoringCase ||
        record->isContainedAsWordIn(exact, length) != asWord) {
        std::abort();
    }
    const int32_t order = host::platform::compareUtf8(exact, length, reinterpret_cast<const uint8_t*>(term.data()),
                                                      int32_t(term.size()));
    if ((order == 0) != (text == term)) {
        std::abort();
    }
    host::platform::compareUtf8IgnoreCase(exact, length, reinterpret_cast<const uint8_t*>(term.data()),
                                          int32_t(term.size()));
    std::free(exact);
    SearchTerm::destroy(record);
    return 0;
}
