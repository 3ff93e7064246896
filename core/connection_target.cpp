#include "core/connection_target.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <vector>

#include "core/peer_policy.h"
#include "core/text.h"
#include "core/url.h"

namespace tavrin {
namespace {

bool isTailnetHost(std::string_view host) {
  if (PeerPolicy::isTailscale(host)) return true;
  for (auto suffix : ConnectionTarget::tailnetSuffixes)
    if (host.ends_with(suffix)) return true;
  return false;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const auto at = s.find(separator, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// The fragment of a link, decoded once, or nothing when the text is not a URL
// or has no fragment.
struct Link {
  URL url;
  std::string fragment;
};

std::optional<Link> readLink(std::string_view text) {
  auto url = URL::parse(text::trim(text));
  if (!url || !url->fragment) return std::nullopt;
  auto fragment = percent::decode(*url->fragment);
  if (!fragment) return std::nullopt;
  return Link{std::move(*url), std::move(*fragment)};
}

// The value of `key` among the "&"-separated fields; the last one wins.
// Empty fields and fields without "=" are skipped.
std::optional<std::string_view> field(std::string_view fragment, std::string_view key) {
  std::optional<std::string_view> found;
  for (auto part : split(fragment, '&')) {
    const auto equals = part.find('=');
    if (equals == std::string_view::npos) continue;
    if (part.substr(0, equals) == key) found = part.substr(equals + 1);
  }
  return found;
}

// A decimal integer with an optional sign that fits in 64 bits.
std::optional<int64_t> signedInteger(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : s) {
    if (!text::isASCIIDigit(c)) return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (negative) return magnitude == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

bool isPrivateIPv4(std::string_view host) {
  std::vector<int64_t> numbers;
  size_t nonEmpty = 0;
  for (auto part : split(host, '.')) {
    if (part.empty()) continue;
    ++nonEmpty;
    if (auto n = signedInteger(part)) numbers.push_back(*n);
  }
  if (numbers.size() != 4 || nonEmpty != 4) return false;
  for (auto n : numbers)
    if (n < 0 || n > 255) return false;
  return numbers[0] == 10 || (numbers[0] == 172 && numbers[1] >= 16 && numbers[1] <= 31) ||
         (numbers[0] == 192 && numbers[1] == 168);
}

}  // namespace

std::optional<ConnectionTarget> ConnectionTarget::parse(std::string_view text) {
  auto link = readLink(text);
  if (!link || !link->url.host || link->url.host->empty()) return std::nullopt;
  bool knownScheme = false;
  for (auto scheme : schemes) knownScheme = knownScheme || link->url.scheme == scheme;
  if (!knownScheme) return std::nullopt;

  ConnectionTarget target{*link->url.host, link->url.port16().value_or(Wire::defaultPort), ""};
  if (link->fragment == "vnc") {
    if (!isValidHost(target.host)) return std::nullopt;
    return target;
  }
  if (!isTailnetHost(target.host)) return std::nullopt;
  const auto token = field(link->fragment, "t");
  if (!token || token->empty()) return std::nullopt;
  target.token = std::string(*token);
  return target;
}

std::string ConnectionTarget::shareString() const {
  auto text = "corvane://" + host + ":" + std::to_string(port) + "/#";
  return text + (token.empty() ? "vnc" : "t=" + token);
}

std::optional<std::string> ConnectionTarget::webSocketURL() const {
  auto text = "ws://" + host + ":" + std::to_string(port) + "/ws";
  if (!URL::parse(text)) return std::nullopt;
  return text;
}

std::optional<std::string> ConnectionTarget::linkName(std::string_view text) {
  const auto link = readLink(text);
  if (!link) return std::nullopt;
  const auto value = field(link->fragment, "n");
  if (!value) return std::nullopt;
  // Names are escaped twice; a value that does not decode again is kept as it came.
  const auto decoded = percent::decode(*value);
  const auto name = text::trim(decoded ? std::string_view(*decoded) : *value);
  if (name.empty()) return std::nullopt;
  return text::graphemePrefix(name, 100);
}

std::optional<HostOS> ConnectionTarget::linkOS(std::string_view text) {
  const auto link = readLink(text);
  if (!link) return std::nullopt;
  const auto value = field(link->fragment, "os");
  if (!value) return std::nullopt;
  return fromRawValue<HostOS>(*value);
}

bool ConnectionTarget::isValidHost(std::string_view host) {
  if (host.empty() || host.size() > 253 || host[0] == '.' || host[0] == '-') return false;
  bool allNumeric = true;
  for (char c : host) {
    if (!text::isASCIIAlnum(c) && c != '.' && c != '-') return false;
    if (!text::isASCIIDigit(c) && c != '.') allNumeric = false;
  }
  if (host.find("..") != std::string_view::npos) return false;
  if (!allNumeric) return true;
  const auto parts = split(host, '.');
  if (parts.size() != 4) return false;
  for (auto part : parts) {
    if (part.empty()) return false;
    const auto significant = part.find_first_not_of('0');
    if (significant != std::string_view::npos) {
      const auto digits = part.substr(significant);
      if (digits.size() > 3 || std::stoi(std::string(digits)) > 255) return false;
    }
  }
  return true;
}

std::optional<std::string> ConnectionTarget::normalizedHost(std::string_view text) {
  std::string host;
  icu::UnicodeString::fromUTF8(text::trim(text)).toLower(icu::Locale::getRoot()).toUTF8String(host);
  if (host.ends_with('.')) host.pop_back();
  if (!isValidHost(host)) return std::nullopt;
  return host;
}

std::optional<ConnectionTarget> ConnectionTarget::manual(std::string_view host) {
  auto normalized = normalizedHost(host);
  if (!normalized) return std::nullopt;
  return ConnectionTarget{std::move(*normalized), Wire::defaultPort, ""};
}

bool ConnectionTarget::isProtectedNetworkHost(std::string_view host) {
  if (PeerPolicy::isTailscale(host)) return true;
  if (host.ends_with(tailnetSuffixes[0]) || host.ends_with(".local")) return true;
  if (!host.empty() && host.find('.') == std::string_view::npos &&
      host.find_first_not_of("0123456789") != std::string_view::npos)
    return true;
  return isPrivateIPv4(host);
}

}  // namespace tavrin
