#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/pasteboard.h"
#include "platform/pasteboard_contents.h"

namespace platform::fake {

// An in-memory clipboard. A test copies onto it as another program would
// (several types at once) and reads back what the system wrote. The system
// uses it from the main thread only, like the real one; a test may copy and
// look from its own.
class Pasteboard final : public platform::Pasteboard {
 public:
  // The types of one copy with their bytes, in the order they were given.
  using Contents = std::vector<std::pair<std::string, tavrin::Bytes>>;

  // Another program copies `contents` (empty: it empties the clipboard).
  void copy(Contents contents) {
    std::lock_guard lock(mutex_);
    contents_.entries = std::move(contents);
    ours_ = false;
    ++count_;
  }
  // Another program copies a text, with further (empty) marker types.
  void copyText(const std::string& text, const std::vector<std::string>& markers = {}) {
    Contents contents{{std::string(utf8Text), tavrin::Bytes(text.begin(), text.end())}};
    for (const auto& marker : markers) contents.emplace_back(marker, tavrin::Bytes{});
    copy(std::move(contents));
  }

  Contents contents() const {
    std::lock_guard lock(mutex_);
    return contents_.entries;
  }
  // Whether the current copy is one the system wrote.
  bool ours() const {
    std::lock_guard lock(mutex_);
    return ours_;
  }
  // Copies the system started (clear() and writes over another program's copy).
  int writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  // The bytes of one type as text; empty when absent.
  std::string text(const std::string& type) const {
    std::lock_guard lock(mutex_);
    const auto bytes = contents_.find(type);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }

  int64_t changeCount() override {
    std::lock_guard lock(mutex_);
    ++looks_;
    return count_;
  }
  // The change count, as a test or a stand-in reader sees it (not counted
  // as a look).
  int64_t copies() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // How often the system looked whether the clipboard changed (each poll
  // looks once).
  int64_t looks() const {
    std::lock_guard lock(mutex_);
    return looks_;
  }
  // How often the system read a type's bytes (a real clipboard may make
  // them only then, converting a picture).
  int64_t reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  std::vector<std::string> types() override {
    std::lock_guard lock(mutex_);
    return contents_.types();
  }
  std::optional<std::string> string() override {
    for (auto type : {utf8Text, plainText}) {
      if (auto bytes = data(std::string(type))) return std::string(bytes->begin(), bytes->end());
    }
    return std::nullopt;
  }
  std::optional<tavrin::Bytes> data(const std::string& type) override {
    std::lock_guard lock(mutex_);
    ++reads_;
    return contents_.find(type);
  }
  void clear() override {
    std::lock_guard lock(mutex_);
    start();
  }
  bool setString(const std::string& text) override {
    return add(std::string(utf8Text), tavrin::Bytes(text.begin(), text.end()));
  }
  bool setData(const std::string& type, const tavrin::Bytes& bytes) override { return add(type, bytes); }
  bool writePicture(const tavrin::Bytes& bytes, const std::string& type) override { return add(type, bytes); }
  bool writeFileURL(const std::filesystem::path& file) override {
    return add(std::string(fileURL), PasteboardContents::fileURLBytes(file));
  }

 private:
  void start() {
    contents_.entries.clear();
    ours_ = true;
    ++count_;
    ++writes_;
  }
  bool add(const std::string& type, tavrin::Bytes bytes) {
    std::lock_guard lock(mutex_);
    if (!ours_) start();
    contents_.put(type, std::move(bytes));
    return true;
  }

  mutable std::mutex mutex_;
  PasteboardContents contents_;
  int64_t count_ = 0;
  int64_t looks_ = 0;
  int64_t reads_ = 0;
  int writes_ = 0;
  bool ours_ = false;
};

}  // namespace platform::fake
