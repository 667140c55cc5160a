#pragma once

// "text/uri-list" as other X programs offer files on the clipboard and in
// drags: one URI a line, lines ended by CR LF (a lone LF is taken too), "#"
// lines are comments. Only local files count ("file:" with no host or
// "localhost"); their percent escapes are decoded. The data comes from other
// programs: a line that is not such a URI, holds a bad escape or a NUL, or
// whose decoded path is longer than a path may be (MAX_PATH_BYTES; the line
// itself may be three times as long, as escapes are) is skipped, and at most
// MAX_FILES paths are taken.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace host::windowsystem {

constexpr std::size_t MAX_PATH_BYTES = 4096;
constexpr std::size_t MAX_FILES = 10000;

std::vector<std::string> filesOfUriList(std::string_view data);

// The list offered for local paths: each "file://" with the path's bytes
// outside the unreserved set and "/" percent-escaped, lines ended by CR LF.
std::string uriListOfFiles(const std::vector<std::string>& paths);

} // namespace host::windowsystem
