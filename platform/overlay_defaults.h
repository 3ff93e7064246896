#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "platform/defaults.h"

namespace platform {

// Defaults that read through to another's and keep their own writes in
// memory: a run that must not change what the user chose (the screenshot
// runs) still starts from it and sees its own changes, and the user's file
// is never written. Its listeners hear only its own writes.
class OverlayDefaults final : public Defaults {
 public:
  explicit OverlayDefaults(std::shared_ptr<const Defaults> base) : base_(std::move(base)) {}

  void registerDefaults(const std::map<std::string, DefaultsValue>& values) override;
  std::optional<DefaultsValue> stored(const std::string& key) const override;
  std::optional<DefaultsValue> registered(const std::string& key) const override;
  void set(const std::string& key, const DefaultsValue& value) override;
  void remove(const std::string& key) override;

 private:
  std::shared_ptr<const Defaults> base_;
  mutable std::mutex mutex_;
  // A key removed here holds nothing, hiding the base's value.
  std::map<std::string, std::optional<DefaultsValue>> written_;
  std::map<std::string, DefaultsValue> registered_;
};

}  // namespace platform
