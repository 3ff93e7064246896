#include "platform/linux/file_key_value_cloud.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_home.h"

namespace platform {
namespace file_key_value_cloud_test {

TEST(FileKeyValueCloud, TwoStoresOnOneFileSeeEachOthersWrites) {
  tavrin::test::TempHome home;
  const auto file = home.root() / "cloud" / "kv.json";
  linux::FileKeyValueCloud one(file), two(file);
  EXPECT_TRUE(one.keys().empty());
  one.setData(tavrin::Bytes{1, 2, 3}, "machine.A");
  two.setData(tavrin::Bytes{}, "group.B");
  EXPECT_EQ(two.data("machine.A"), (tavrin::Bytes{1, 2, 3}));
  EXPECT_EQ(one.data("group.B"), tavrin::Bytes{});
  EXPECT_EQ(one.keys(), (std::vector<std::string>{"group.B", "machine.A"}));
  two.setData(std::nullopt, "machine.A");
  EXPECT_FALSE(one.data("machine.A"));
  EXPECT_EQ(one.keys(), std::vector<std::string>{"group.B"});
}

TEST(FileKeyValueCloud, AnUnreadableFileIsKeptAsideBeforeTheFirstWrite) {
  tavrin::test::TempHome home;
  const auto file = home.root() / "kv.json";
  std::ofstream(file) << R"({"machine.A": 5})";
  linux::FileKeyValueCloud store(file);
  EXPECT_TRUE(store.keys().empty());
  EXPECT_FALSE(store.data("machine.A"));
  store.setData(std::nullopt, "nothing");  // still a write: the file goes aside first
  auto aside = file;
  aside += ".unreadable";
  ASSERT_TRUE(std::filesystem::exists(aside));
  // A second unreadable file never replaces the first one kept aside.
  std::ofstream(file) << "garbage";
  store.setData(tavrin::Bytes{'x'}, "machine.B");
  auto second = file;
  second += ".unreadable-2";
  EXPECT_TRUE(std::filesystem::exists(second));
  std::ifstream in(aside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"machine.A": 5})");
  EXPECT_EQ(store.data("machine.B"), tavrin::Bytes{'x'});
  // A value that is not Base64 has no bytes, while its key is listed.
  std::ofstream(file) << R"({"k": "not base64!"})";
  EXPECT_FALSE(store.data("k"));
  EXPECT_EQ(store.keys(), std::vector<std::string>{"k"});
}

}  // namespace file_key_value_cloud_test
}  // namespace platform
