#include "core/wire_stream.h"

#include <string>
#include <vector>

namespace tavrin::wire {

Json Scalar::json() const {
  switch (type) {
    case Type::null:
      return Json(nullptr);
    case Type::boolean:
      return Json(flag);
    case Type::integer:
      return Json(integer);
    case Type::unsignedInteger:
      return Json(unsignedInteger);
    case Type::floating:
      return Json(floating);
    case Type::string:
      return Json(*text);
  }
  return Json();
}

namespace {

// Hands the parser's events to the open containers' ops. A value that goes
// nowhere (an unknown key) or that its slot cannot take is skipped by
// counting its nesting; the latter then reports a failure.
class StreamReader {
 public:
  explicit StreamReader(StreamSlot root) : root_(root) { frames_.reserve(maxNesting + 1); }

  bool null() {
    Scalar value;
    return scalar(value);
  }
  bool boolean(bool flag) {
    Scalar value{.type = Scalar::Type::boolean, .flag = flag};
    return scalar(value);
  }
  bool number_integer(Json::number_integer_t number) {
    Scalar value{.type = Scalar::Type::integer, .integer = number};
    return scalar(value);
  }
  bool number_unsigned(Json::number_unsigned_t number) {
    Scalar value{.type = Scalar::Type::unsignedInteger, .unsignedInteger = number};
    return scalar(value);
  }
  bool number_float(Json::number_float_t number, const std::string&) {
    Scalar value{.type = Scalar::Type::floating, .floating = number};
    return scalar(value);
  }
  bool string(Json::string_t& text) {
    Scalar value{.type = Scalar::Type::string, .text = &text};
    return scalar(value);
  }
  bool binary(Json::binary_t&) { return false; }  // not in JSON text
  bool start_object(size_t) { return open(false); }
  bool start_array(size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& name) {
    if (skipDepth_ == 0) {
      StreamFrame& frame = frames_.back();
      pending_ = frame.ops->key(frame, name, context_);
    }
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool ok() const { return ok_; }

 private:
  // The slot of a value that begins now.
  StreamSlot next() {
    if (frames_.empty()) return root_;
    StreamFrame& frame = frames_.back();
    return frame.isArray ? frame.ops->element(frame) : pending_;
  }

  bool scalar(Scalar& value) {
    if (skipDepth_ > 0) return true;
    const StreamSlot slot = next();
    if (slot.ops == nullptr) return true;
    finish(slot.ops->scalar != nullptr && slot.ops->scalar(slot.target, value));
    return true;
  }

  bool open(bool isArray) {
    if (frames_.size() + skipDepth_ >= maxNesting) return false;
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    const StreamSlot slot = next();
    const auto begin = slot.ops == nullptr ? nullptr : isArray ? slot.ops->beginArray : slot.ops->beginObject;
    if (begin == nullptr) {
      skipDepth_ = 1;
      skipReports_ = slot.ops != nullptr;
      return true;
    }
    frames_.push_back(StreamFrame{.ops = slot.ops, .target = slot.target, .isArray = isArray});
    begin(frames_.back(), context_);
    return true;
  }

  bool close() {
    if (skipDepth_ > 0) {
      if (--skipDepth_ == 0 && skipReports_) finish(false);
      return true;
    }
    StreamFrame& frame = frames_.back();
    const bool ok = frame.ops->end(frame, context_);
    frames_.pop_back();
    finish(ok);
    return true;
  }

  // A value ends: its container learns whether it read.
  void finish(bool ok) {
    if (frames_.empty()) {
      ok_ = ok;
      return;
    }
    StreamFrame& frame = frames_.back();
    frame.ops->done(frame, ok, context_);
  }

  StreamSlot root_;
  StreamSlot pending_;
  std::vector<StreamFrame> frames_;
  StreamContext context_;
  size_t skipDepth_ = 0;
  bool skipReports_ = false;
  bool ok_ = false;
};

}  // namespace

bool readStreaming(std::string_view text, StreamSlot root) {
  StreamReader reader(root);
  return Json::sax_parse(text.begin(), text.end(), &reader) && reader.ok();
}

}  // namespace tavrin::wire
