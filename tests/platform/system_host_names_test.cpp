#include "platform/linux/system_host_names.h"

#include <gtest/gtest.h>

#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"

namespace platform::linux {
namespace system_host_names_test {

TEST(SystemHostNames, ReadsThePrettyNameOfMachineInfo) {
  const struct {
    const char* text;
    std::optional<std::string> pretty;
  } cases[] = {
      {"", std::nullopt},
      {"CHASSIS=laptop\n", std::nullopt},
      {"PRETTY_HOSTNAME=Studio\n", "Studio"},
      {"CHASSIS=laptop\nPRETTY_HOSTNAME=\"Anna's Laptop\"\nDEPLOYMENT=home", "Anna's Laptop"},
      {"PRETTY_HOSTNAME='Lab \"A\"'", "Lab \"A\""},
      {"PRETTY_HOSTNAME=\"say \\\"hi\\\" \\\\ there\"", "say \"hi\" \\ there"},
      {"PRETTY_HOSTNAME=", ""},
      {"PRETTY_HOSTNAME=\"not closed", std::nullopt},
      {"# PRETTY_HOSTNAME=comment\n", std::nullopt},
      {"PRETTY_HOSTNAME=first\nPRETTY_HOSTNAME=second\n", "second"},
      {"PRETTY_HOSTNAME=\"日本の Mac\"", "日本の Mac"},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemHostNames::prettyNameIn(c.text), c.pretty) << c.text;
}

TEST(SystemHostNames, ReadsTheFileAndTheKernel) {
  tavrin::test::TempHome home;
  const auto file = home.root() / "machine-info";
  SystemHostNames names(file);
  EXPECT_FALSE(names.prettyName());
  tavrin::test::writeText(file, "PRETTY_HOSTNAME=\"Front Desk\"\n");
  EXPECT_EQ(names.prettyName(), "Front Desk");
  ASSERT_TRUE(names.hostName());
  EXPECT_FALSE(names.hostName()->empty());
}

}  // namespace system_host_names_test
}  // namespace platform::linux
