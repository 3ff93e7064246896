#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/enum_words.h"
#include "platform/power_assertions.h"

namespace platform::fake {

// Records every assertion taken and given back; can be told to refuse.
class PowerAssertions final : public platform::PowerAssertions {
 public:
  uint32_t create(PowerAssertionKind kind, const std::string& name) override {
    calls_.push_back("create " + std::string(tavrin::rawValue(kind)) + " " + name);
    if (refuse) return 0;
    held_[++last_] = {kind, name};
    return last_;
  }
  void release(uint32_t id) override {
    calls_.push_back("release " + std::to_string(id));
    held_.erase(id);
  }

  bool refuse = false;
  const std::vector<std::string>& calls() const { return calls_; }
  const std::map<uint32_t, std::pair<PowerAssertionKind, std::string>>& held() const { return held_; }

 private:
  uint32_t last_ = 0;
  std::vector<std::string> calls_;
  std::map<uint32_t, std::pair<PowerAssertionKind, std::string>> held_;
};

}  // namespace platform::fake
