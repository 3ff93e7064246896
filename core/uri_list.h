#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The local files a list of URIs names ("text/uri-list": one URI a line,
// lines ending in CRLF or LF, "#" starting a comment), in list order. Only
// "file:" URIs count, with no host or "localhost" and no port or user; each
// path is percent-decoded (any byte but NUL) and must be absolute. Every
// other line is skipped.
std::vector<std::string> fileURLPaths(std::string_view list);

}  // namespace tavrin
