#include "core/widget_snapshot.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/bounded_file.h"
#include "core/localized.h"
#include "core/text.h"
#include "core/unicode.h"
#include "core/url.h"
#include "core/wire_coding.h"

namespace tavrin {

namespace {

// A JSON string as the feed writes it: plain UTF-8, "/" escaped, control
// characters as their short escapes or \u00XX.
bool appendString(std::string& out, std::string_view s) {
  if (!text::isValidUTF8(s)) return false;
  out += '"';
  for (const char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char hex[] = "0123456789abcdef";
          out += "\\u00";
          out += hex[static_cast<unsigned char>(c) >> 4];
          out += hex[static_cast<unsigned char>(c) & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return true;
}

// The shortest text that reads back as the same double. Plain digits where
// they are the usual way to write the number (as JSON writers commonly do,
// so 1700000000 stays 1700000000, not 1.7e+09), an exponent only for the
// very large and very small.
bool appendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  char digits[400];
  const double magnitude = std::fabs(value);
  const auto format = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21) ? std::chars_format::fixed
                                                                                : std::chars_format::scientific;
  const auto written = std::to_chars(digits, digits + sizeof digits, value, format);
  if (written.ec != std::errc()) return false;
  out.append(digits, written.ptr);
  return true;
}

bool appendRow(std::string& out, const WidgetSnapshot::Row& row) {
  // Keys in code-point order.
  out += "{\"at\":";
  if (!appendNumber(out, row.at)) return false;
  out += ",\"from\":";
  if (!appendString(out, row.from)) return false;
  out += ",\"fromKind\":";
  if (!appendString(out, row.fromKind)) return false;
  out += ",\"id\":";
  if (!appendString(out, row.id)) return false;
  out += ",\"kind\":";
  if (!appendString(out, rawValue(row.kind))) return false;
  out += row.pinned ? ",\"pinned\":true" : ",\"pinned\":false";
  if (row.thumb) {
    out += ",\"thumb\":";
    if (!appendString(out, *row.thumb)) return false;
  }
  out += ",\"title\":";
  if (!appendString(out, row.title)) return false;
  out += '}';
  return true;
}

bool isUnreserved(unsigned char c) {
  return text::isASCIIAlnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string asciiLowercase(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The localized text with its one "%lld" replaced by `count`.
// `seconds` / `unit` cut toward zero, clamped into 64 bits.
int64_t wholeUnits(double seconds, double unit) {
  const double units = std::trunc(seconds / unit);
  // 2^63 is exactly representable; anything at or past it does not fit.
  if (units >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(units);
}

}  // namespace

std::filesystem::path WidgetSnapshot::container(const EnvironmentVariables& environment) {
  return dataHome(environment) / std::string(groupID);
}

std::optional<std::string> WidgetSnapshot::encode() const {
  std::string out = "{\"rows\":[";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += ',';
    if (!appendRow(out, rows[i])) return std::nullopt;
  }
  out += "]}";
  return out;
}

std::optional<WidgetSnapshot> WidgetSnapshot::decode(std::string_view text) {
  return wire::decode<WidgetSnapshot>(text);
}

std::optional<WidgetSnapshot> WidgetSnapshot::read(const std::filesystem::path& container) {
  // A FIFO or a device in the feed's place is neither waited on nor read.
  const auto read = BoundedRead::of(container / std::string(fileName), maxFileBytes);
  if (read.outcome != BoundedRead::Outcome::read) return std::nullopt;
  return decode(read.bytes);
}

std::string WidgetSnapshot::copyURL(std::string_view id) {
  std::string link = std::string(scheme) + "://" + std::string(copyHost);
  if (!text::isValidUTF8(id)) return link;
  static constexpr char hex[] = "0123456789ABCDEF";
  link += "?id=";
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if (isUnreserved(byte)) {
      link += c;
    } else {
      link += '%';
      link += hex[byte >> 4];
      link += hex[byte & 0xF];
    }
  }
  return link;
}

std::optional<std::string> WidgetSnapshot::copyID(std::string_view link) {
  const auto url = URL::parse(link);
  if (!url || asciiLowercase(url->scheme) != scheme) return std::nullopt;
  if (!url->host || asciiLowercase(*url->host) != copyHost) return std::nullopt;
  if (!url->query) return std::nullopt;
  std::string_view query = *url->query;
  while (true) {
    const auto amp = query.find('&');
    const auto item = query.substr(0, amp);
    const auto equals = item.find('=');
    // The name is percent-decoded like the value, so "i%64" names "id" too.
    if (percent::decode(item.substr(0, equals)) == std::optional<std::string>("id")) {
      // Only the first "id" counts, whatever follows it.
      if (equals == std::string_view::npos) return std::nullopt;
      auto value = percent::decode(item.substr(equals + 1));
      if (!value || value->empty() || text::graphemeCount(*value) > maxIDLength) return std::nullopt;
      return value;
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::string WidgetSnapshot::age(double at, double now) {
  const double d = now - at;
  if (!std::isfinite(d) || d < 60) return localized("たった今");
  if (d < 3600) return localized("%lld 分前", {wholeUnits(d, 60)});
  if (d < 86400) return localized("%lld 時間前", {wholeUnits(d, 3600)});
  if (d < 172800) return localized("昨日");
  return localized("%lld 日前", {wholeUnits(d, 86400)});
}

std::optional<std::string> WidgetSnapshot::thumbName(std::string_view id) {
  static constexpr std::string_view extension = ".jpg";
  // This system's file names hold at most 255 bytes.
  static constexpr size_t maxNameBytes = 255;
  if (id.empty() || id.size() + extension.size() > maxNameBytes || !text::isValidUTF8(id)) return std::nullopt;
  for (size_t pos = 0; pos < id.size();) {
    const char32_t c = text::decodeUTF8(id, pos);
    if (c != U'-' && !unicode::isLetterMarkOrNumber(c)) return std::nullopt;
  }
  if (text::graphemeCount(id) > maxIDLength) return std::nullopt;
  return std::string(id) + std::string(extension);
}

}  // namespace tavrin
