#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/pasteboard.h"
#include "platform/pasteboard_contents.h"

namespace platform {

// A clipboard of this process alone, in memory and named: no other program
// sees what is written to it, and nothing of the desktop's clipboard is
// read. For runs that must never touch the user's clipboard (the windows'
// screenshots). Any thread.
class PrivatePasteboard final : public Pasteboard {
 public:
  explicit PrivatePasteboard(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  int64_t changeCount() override;
  std::vector<std::string> types() override;
  std::optional<std::string> string() override;
  std::optional<tavrin::Bytes> data(const std::string& type) override;
  void clear() override;
  bool setString(const std::string& text) override;
  bool setData(const std::string& type, const tavrin::Bytes& bytes) override;
  bool writePicture(const tavrin::Bytes& bytes, const std::string& type) override;
  bool writeFileURL(const std::filesystem::path& file) override;

 private:
  bool add(const std::string& type, tavrin::Bytes bytes);

  const std::string name_;
  std::mutex mutex_;
  PasteboardContents contents_;
  int64_t count_ = 0;
};

}  // namespace platform
