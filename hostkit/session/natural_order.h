#pragma once

#include <memory>
#include <string_view>

struct UCollator;

namespace qel {

// The order in which a file browser sorts names: letter case ignored, runs
// of digits by their value (mac2 before mac10). Strict weak ordering;
// names it finds equal keep their order under a stable sort. One object per
// thread: it owns its collator.
class NaturalOrder {
 public:
  NaturalOrder();
  ~NaturalOrder();
  NaturalOrder(const NaturalOrder&) = delete;
  NaturalOrder& operator=(const NaturalOrder&) = delete;

  // Whether `a` comes before `b` (UTF-8 texts).
  bool operator()(std::string_view a, std::string_view b) const;

 private:
  UCollator* collator_ = nullptr;
};

}  // namespace qel
