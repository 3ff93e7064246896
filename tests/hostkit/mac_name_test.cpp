#include "hostkit/session/mac_name.h"

#include <gtest/gtest.h>

#include "platform/fake/host_names.h"

namespace qel {
namespace mac_name_test {

TEST(MacName, FallsThroughPrettyNameHostNameAndALinuxWord) {
  const struct {
    std::optional<std::string> pretty;
    std::optional<std::string> host;
    std::string name;
  } cases[] = {
      {"Anna's Laptop", "anna-laptop", "Anna's Laptop"},
      {"", "anna-laptop", "anna-laptop"},
      {std::nullopt, "anna-laptop", "anna-laptop"},
      {std::nullopt, "", "Linux"},
      {"", std::nullopt, "Linux"},
  };
  platform::fake::HostNames names;
  for (const auto& c : cases) {
    names.set(c.pretty, c.host);
    EXPECT_EQ(MacName::current(names), c.name);
  }
}

}  // namespace mac_name_test
}  // namespace qel
