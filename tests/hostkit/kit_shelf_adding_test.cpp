// What the windows add by hand through the shelf door, and saving a file row.
#include <gtest/gtest.h>

#include "hostkit/host_kit.h"
#include "tests/support/host_kit_harness.h"
#include "tests/support/shelf_folder.h"

namespace qel {
namespace kit_shelf_adding_test {

TEST(KitShelfAdding, TheDoorStampsThisMachineAndSavesOnlyFileRows) {
  tavrin::test::HostKitHarness harness;
  harness.environment->names->set("Studio", "studio-host");
  auto shelf = harness.kit->shelfAccess();

  const auto text = shelf->addText("a note", false);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->from, "Studio");
  EXPECT_EQ(text->fromKind, "mac");
  const auto secret = shelf->addText("hunter2", true);
  ASSERT_TRUE(secret);
  EXPECT_TRUE(secret->secret.value_or(false));
  EXPECT_EQ(secret->preview, "");

  const auto source = harness.home.root() / "report.txt";
  tavrin::test::writeText(source, "file body");
  harness.environment->names->set(std::nullopt, std::nullopt);
  const auto file = shelf->addFile(source, "report.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->from, "Linux");
  EXPECT_EQ(file->fromKind, "mac");
  EXPECT_TRUE(std::filesystem::exists(source));  // copied, not moved
  EXPECT_FALSE(shelf->addFile(harness.home.root() / "gone.txt", "gone.txt"));
  EXPECT_FALSE(shelf->addPicture(tavrin::Bytes{1, 2, 3}));

  const auto downloads = harness.home.paths().downloads;
  const auto saved = shelf->saveFileToFolder(file->id);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->parent_path(), downloads);
  EXPECT_EQ(tavrin::test::readText(*saved), "file body");
  // A second save takes a free name beside the first.
  const auto again = shelf->saveFileToFolder(file->id);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *saved);
  EXPECT_FALSE(shelf->saveFileToFolder(text->id));
  EXPECT_FALSE(shelf->saveFileToFolder("no-such-row"));
}

}  // namespace kit_shelf_adding_test
}  // namespace qel
