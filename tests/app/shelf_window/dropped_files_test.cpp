// Which items of a drop become files to add, and in what order.
#include "app/shelf_window/dropped_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/temp_home.h"

namespace qel::app {
namespace dropped_files_test {

namespace fs = std::filesystem;

DroppedItem at(const fs::path& file) {
  DroppedItem item;
  item.file = file;
  return item;
}

TEST(DroppedFilesTest, RealFilesAndFoldersPassOthersGoToThePromisedPath) {
  tavrin::test::TempHome home;
  const fs::path folder = home.root() / "folder", empty = home.root() / "empty.txt", full = home.root() / "full.txt",
                 pipe = home.root() / "pipe", gone = home.root() / "gone.txt";
  fs::create_directory(folder);
  std::ofstream(empty).flush();
  std::ofstream(full) << "x";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    fs::path path;
    bool real;
  };
  for (const auto& c : {Case{folder, true}, Case{full, true}, Case{empty, false}, Case{pipe, false}, Case{gone, false}})
    EXPECT_EQ(isRealFile(c.path), c.real) << c.path;

  // What is not a real file is offered to the promised path, which here
  // receives only the empty file; a picture without a file gets nothing.
  std::vector<DroppedItem> asked;
  const fs::path received = home.root() / "received.txt";
  const auto promised = [&](const DroppedItem& item) -> std::optional<fs::path> {
    asked.push_back(item);
    if (item.file == empty) return received;
    return std::nullopt;
  };
  const std::vector<DroppedItem> drop{at(empty), at(full), DroppedItem{}, at(gone), at(folder)};
  EXPECT_EQ(droppedFiles(drop, promised), (std::vector<fs::path>{received, full, folder}));
  EXPECT_EQ(asked, (std::vector<DroppedItem>{at(empty), DroppedItem{}, at(gone)}));
  // With no promised path (none on this desktop yet), only the real files.
  EXPECT_EQ(droppedFiles(drop, nullptr), (std::vector<fs::path>{full, folder}));
  EXPECT_TRUE(droppedFiles({}, promised).empty());
}

}  // namespace dropped_files_test
}  // namespace qel::app
