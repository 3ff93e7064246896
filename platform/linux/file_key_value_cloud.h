#pragma once

#include <filesystem>
#include <map>
#include <mutex>

#include "core/sync/key_value_cloud.h"

namespace platform::linux {

// A cloud key-value store in one JSON file of key → Base64 bytes, read again
// at every call and replaced atomically at every change, so two stores on one
// file (two "devices" in a test, or two processes) see each other's writes.
// A file that cannot be read counts as empty for reads; before the first
// write it is moved aside to "<name>.unreadable", never replaced unseen.
class FileKeyValueCloud final : public tavrin::KeyValueCloud {
 public:
  explicit FileKeyValueCloud(std::filesystem::path file) : file_(std::move(file)) {}

  std::optional<tavrin::Bytes> data(const std::string& key) const override;
  void setData(const std::optional<tavrin::Bytes>& bytes, const std::string& key) override;
  std::vector<std::string> keys() const override;

  const std::filesystem::path& file() const { return file_; }

 private:
  enum class Load { read, missing, unreadable };
  // Key → Base64 text as stored.
  Load load(std::map<std::string, std::string>& values) const;

  std::filesystem::path file_;
  mutable std::mutex mutex_;
};

}  // namespace platform::linux
