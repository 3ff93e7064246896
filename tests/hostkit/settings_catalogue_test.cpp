#include "hostkit/api/settings_catalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "core/manual_queue.h"
#include "platform/fake/defaults.h"

namespace qel::settings {
namespace settings_catalogue_test {

TEST(SettingsCatalogue, EachKeyOnceWithItsTypeItsValueWhenAbsentAndItsOwner) {
  std::set<std::string_view> keys;
  for (const auto& line : catalogue()) {
    EXPECT_TRUE(keys.insert(line.key).second) << line.key;
    EXPECT_TRUE(line.type == "boolean" || line.type == "text") << line.key;
    EXPECT_FALSE(line.note.empty()) << line.key;
    EXPECT_FALSE(ownerName(line.owner).empty()) << line.key;
  }
  EXPECT_EQ(entry(muteMacWhileSending),
            (Entry{"muteMacWhileSending", "boolean", "true", Owner::capture, muteMacWhileSending.note}));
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

// The owner hears each change of its own key once, with the value it reads
// then: at once when the change is made on its queue, on the queue's next
// turn otherwise; other keys and a dropped handle are not heard.
TEST(SettingsCatalogue, AFollowerHearsItsOwnKeyOnItsQueue) {
  auto defaults = std::make_shared<platform::fake::Defaults>();
  auto queue = tavrin::ManualQueue::make();
  std::vector<bool> muted;
  std::vector<std::optional<std::string>> folders;
  auto mute = muteMacWhileSending.follow(defaults, queue, [&](bool on) { muted.push_back(on); });
  auto folder = shelfSaveFolder.follow(defaults, queue,
                                       [&](std::optional<std::string> text) { folders.push_back(std::move(text)); });

  muteMacWhileSending.write(defaults.get(), false);
  keepAwake.write(defaults.get(), true);
  EXPECT_TRUE(muted.empty());
  queue->runDue();
  EXPECT_EQ(muted, std::vector<bool>{false});

  queue->post([&] { shelfSaveFolder.writeOrRemove(defaults.get(), std::optional<std::string>("/srv/saved")); });
  queue->runDue();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0], "/srv/saved");
  shelfSaveFolder.writeOrRemove(defaults.get(), std::optional<std::string>());
  queue->runDue();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[1], std::nullopt);
  EXPECT_FALSE(defaults->stored(shelfSaveFolder.key));

  mute.reset();
  muteMacWhileSending.write(defaults.get(), true);
  queue->runDue();
  EXPECT_EQ(muted, std::vector<bool>{false});
}

}  // namespace settings_catalogue_test
}  // namespace qel::settings
