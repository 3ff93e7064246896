// The tray icon as a drop target, over real files: what a drop hands on,
// and whether it is taken.
#include "app/shelf_window/status_item_drop.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_home.h"

namespace qel::app {
namespace status_item_drop_test {

namespace fs = std::filesystem;

DroppedItem fileItem(fs::path file) {
  DroppedItem item;
  item.file = std::move(file);
  return item;
}

DroppedItem contentItem(std::vector<uint8_t> data) {
  DroppedItem item;
  item.type = "image/png";
  item.data = std::move(data);
  return item;
}

TEST(StatusItemDropTest, RealFilesGoOnElseContentIsReceivedElseTheDropIsRefused) {
  tavrin::test::TempHome home;
  const fs::path folder = home.root() / "drag";
  fs::create_directories(folder / "album");
  std::ofstream(folder / "notes.txt") << "notes";
  std::ofstream(folder / "empty.txt");
  const auto notes = fileItem(folder / "notes.txt");
  const auto empty = fileItem(folder / "empty.txt");
  const auto album = fileItem(folder / "album");
  const auto missing = fileItem(folder / "missing.txt");
  const DroppedItem remote;  // a URL that is no file
  const auto picture = contentItem({1, 2, 3});
  const auto broken = contentItem({9});

  struct Case {
    const char* name;
    std::vector<DroppedItem> items;
    bool taken;
    // Each call of onFiles, its files' names joined by spaces.
    std::vector<std::string> handed;
  };
  const Case cases[] = {
      {"a real file, a folder, and what is left out",
       {empty, notes, missing, album, remote},
       true,
       {"notes.txt album"}},
      // Content is not received beside real files.
      {"a file and a picture", {picture, notes}, true, {"notes.txt"}},
      {"a picture alone", {picture}, true, {"received.png"}},
      // Taken at once; nothing that arrived hands nothing on.
      {"a picture that cannot be received", {broken}, true, {}},
      {"only an empty and a missing file", {empty, missing, remote}, false, {}},
      {"nothing", {}, false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> handed;
    StatusItemDrop drop;
    drop.onFiles = [&handed](std::vector<fs::path> files) {
      std::string names;
      for (const auto& file : files) names += (names.empty() ? "" : " ") + file.filename().string();
      handed.push_back(names);
    };
    drop.promised = [&folder](const DroppedItem& item) -> std::optional<fs::path> {
      if (item.data.size() < 2) return std::nullopt;
      return folder / "received.png";
    };
    EXPECT_EQ(drop.perform(c.items), c.taken) << c.name;
    EXPECT_EQ(handed, c.handed) << c.name;
  }

  // The icon's handlers: entering tells the host, a drop performs.
  int arrivals = 0;
  std::vector<fs::path> added;
  StatusItemDrop drop;
  drop.onArrive = [&arrivals] { ++arrivals; };
  drop.onFiles = [&added](std::vector<fs::path> files) { added = std::move(files); };
  const auto handlers = drop.handlers();
  handlers.arrived();
  EXPECT_EQ(arrivals, 1);
  EXPECT_TRUE(handlers.dropped({notes}));
  EXPECT_EQ(added, std::vector<fs::path>{folder / "notes.txt"});
  // Without a loader, content is taken but yields nothing.
  EXPECT_TRUE(handlers.dropped({picture}));
  EXPECT_EQ(added, std::vector<fs::path>{folder / "notes.txt"});
}

}  // namespace status_item_drop_test
}  // namespace qel::app
