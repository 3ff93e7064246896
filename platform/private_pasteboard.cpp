#include "platform/private_pasteboard.h"

namespace platform {

int64_t PrivatePasteboard::changeCount() {
  std::lock_guard lock(mutex_);
  return count_;
}

std::vector<std::string> PrivatePasteboard::types() {
  std::lock_guard lock(mutex_);
  return contents_.types();
}

std::optional<std::string> PrivatePasteboard::string() {
  for (const auto type : {utf8Text, plainText})
    if (auto bytes = data(std::string(type))) return std::string(bytes->begin(), bytes->end());
  return std::nullopt;
}

std::optional<tavrin::Bytes> PrivatePasteboard::data(const std::string& type) {
  std::lock_guard lock(mutex_);
  return contents_.find(type);
}

void PrivatePasteboard::clear() {
  std::lock_guard lock(mutex_);
  contents_.entries.clear();
  ++count_;
}

bool PrivatePasteboard::setString(const std::string& text) {
  return add(std::string(utf8Text), tavrin::Bytes(text.begin(), text.end()));
}

bool PrivatePasteboard::setData(const std::string& type, const tavrin::Bytes& bytes) { return add(type, bytes); }

bool PrivatePasteboard::writePicture(const tavrin::Bytes& bytes, const std::string& type) { return add(type, bytes); }

bool PrivatePasteboard::writeFileURL(const std::filesystem::path& file) {
  return add(std::string(fileURL), PasteboardContents::fileURLBytes(file));
}

bool PrivatePasteboard::add(const std::string& type, tavrin::Bytes bytes) {
  // Only this process writes here, so every write adds to the copy that
  // clear() began.
  std::lock_guard lock(mutex_);
  contents_.put(type, std::move(bytes));
  return true;
}

}  // namespace platform
