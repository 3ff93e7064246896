#include "core/weak_call.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tavrin {
namespace weak_call_test {

struct Owner : std::enable_shared_from_this<Owner> {
  std::string heard;
  void hear(const std::string& word, int times) {
    for (int i = 0; i < times; ++i) heard += word;
  }
  std::function<void(const std::string&, int)> callback() { return weakly(this, &Owner::hear); }
};

TEST(WeakCall, CallsTheOwnerWhileItLivesAndNothingAfter) {
  auto owner = std::make_shared<Owner>();
  std::function<void(const std::string&, int)> fromOutside = weakly(owner, &Owner::hear);
  auto fromInside = owner->callback();
  fromOutside("a", 2);
  fromInside("b", 1);
  EXPECT_EQ(owner->heard, "aab");

  // The callables hold no strong reference: the owner goes, they do nothing.
  std::weak_ptr<Owner> watch = owner;
  owner.reset();
  EXPECT_TRUE(watch.expired());
  fromOutside("a", 1);
  fromInside("b", 1);
}

}  // namespace weak_call_test
}  // namespace tavrin
