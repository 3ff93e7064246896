#include "app/plug/feature_registry.h"

#include <gtest/gtest.h>

#include "app/plug/feature_context.h"

namespace qel::app {
namespace feature_registry_test {

struct Window {
  int number = 0;
};
struct Other {};

// A service is found by its type, once given; a second of the same type is
// a wiring fault; a feature asking later finds what was given after it, and
// nothing once the run is gone.
TEST(FeatureRegistryTest, ServicesAreFoundByTypeAndGivenOnce) {
  FeatureContext context;
  const auto later = context.later<Window>();
  EXPECT_EQ(context.registry->find<Window>(), nullptr);
  EXPECT_EQ(later(), nullptr);
  context.registry->provide(std::shared_ptr<Window>());  // none this run
  const auto window = std::make_shared<Window>(Window{7});
  context.registry->provide(window);
  EXPECT_EQ(context.registry->find<Window>(), window);
  EXPECT_EQ(later(), window);
  EXPECT_EQ(context.registry->find<Other>(), nullptr);
  EXPECT_THROW(context.registry->provide(std::make_shared<Window>()), std::logic_error);
  EXPECT_EQ(context.registry->find<Window>()->number, 7);

  context.registry.reset();
  EXPECT_EQ(later(), nullptr);
}

}  // namespace feature_registry_test
}  // namespace qel::app
