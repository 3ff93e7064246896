// The shelf tests' child process.
//
//   shelf_store_child <folder> <seed>
// changes the shelf in `folder` in a loop (pins, unpins, removes, puts texts
// and pictures), one dot on standard output after each change, until it is
// killed or the shelf is empty.
//
//   shelf_store_child put <folder> <source> <name> <move 0|1> <file size limit>
// puts one file with writes limited to the given size (RLIMIT_FSIZE) and
// prints "kept" or "refused".
//
//   shelf_store_child save <folder> <id> <target> <file size limit>
// saves the file item `id` over `target` (replacing) with writes limited to
// the given size and prints "saved" or "failed".
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>

#include "core/clock.h"
#include "core/manual_queue.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/linux/vips_image_codec.h"
#include "platform/png_codec.h"

namespace {

std::shared_ptr<qel::ShelfStore> open(const char* folder, std::shared_ptr<platform::ImageCodec> codec) {
  auto idle = tavrin::ManualQueue::make("idle");
  return std::make_shared<qel::ShelfStore>(qel::ShelfStore::Setup{
      folder, {}, {}, {}, std::make_shared<tavrin::SystemClock>(), idle, idle, idle, std::move(codec)});
}

// A small PNG of one colour.
tavrin::Bytes picture(uint32_t colour) {
  platform::RGBABitmap bitmap{8, 8, 32, false, {}};
  for (int i = 0; i < 64; ++i) {
    for (int shift : {0, 8, 16}) bitmap.pixels.push_back(static_cast<uint8_t>(colour >> shift));
    bitmap.pixels.push_back(255);
  }
  return platform::PNGCodec::encode(bitmap).value_or(tavrin::Bytes{});
}

// Writes past the limit then fail with EFBIG instead of ending the process.
bool limitWrites(const char* bytes) {
  const rlimit limit{std::strtoull(bytes, nullptr, 10), std::strtoull(bytes, nullptr, 10)};
  ::signal(SIGXFSZ, SIG_IGN);
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

int putOne(char** argv) {
  if (!limitWrites(argv[6])) return 3;
  auto store = open(argv[2], nullptr);
  const bool kept =
      store->intake()->putFile(argv[3], argv[4], "Pixel", "phone", std::strcmp(argv[5], "1") == 0).has_value();
  std::cout << (kept ? "kept" : "refused") << std::flush;
  return 0;
}

int saveOne(char** argv) {
  auto store = open(argv[2], nullptr);
  if (!limitWrites(argv[5])) return 3;
  std::cout << (store->saving()->save(argv[3], argv[4], true) ? "saved" : "failed") << std::flush;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "put") == 0) return putOne(argv);
  if (argc == 6 && std::strcmp(argv[1], "save") == 0) return saveOne(argv);
  if (argc != 3) return 2;
  auto store = open(argv[1], platform::linux::VipsImageCodec::make());
  std::mt19937 random(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
  for (;;) {
    const auto items = store->ledger()->items();
    if (items.empty()) return 0;
    const auto& id = items[random() % items.size()].id;
    switch (random() % 7) {
      case 0:
      case 1:
        store->ledger()->pin(id, true);
        break;
      case 2:
      case 3:
        store->ledger()->pin(id, false);
        break;
      case 4:
        store->ledger()->remove(id);
        break;
      case 5:
        store->intake()->putText("text " + std::to_string(random() % 50), "Mac", "mac");
        break;
      default:
        store->intake()->putImage(picture(random() % 50), "Mac", "mac");
    }
    if (::write(STDOUT_FILENO, ".", 1) != 1) return 1;
  }
}
