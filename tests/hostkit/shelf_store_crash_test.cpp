// A process killed while it changes and adds to the shelf leaves an index
// that reads whole, and every item it lists still has its content.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "core/clock.h"
#include "core/manual_queue.h"
#include "hostkit/shelf/shelf_index.h"
#include "hostkit/shelf/shelf_store.h"
#include "tests/support/built_path.h"
#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace qel {
namespace shelf_store_crash_test {

using tavrin::ShelfItem;
namespace fs = std::filesystem;

// Starts the child on `folder`, lets it report `changes` changes (fewer when
// it runs out of items) and kills it at once, wherever it then is.
void runAndKill(const fs::path& folder, unsigned seed, int changes) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string program = tavrin::test::builtPath(QEL_SHELF_STORE_CHILD);
  const std::string folderArg = folder.string();
  const std::string seedArg = std::to_string(seed);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(folderArg.c_str()),
                  const_cast<char*>(seedArg.c_str()), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ASSERT_EQ(spawned, 0);
  char dots[256];
  for (int seen = 0; seen < changes;) {
    const ssize_t n = ::read(out[0], dots, std::min<size_t>(sizeof dots, static_cast<size_t>(changes - seen)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    seen += static_cast<int>(n);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(out[0]);
}

TEST(ShelfStoreCrash, KilledChangesLeaveAWholeIndex) {
  tavrin::test::TempHome home;
  const auto folder = home.paths().shelfFolder();
  auto clock = std::make_shared<tavrin::SystemClock>();
  auto idle = tavrin::ManualQueue::make("idle");
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  int next = 0;
  std::vector<ShelfItem> listed;
  for (int run = 0; run < 16; ++run) {
    if (listed.size() < 10) {
      while (listed.size() < 30) listed.insert(listed.begin(), tavrin::test::shelfItem(next++, clock->now()));
      tavrin::test::seedShelf(folder, listed);
    }
    runAndKill(folder, static_cast<unsigned>(random()), 1 + static_cast<int>(random() % 120));

    const auto index = ShelfIndex::decode(tavrin::test::readText(folder / "index.json"));
    ASSERT_TRUE(index) << "run " << run;
    EXPECT_TRUE(index->unread.empty());
    auto store = std::make_shared<ShelfStore>(ShelfStore::Setup{folder, {}, {}, {}, clock, idle, idle, idle, nullptr});
    listed = store->ledger()->items();
    EXPECT_EQ(listed, index->items);
    for (const auto& item : listed) {
      if (item.kind == ShelfItem::Kind::image) {
        EXPECT_TRUE(store->ledger()->image(item.id)) << "run " << run;
      } else {
        // Laid out by the test, or put by the child.
        const auto text = store->ledger()->text(item.id);
        EXPECT_TRUE(text == "item " + item.id || text == item.preview) << "run " << run;
      }
    }
    // What the killed write left was swept, and no index was ever damaged.
    for (const auto& entry : fs::directory_iterator(folder)) {
      const auto name = entry.path().filename().string();
      EXPECT_NE(name.front(), '.') << entry.path();
      EXPECT_FALSE(name.starts_with("index.json.bad")) << entry.path();
    }
  }
}

}  // namespace shelf_store_crash_test
}  // namespace qel
