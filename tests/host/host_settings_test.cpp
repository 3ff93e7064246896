#include "host/host_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace qel::app {
namespace host_settings_test {

TEST(HostSettingsTest, ReadsPortAndLocalChoiceAndRefusesWhatItCannotUse) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::optional<std::pair<uint16_t, bool>> settings;  // nothing: an error
  };
  const std::vector<Case> cases = {
      {{}, std::pair<uint16_t, bool>{5290, false}},
      {{{"TAVRIN_PORT", ""}, {"TAVRIN_ALLOW_LOCAL", ""}}, std::pair<uint16_t, bool>{5290, false}},
      {{{"TAVRIN_PORT", "0"}, {"TAVRIN_ALLOW_LOCAL", "1"}}, std::pair<uint16_t, bool>{0, true}},
      {{{"TAVRIN_PORT", "65535"}, {"TAVRIN_ALLOW_LOCAL", "0"}}, std::pair<uint16_t, bool>{65535, false}},
      {{{"TAVRIN_PORT", "65536"}}, std::nullopt},
      {{{"TAVRIN_PORT", "99999999999"}}, std::nullopt},
      {{{"TAVRIN_PORT", "-1"}}, std::nullopt},
      {{{"TAVRIN_PORT", " 80"}}, std::nullopt},
      {{{"TAVRIN_PORT", "٥٢٩٠"}}, std::nullopt},
      {{{"TAVRIN_ALLOW_LOCAL", "yes"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = HostSettings::fromEnvironment([&](const char* name) -> const char* {
      auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    });
    const auto* settings = std::get_if<HostSettings>(&result);
    ASSERT_EQ(settings != nullptr, c.settings.has_value()) << (settings ? "" : std::get<std::string>(result));
    if (!settings) {
      EXPECT_NE(std::get<std::string>(result).find("TAVRIN_"), std::string::npos);
      continue;
    }
    EXPECT_EQ(settings->port, c.settings->first);
    EXPECT_EQ(settings->allowLocal, c.settings->second);
  }
}

}  // namespace host_settings_test
}  // namespace qel::app
