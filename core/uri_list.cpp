#include "core/uri_list.h"

#include <optional>

#include "core/text.h"
#include "core/url.h"

namespace tavrin {
namespace {

int percentDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// File names are bytes: unlike percent::decode, any byte but NUL is kept.
std::optional<std::string> decodedPath(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size() || !text::isASCIIHexDigit(s[i + 1]) || !text::isASCIIHexDigit(s[i + 2])) return std::nullopt;
    const char byte = static_cast<char>(percentDigit(s[i + 1]) * 16 + percentDigit(s[i + 2]));
    if (byte == '\0') return std::nullopt;
    out.push_back(byte);
    i += 2;
  }
  return out;
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

}  // namespace

std::vector<std::string> fileURLPaths(std::string_view list) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start <= list.size()) {
    auto end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    const auto line = trimmed(list.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const auto url = URL::parse(line);
    if (!url || text::asciiLowered(url->scheme) != "file" || url->userInfo || url->port) continue;
    if (url->host && !url->host->empty() && text::asciiLowered(*url->host) != "localhost") continue;
    auto path = decodedPath(url->path);
    if (!path || path->empty() || path->front() != '/') continue;
    paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace tavrin
