#include "core/settings_text.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <unordered_set>
#include <utility>

namespace tavrin {

namespace {

using SettingsJson = nlohmann::json;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isNumberByte(char c) { return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether `token` is a number as JSON writes it:
// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view token) {
  size_t i = 0;
  const size_t n = token.size();
  auto digits = [&] {
    const size_t start = i;
    while (i < n && isDigit(token[i])) ++i;
    return i > start;
  };
  if (i < n && token[i] == '-') ++i;
  if (i < n && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < n && token[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
}

// True when `token` is a JSON number the double range cannot hold. Read in
// the "C" locale, whatever the user's decimal point, as the parser reads it.
bool overflows(std::string_view token) {
  // Fewer than 17 characters without an exponent is never out of range.
  if (token.size() < 17 && token.find_first_of("eE") == std::string_view::npos) return false;
  if (!isJsonNumber(token)) return false;
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
  if (c == nullptr) return false;
  const std::string copy(token);
  char* end = nullptr;
  const double value = ::strtod_l(copy.c_str(), &end, c);
  return end == copy.c_str() + copy.size() && std::isinf(value);
}

// One pass over the text, outside strings, that turns every number out of
// the double range into "null" padded with spaces (such a number is never
// shorter than five characters), so that the parser does not give up the
// whole file for one member. Returns the top-level members, counted from 0
// in file order, in which it did so. The text is only copied when changed.
std::vector<size_t> nullOverflows(std::string_view text, std::string& patched) {
  std::vector<size_t> members;
  size_t depth = 0;
  size_t memberCount = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      size_t j = i + 1;
      for (; j < text.size() && text[j] != '"'; ++j)
        if (text[j] == '\\') ++j;
      if (j >= text.size()) break;
      i = j;
      if (depth == 1) {
        size_t k = j + 1;
        while (k < text.size() && isSpace(text[k])) ++k;
        if (k < text.size() && text[k] == ':') ++memberCount;
      }
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth > 0) --depth;
    } else if (c == '-' || isDigit(c)) {
      size_t j = i;
      while (j < text.size() && isNumberByte(text[j])) ++j;
      const auto token = text.substr(i, j - i);
      if (token.size() >= 4 && overflows(token)) {
        if (patched.empty()) patched.assign(text);
        std::memset(patched.data() + i, ' ', token.size());
        std::memcpy(patched.data() + i, "null", 4);
        if (depth >= 1 && memberCount > 0 && (members.empty() || members.back() != memberCount - 1))
          members.push_back(memberCount - 1);
      }
      i = j - 1;
    }
  }
  return members;
}

// Builds the document as nlohmann's own DOM reader would, with a bound on
// the depth that stops the parse at the first level too many, and a refusal
// of any root but an object as soon as it shows.
class SettingsBuilder {
 public:
  explicit SettingsBuilder(const std::vector<size_t>& patched) : patched_(patched.begin(), patched.end()) {}

  bool null() { return value(SettingsJson(nullptr)); }
  bool boolean(bool flag) { return value(SettingsJson(flag)); }
  bool number_integer(SettingsJson::number_integer_t number) { return value(SettingsJson(number)); }
  bool number_unsigned(SettingsJson::number_unsigned_t number) { return value(SettingsJson(number)); }
  bool number_float(SettingsJson::number_float_t number, const std::string&) { return value(SettingsJson(number)); }
  bool string(SettingsJson::string_t& text) { return value(SettingsJson(std::move(text))); }
  bool binary(SettingsJson::binary_t&) { return false; }
  bool start_object(size_t) { return open(SettingsJson(SettingsJson::value_t::object)); }
  bool end_object() { return close(); }
  bool start_array(size_t) { return open(SettingsJson(SettingsJson::value_t::array)); }
  bool end_array() { return close(); }
  bool key(SettingsJson::string_t& name) {
    if (stack_.size() == 1) {
      if (patched_.contains(member_)) outOfRange_.push_back(name);
      ++member_;
    }
    key_ = std::move(name);
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  SettingsJson& root() { return root_; }
  std::vector<std::string>& outOfRange() { return outOfRange_; }

 private:
  bool value(SettingsJson&& json) { return !stack_.empty() && place(std::move(json)) != nullptr; }
  bool open(SettingsJson&& json) {
    if (stack_.size() >= SettingsText::maxNesting) return false;
    if (stack_.empty() && !json.is_object()) return false;
    stack_.push_back(place(std::move(json)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  // A container's place stays put while it is open: only its own last
  // child is ever added to, and a child's pointer is dropped on closing.
  SettingsJson* place(SettingsJson&& json) {
    if (stack_.empty()) {
      root_ = std::move(json);
      return &root_;
    }
    SettingsJson* parent = stack_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(json));
      return &parent->back();
    }
    SettingsJson& slot = (*parent)[key_];
    slot = std::move(json);
    return &slot;
  }

  std::unordered_set<size_t> patched_;
  SettingsJson root_;
  std::vector<SettingsJson*> stack_;
  std::string key_;
  size_t member_ = 0;
  std::vector<std::string> outOfRange_;
};

}  // namespace

std::optional<SettingsText> SettingsText::read(std::string_view text) {
  if (text.size() > maxBytes) return std::nullopt;
  std::string patched;
  const auto members = nullOverflows(text, patched);
  const std::string_view input = patched.empty() ? text : std::string_view(patched);
  try {
    SettingsBuilder builder(members);
    if (!SettingsJson::sax_parse(input.begin(), input.end(), &builder) || !builder.root().is_object())
      return std::nullopt;
    SettingsText result;
    result.members = std::move(builder.root());
    result.outOfRange = std::move(builder.outOfRange());
    return result;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace tavrin
