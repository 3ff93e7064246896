#pragma once

#include <functional>
#include <map>

#include "platform/key_monitor.h"

namespace platform::fake {

// Keeps the installed handlers; press() stands for the user's key, handed
// to each handler installed at that moment.
class KeyMonitor final : public platform::KeyMonitor {
 public:
  std::optional<Token> install(std::function<void(const KeyPress&)> handler) override {
    if (refuses) return std::nullopt;
    handlers_[++last_] = std::move(handler);
    return last_;
  }
  void remove(Token token) override { handlers_.erase(token); }

  // True when a handler saw (and so swallowed) the press.
  bool press(const KeyPress& key) {
    const auto installed = handlers_;
    for (const auto& [token, handler] : installed)
      if (handlers_.contains(token)) handler(key);
    return !installed.empty();
  }
  size_t installed() const { return handlers_.size(); }

  // Makes install() give no token.
  bool refuses = false;

 private:
  std::map<Token, std::function<void(const KeyPress&)>> handlers_;
  Token last_ = 0;
};

}  // namespace platform::fake
