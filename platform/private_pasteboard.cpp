#include "platform/private_pasteboard.h"

namespace platform {

int64_t PrivatePasteboard::changeCount() {
  std::lock_guard lock(mutex_);
  return count_;
}

std::vector<std::string> PrivatePasteboard::types() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> types;
  for (const auto& entry : contents_) types.push_back(entry.first);
  return types;
}

std::optional<std::string> PrivatePasteboard::string() {
  for (const auto type : {utf8Text, plainText})
    if (auto bytes = data(std::string(type))) return std::string(bytes->begin(), bytes->end());
  return std::nullopt;
}

std::optional<tavrin::Bytes> PrivatePasteboard::data(const std::string& type) {
  std::lock_guard lock(mutex_);
  for (const auto& [name, bytes] : contents_)
    if (name == type) return bytes;
  return std::nullopt;
}

void PrivatePasteboard::clear() {
  std::lock_guard lock(mutex_);
  contents_.clear();
  ++count_;
}

bool PrivatePasteboard::setString(const std::string& text) {
  return add(std::string(utf8Text), tavrin::Bytes(text.begin(), text.end()));
}

bool PrivatePasteboard::setData(const std::string& type, const tavrin::Bytes& bytes) { return add(type, bytes); }

bool PrivatePasteboard::writePicture(const tavrin::Bytes& bytes, const std::string& type) { return add(type, bytes); }

bool PrivatePasteboard::writeFileURL(const std::filesystem::path& file) {
  const std::string url = "file://" + file.string();
  return add(std::string(fileURL), tavrin::Bytes(url.begin(), url.end()));
}

bool PrivatePasteboard::add(const std::string& type, tavrin::Bytes bytes) {
  // Only this process writes here, so every write adds to the copy that
  // clear() began.
  std::lock_guard lock(mutex_);
  for (auto& entry : contents_)
    if (entry.first == type) {
      entry.second = std::move(bytes);
      return true;
    }
  contents_.emplace_back(type, std::move(bytes));
  return true;
}

}  // namespace platform
