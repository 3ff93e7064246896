#include "hostkit/session/connection_link.h"

#include <algorithm>

#include "core/text.h"

namespace qel {
namespace {

bool isUnreserved(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The link's fragment is decoded once as a whole and the name field once
// more, so the three characters that would change how it is split or decoded
// are escaped twice.
std::string escapeName(std::string_view name) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  size_t pos = 0;
  while (pos < name.size()) {
    const char32_t c = tavrin::text::decodeUTF8(name, pos);
    if (c == '=') {
      out += "%253D";
    } else if (c == '&') {
      out += "%2526";
    } else if (c == '%') {
      out += "%2525";
    } else if (isUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      std::string bytes;
      tavrin::text::appendUTF8(bytes, c);
      for (unsigned char b : bytes) {
        out.push_back('%');
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xF]);
      }
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> ConnectionLink::named(std::string_view link, std::string_view name) {
  const auto hash = link.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  const auto escaped = escapeName(name);
  const auto fields = link.substr(hash + 1);
  bool hasToken = false;
  size_t start = 0;
  while (start <= fields.size()) {
    const auto amp = std::min(fields.find('&', start), fields.size());
    if (fields.substr(start, amp - start).starts_with("t=")) hasToken = true;
    start = amp + 1;
  }
  if (escaped.empty() || !hasToken) return std::string(link);
  return std::string(link.substr(0, hash + 1)) + "n=" + escaped + "&" + std::string(fields);
}

}  // namespace qel
