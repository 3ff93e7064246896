#include "core/wire_coding.h"

#include <string>
#include <vector>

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

std::optional<Json> parse(std::string_view text) {
  if (!nestingWithin(text, maxNesting)) return std::nullopt;
  try {
    Json json = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    return json;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

namespace {

// Builds the tree as the parser's own reader does, except under the streamed
// key: there each element is built apart, handed on and dropped. A null on
// the stack stands for the streamed array.
class StreamingReader {
 public:
  StreamingReader(std::string_view key, const StreamedArray& handlers) : key_(key), handlers_(handlers) {}

  bool null() { return value(Json(nullptr)); }
  bool boolean(bool flag) { return value(Json(flag)); }
  bool number_integer(Json::number_integer_t number) { return value(Json(number)); }
  bool number_unsigned(Json::number_unsigned_t number) { return value(Json(number)); }
  bool number_float(Json::number_float_t number, const std::string&) { return value(Json(number)); }
  bool string(Json::string_t& text) { return value(Json(std::move(text))); }
  bool binary(Json::binary_t& bytes) { return value(Json(std::move(bytes))); }
  bool start_object(size_t) { return open(Json(Json::value_t::object)); }
  bool end_object() { return close(); }
  bool start_array(size_t) {
    if (stack_.size() == 1 && stack_.front()->is_object() && topKey_ == key_) {
      *member_ = Json::array();
      if (handlers_.restart) handlers_.restart();
      stack_.push_back(nullptr);
      return true;
    }
    return open(Json(Json::value_t::array));
  }
  bool end_array() { return close(); }
  bool key(Json::string_t& name) {
    if (stack_.size() == 1) topKey_ = name;
    member_ = &(*stack_.back())[name];
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  Json& root() { return root_; }

 private:
  bool value(Json&& json) {
    place(std::move(json));
    if (!stack_.empty() && stack_.back() == nullptr) handOn();
    return true;
  }
  bool open(Json&& json) {
    stack_.push_back(place(std::move(json)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    if (!stack_.empty() && stack_.back() == nullptr) handOn();
    return true;
  }
  Json* place(Json&& json) {
    if (stack_.empty()) {
      root_ = std::move(json);
      return &root_;
    }
    Json* parent = stack_.back();
    if (parent == nullptr) {
      element_ = std::move(json);
      return &element_;
    }
    if (parent->is_array()) {
      parent->push_back(std::move(json));
      return &parent->back();
    }
    *member_ = std::move(json);
    return member_;
  }
  void handOn() {
    if (handlers_.element) handlers_.element(element_);
    element_ = Json();
  }

  std::string_view key_;
  const StreamedArray& handlers_;
  Json root_;
  Json element_;
  std::vector<Json*> stack_;
  Json* member_ = nullptr;
  std::string topKey_;
};

}  // namespace

std::optional<Json> parseStreaming(std::string_view text, std::string_view key, const StreamedArray& handlers) {
  if (!nestingWithin(text, maxNesting)) return std::nullopt;
  try {
    StreamingReader reader(key, handlers);
    if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
    return std::move(reader.root());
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
