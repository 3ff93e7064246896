#include "hostkit/links/wake_setting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/manual_queue.h"
#include "platform/fake/network_interfaces.h"
#include "tests/support/temp_home.h"

namespace qel {
namespace wake_setting_test {

using platform::InterfaceAddress;
using Family = InterfaceAddress::Family;

class WakeSettingTest : public ::testing::Test {
 protected:
  WakeSettingTest() {
    system->set(
        std::vector<InterfaceAddress>{{"eth0", Family::ipv4, "192.168.1.20", true, "255.255.255.0", true, false, 2},
                                      {"eth0", Family::hardware, "02:00:00:00:00:01", true, "", true, false, 2}});
  }
  std::filesystem::path sysfs() const { return home.root() / "sys"; }
  void write(const std::filesystem::path& relative, const std::string& text) {
    const auto path = sysfs() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  void wakeFlag(const std::string& text) { write("class/net/eth0/device/power/wakeup", text); }

  tavrin::test::TempHome home;
  std::shared_ptr<platform::fake::NetworkInterfaces> system = std::make_shared<platform::fake::NetworkInterfaces>();
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make("worker");
  std::shared_ptr<WakeSetting> setting = WakeSetting::make({sysfs(), system, queue});
};

TEST_F(WakeSettingTest, TheUsableInterfacesWakeFlag) {
  struct Case {
    const char* what;
    std::optional<std::string> text;
    std::optional<bool> armed;
  };
  const Case cases[] = {
      {"enabled", "enabled\n", true},
      {"disabled", "disabled\n", false},
      {"no such file", std::nullopt, std::nullopt},
      {"something else", "maybe\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(sysfs());
    if (c.text) wakeFlag(*c.text);
    EXPECT_EQ(WakeSetting::wakeFlag(sysfs(), "eth0"), c.armed) << c.what;
  }
  // A name that would lead out of the interface folder is not read.
  write("class/net/power/wakeup", "enabled\n");
  EXPECT_EQ(WakeSetting::wakeFlag(sysfs(), ".."), std::nullopt);
}

TEST_F(WakeSettingTest, ReadAtOnceAndAgainEveryTenMinutes) {
  wakeFlag("enabled\n");
  EXPECT_EQ(setting->armed(), std::nullopt);  // nothing read before the watch
  setting->watch();
  queue->runDue();
  EXPECT_EQ(setting->armed(), true);

  wakeFlag("disabled\n");
  queue->advance(WakeSetting::rereadInterval - 1);
  EXPECT_EQ(setting->armed(), true);
  queue->advance(1);
  EXPECT_EQ(setting->armed(), false);

  // A reading that fails forgets the last one.
  system->set(std::vector<InterfaceAddress>{});
  queue->advance(WakeSetting::rereadInterval);
  EXPECT_EQ(setting->armed(), std::nullopt);
}

TEST_F(WakeSettingTest, ABatteryMakesALaptop) {
  write("class/power_supply/AC/type", "Mains\n");
  EXPECT_FALSE(WakeSetting::hasBattery(sysfs()));
  write("class/power_supply/BAT0/type", "Battery\n");
  EXPECT_TRUE(WakeSetting::hasBattery(sysfs()));
  EXPECT_FALSE(WakeSetting::hasBattery(home.root() / "nothing"));
  // Worked out once and kept.
  EXPECT_TRUE(setting->laptop());
  std::filesystem::remove_all(sysfs());
  EXPECT_TRUE(setting->laptop());
}

}  // namespace wake_setting_test
}  // namespace qel
