#include "core/url.h"

#include "core/text.h"

namespace tavrin {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isUnreserved(char c) { return text::isASCIIAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// True when every character of `s` is in the set or part of a well-formed
// percent-escape.
template <class Allowed>
bool isEncoded(std::string_view s, Allowed allowed) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || !text::isASCIIHexDigit(s[i + 1]) || !text::isASCIIHexDigit(s[i + 2])) return false;
      i += 2;
    } else if (!allowed(s[i])) {
      return false;
    }
  }
  return true;
}

bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/'; }
bool isQueryChar(char c) { return isPathChar(c) || c == '?'; }
bool isRegNameChar(char c) { return isUnreserved(c) || isSubDelim(c); }
bool isUserInfoChar(char c) { return isRegNameChar(c) || c == ':'; }

bool isValidScheme(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return false;
  for (char c : s)
    if (!text::isASCIIAlnum(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// "[" IPv6address or IPvFuture "]": checked for its characters only; no
// caller accepts an IP literal as a host, but the URL around it is still a URL.
bool isValidIPLiteral(std::string_view s) {
  if (s.size() < 3 || s.front() != '[' || s.back() != ']') return false;
  const auto inner = s.substr(1, s.size() - 2);
  if (inner[0] == 'v' || inner[0] == 'V') {
    for (char c : inner.substr(1))
      if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
    return true;
  }
  for (char c : inner)
    if (!text::isASCIIHexDigit(c) && c != ':' && c != '.') return false;
  return inner.find(':') != std::string_view::npos;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
  URL url;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto scheme = text.substr(0, colon);
  // A "/", "?" or "#" before the first ":" makes it a relative reference.
  if (!isValidScheme(scheme)) return std::nullopt;
  url.scheme = std::string(scheme);
  auto rest = text.substr(colon + 1);

  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    const auto fragment = rest.substr(hash + 1);
    if (!isEncoded(fragment, isQueryChar)) return std::nullopt;
    url.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    const auto query = rest.substr(question + 1);
    if (!isEncoded(query, isQueryChar)) return std::nullopt;
    url.query = std::string(query);
    rest = rest.substr(0, question);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    auto authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (const auto at = authority.find('@'); at != std::string_view::npos) {
      const auto userInfo = authority.substr(0, at);
      if (!isEncoded(userInfo, isUserInfoChar)) return std::nullopt;
      url.userInfo = std::string(userInfo);
      authority.remove_prefix(at + 1);
    }
    std::string_view host;
    if (authority.starts_with("[")) {
      const auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      if (!isValidIPLiteral(host)) return std::nullopt;
      authority.remove_prefix(close + 1);
      if (!authority.empty() && authority[0] != ':') return std::nullopt;
    } else {
      host = authority.substr(0, authority.find(':'));
      if (!isEncoded(host, isRegNameChar)) return std::nullopt;
      authority.remove_prefix(host.size());
    }
    url.host = std::string(host);
    if (!authority.empty()) {
      const auto port = authority.substr(1);
      for (char c : port)
        if (!text::isASCIIDigit(c)) return std::nullopt;
      url.port = std::string(port);
    }
  }
  if (!isEncoded(rest, isPathChar)) return std::nullopt;
  url.path = std::string(rest);
  return url;
}

std::optional<uint16_t> URL::port16() const {
  if (!port || port->empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : *port) {
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

namespace percent {

std::optional<std::string> decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size() || !text::isASCIIHexDigit(s[i + 1]) || !text::isASCIIHexDigit(s[i + 2])) return std::nullopt;
    out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
    i += 2;
  }
  if (!text::isValidUTF8(out)) return std::nullopt;
  return out;
}

}  // namespace percent

}  // namespace tavrin
