/*
 * Converts between lists of local file paths and the text/uri-list format, in both directions.
 * Reading splits the data into lines, skips blank and comment lines, and turns each remaining line
 * into a path or drops it, so one bad line does not spoil the others. Writing percent-encodes each
 * path byte by byte, and the reader undoes exactly that encoding. Limits on the number of files
 * and on the length of a path bound what is taken from the input.
 */
#include "host/windowsystem/UriList.h"

namespace host::windowsystem {
namespace {

// The value of one hex digit in either case, or -1, which the caller uses to detect a broken
// escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The local path of one line, or empty when the line is not one.
std::string pathOfLine(std::string_view line)
{
    constexpr std::string_view scheme = "file:";
    if (line.substr(0, scheme.size()) != scheme) {
        return {};
    }
    std::string_view rest = line.substr(scheme.size());
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            return {};
        }
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") {
            return {};
        }
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') {
        return {};
    }
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            // Both digits are checked against the end of the line first, so a cut-off escape such
            // as "%4" refuses the line. "%41" gives 4 * 16 + 1 = 65, the letter A.
            const int high = i + 1 < rest.size() ? hexValue(rest[i + 1]) : -1;
            const int low = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
            if (high < 0 || low < 0) {
                return {};
            }
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // Tested after decoding, so "%00" is refused as well; it would end the path early in C
        // calls. A path that is too long is refused whole, since a shortened one would name
        // another file.
        if (c == '\0' || path.size() == MAX_PATH_BYTES) {
            return {};
        }
        path.push_back(c);
    }
    return path;
}

} // namespace

std::vector<std::string> filesOfUriList(std::string_view data)
{
    std::vector<std::string> files;
    std::size_t start = 0;
    // The limit counts accepted paths, not lines, so comments and refused lines do not use it up.
    while (start < data.size() && files.size() < MAX_FILES) {
        std::size_t end = data.find('\n', start);
        if (end == std::string_view::npos) {
            end = data.size();
        }
        std::string_view line = data.substr(start, end - start);
        // Lines end in CR LF by the format, but a bare LF is accepted too.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        start = end + 1;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::string path = pathOfLine(line);
        if (!path.empty()) {
            files.push_back(std::move(path));
        }
    }
    return files;
}

std::string uriListOfFiles(const std::vector<std::string>& paths)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string list;
    for (const std::string& path : paths) {
        list += "file://";
        for (const char c : path) {
            // Taken as unsigned because char may be signed: a byte above 127 would be negative and
            // give a wrong index into HEX. The byte 0xC3 becomes "%C3", from 0xC3 >> 4 = 12 and
            // 0xC3 & 15 = 3.
            const auto u = static_cast<unsigned char>(c);
            const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
            if (plain) {
                list.push_back(c);
            } else {
                list.push_back('%');
                list.push_back(HEX[u >> 4]);
                list.push_back(HEX[u & 15]);
            }
        }
        list += "\r\n";
    }
    return list;
}

} // namespace host::windowsystem
