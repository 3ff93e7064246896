#include "hostkit/settings_catalogue.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/fake/defaults.h"

namespace qel::settings {
namespace settings_catalogue_test {

TEST(SettingsCatalogue, EachKeyOnceWithItsTypeItsValueWhenAbsentAndItsReaders) {
  std::set<std::string_view> keys;
  for (const auto& line : catalogue()) {
    EXPECT_TRUE(keys.insert(line.key).second) << line.key;
    EXPECT_TRUE(line.type == "boolean" || line.type == "text") << line.key;
    EXPECT_FALSE(line.readBy.empty()) << line.key;
  }
  EXPECT_EQ(entry(muteMacWhileSending), (Entry{"muteMacWhileSending", "boolean", "true", muteMacWhileSending.readBy}));
}

// A setting reads as its catalogue value while absent or of another type,
// with or without its registered default, and without defaults at all.
TEST(SettingsCatalogue, ReadsFallBackToTheCataloguesValue) {
  platform::fake::Defaults defaults;
  EXPECT_TRUE(curtainAllowed.read(&defaults));
  EXPECT_FALSE(keepAwake.read(&defaults));
  EXPECT_TRUE(curtainAllowed.read(nullptr));
  EXPECT_EQ(shelfSaveFolder.read(nullptr), std::nullopt);
  defaults.set(curtainAllowed.key, std::string("no"));
  EXPECT_TRUE(curtainAllowed.read(&defaults));
  defaults.set(curtainAllowed.key, false);
  EXPECT_FALSE(curtainAllowed.read(&defaults));
  wakeAllowed.registerDefault(&defaults);
  EXPECT_EQ(defaults.registered(wakeAllowed.key), platform::DefaultsValue(true));
  EXPECT_FALSE(defaults.stored(wakeAllowed.key));
  defaults.set(shelfSaveFolder.key, std::string("/srv/saved"));
  EXPECT_EQ(shelfSaveFolder.read(&defaults), "/srv/saved");
}

}  // namespace settings_catalogue_test
}  // namespace qel::settings
