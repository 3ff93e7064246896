#pragma once

#include "platform/login_item.h"

namespace platform::fake {

// Holds the state in memory; `refusal` makes every change fail with it.
class LoginItem final : public platform::LoginItem {
 public:
  bool enabled() const override { return on; }
  std::optional<std::string> setEnabled(bool wanted) override {
    ++changes;
    if (refusal) return refusal;
    on = wanted;
    return std::nullopt;
  }

  bool on = false;
  std::optional<std::string> refusal;
  int changes = 0;
};

}  // namespace platform::fake
