// The crash test's child: changes the shelf in `folder` in a loop, one dot on
// standard output after each change, until it is killed or the shelf is empty.
//   shelf_store_child <folder> <seed>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "core/clock.h"
#include "core/manual_queue.h"
#include "hostkit/shelf_store.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto idle = tavrin::ManualQueue::make("idle");
  auto store = std::make_shared<qel::ShelfStore>(qel::ShelfStore::Setup{
      argv[1], {}, {}, {}, std::make_shared<tavrin::SystemClock>(), idle, idle, idle});
  std::mt19937 random(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
  for (;;) {
    const auto items = store->items();
    if (items.empty()) return 0;
    const auto& id = items[random() % items.size()].id;
    switch (random() % 5) {
      case 0:
      case 1:
        store->pin(id, true);
        break;
      case 2:
      case 3:
        store->pin(id, false);
        break;
      default:
        store->remove(id);
    }
    if (::write(STDOUT_FILENO, ".", 1) != 1) return 1;
  }
}
