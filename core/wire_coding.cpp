#include "core/wire_coding.h"

#include "core/wire_parse.h"

namespace tavrin::wire {

namespace {

// The deepest nesting of objects and arrays in `text`, counted outside
// strings, stopping early once it passes `limit`. Malformed text may be
// miscounted; the parser refuses it anyway.
bool nestingWithin(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '{':
      case '[':
        if (++depth > limit) return false;
        break;
      case '}':
      case ']':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

std::optional<Json> parse(std::string_view text) { return parse(text, nullptr); }

std::optional<Json> parse(std::string_view text, const Json::parser_callback_t& callback) {
  if (!nestingWithin(text, maxNesting)) return std::nullopt;
  try {
    Json json = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    return json;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> dump(const OrderedJson& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

namespace detail {

void setError(std::string* error, std::string_view text) {
  if (error) *error = text;
}

}  // namespace detail

}  // namespace tavrin::wire
