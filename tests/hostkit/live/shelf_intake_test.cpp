// Putting texts, pictures, files and connection links on the shelf, with real
// files in a temporary home and the real picture codec.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <qrencode.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>

#include "core/log.h"
#include "core/manual_queue.h"
#include "core/shelf_print.h"
#include "hostkit/shelf/shelf_index.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/linux/vips_image_codec.h"
#include "platform/png_codec.h"
#include "tests/support/built_path.h"
#include "tests/support/child_output.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"

namespace qel {
namespace shelf_intake_test {

using tavrin::Bytes;
using tavrin::PictureType;
using tavrin::ShelfItem;
using tavrin::test::makePicture;
using tavrin::test::readText;
using tavrin::test::writeText;
using Kind = ShelfItem::Kind;
namespace fs = std::filesystem;

const std::string link = "corvane://100.100.10.20:6000/#t=AbCdEfGhIjKlMnOpQrStUvWxYz012-_9";

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A codec that runs a hook before it makes a JPEG (a thumbnail).
class HookedCodec final : public platform::ImageCodec {
 public:
  std::optional<tavrin::PictureHeader> header(std::span<const uint8_t> bytes) override { return inner->header(bytes); }
  std::optional<Bytes> jpeg(std::span<const uint8_t> bytes, int64_t side, double quality) override {
    ++jpegs;
    if (beforeJpeg) std::exchange(beforeJpeg, nullptr)();
    return inner->jpeg(bytes, side, quality);
  }
  std::optional<Bytes> tiff(std::span<const uint8_t> bytes) override { return inner->tiff(bytes); }
  std::vector<std::string> qrCodes(std::span<const uint8_t> bytes, int64_t maxPixels) override {
    return inner->qrCodes(bytes, maxPixels);
  }
  std::shared_ptr<platform::ImageCodec> inner = platform::linux::VipsImageCodec::make();
  std::function<void()> beforeJpeg;
  std::atomic<int> jpegs = 0;
};

class ShelfIntakeTest : public ::testing::Test {
 protected:
  std::shared_ptr<ShelfStore> open() {
    auto store = std::make_shared<ShelfStore>(ShelfStore::Setup{
        folder, home.root() / "Downloads", home.root() / "tmp", {}, clock, imageQueue, expiryQueue, pruneQueue, codec});
    store->ledger()->addObserver([this] { ++notified; });
    return store;
  }
  // The names in the shelf folder, sorted.
  std::vector<std::string> folderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A file of `bytes` in the home, outside the shelf.
  fs::path source(const std::string& name, const std::string& bytes) {
    const auto path = home.root() / "in" / name;
    fs::create_directories(path.parent_path());
    writeText(path, bytes);
    return path;
  }
  // A sparse file of `size` bytes.
  fs::path sparse(const std::string& name, off_t size) {
    const auto path = source(name, "head");
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
  }

  tavrin::test::TempHome home;
  fs::path folder = home.paths().shelfFolder();
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make(1765700000);
  tavrin::ClockPtr clock = std::make_shared<tavrin::ManualClock>(timeline);
  std::shared_ptr<tavrin::ManualQueue> imageQueue = tavrin::ManualQueue::make(ShelfStore::imageQueueLabel, timeline);
  std::shared_ptr<tavrin::ManualQueue> expiryQueue = tavrin::ManualQueue::make(ShelfStore::expiryQueueLabel, timeline);
  std::shared_ptr<tavrin::ManualQueue> pruneQueue = tavrin::ManualQueue::make(ShelfStore::pruneQueueLabel, timeline);
  std::shared_ptr<HookedCodec> codec = std::make_shared<HookedCodec>();
  std::atomic<int> notified = 0;
};

TEST_F(ShelfIntakeTest, EqualTextsMoveUpAndKeepTheirFirstSender) {
  const struct {
    const char* name;
    std::string first;
    bool firstSecret;
    std::string second;
    bool secondSecret;
    bool secret;
  } cases[] = {
      {"same text", "hello", false, "hello", false, false},
      {"then secret", "hello", false, "hello", true, true},
      {"secret stays", "hello", true, "hello", false, true},
      {"CR LF then LF", "one\r\ntwo", false, "one\ntwo", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    notified = 0;
    auto store = open();
    tavrin::LogCapture log;
    const auto first = store->intake()->putText(c.first, "Pixel", "phone", c.firstSecret);
    ASSERT_TRUE(first);
    ASSERT_TRUE(store->intake()->putText("other", "Pixel", "phone"));
    timeline->advance(5);
    const auto second = store->intake()->putText(c.second, "Mac", "mac", c.secondSecret);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, first->id);
    EXPECT_EQ(second->at, first->at + 5);
    EXPECT_EQ(second->from, "Pixel");
    EXPECT_EQ(second->fromKind, "phone");
    EXPECT_EQ(second->secret == true, c.secret);
    EXPECT_EQ(second->preview, c.secret ? "" : c.first);
    const auto items = store->ledger()->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], *second);
    EXPECT_EQ(ShelfIndex::decode(readText(folder / "index.json"))->items, items);
    // The file keeps the first copy's bytes, line ends and all.
    EXPECT_EQ(readText(folder / (first->id + ".txt")), c.first);
    EXPECT_EQ(log.count("shelf: text from "), 3u);
    EXPECT_TRUE(log.contains("shelf: text from mac, " + std::to_string(c.second.size()) + " bytes"));
    EXPECT_EQ(notified, 3);
  }
}

// The same text again and again (a device's flood) only refreshes its time:
// the index is written at most once a second for it.
TEST_F(ShelfIntakeTest, TheSameTextAgainOnTopWritesTheIndexAtMostOnceASecond) {
  auto store = open();
  const auto first = store->intake()->putText("hello", "Pixel", "phone");
  ASSERT_TRUE(first);
  auto onDisk = [&] { return ShelfIndex::decode(readText(folder / "index.json"))->items.at(0).at; };
  timeline->advance(5);
  ASSERT_TRUE(store->intake()->putText("hello", "Pixel", "phone"));
  EXPECT_EQ(onDisk(), first->at + 5);
  timeline->advance(0.5);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(store->intake()->putText("hello", "Pixel", "phone"));
  EXPECT_EQ(store->ledger()->items().at(0).at, first->at + 5.5);
  EXPECT_EQ(onDisk(), first->at + 5);
  timeline->advance(0.5);
  ASSERT_TRUE(store->intake()->putText("hello", "Pixel", "phone"));
  EXPECT_EQ(onDisk(), first->at + 6);
  // Made secret is a change: written at once.
  ASSERT_TRUE(store->intake()->putText("hello", "Pixel", "phone", true));
  EXPECT_EQ(ShelfIndex::decode(readText(folder / "index.json"))->items.at(0).secret, true);
  // Another item moved up is written at once too.
  ASSERT_TRUE(store->intake()->putText("other", "Pixel", "phone"));
  ASSERT_TRUE(store->intake()->putText("hello", "Pixel", "phone"));
  EXPECT_EQ(ShelfIndex::decode(readText(folder / "index.json"))->items.at(0).id, first->id);
}

TEST_F(ShelfIntakeTest, NewTextItemsAndTheirLimits) {
  auto store = open();
  tavrin::LogCapture log;
  const std::string longName(150, 'n');
  const auto kept = store->intake()->putText(std::string(48000, 'a'), longName, "phone");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->kind, Kind::text);
  EXPECT_EQ(kept->bytes, 48000);
  EXPECT_EQ(kept->preview, std::string(200, 'a'));
  EXPECT_EQ(kept->from, std::string(100, 'n'));
  EXPECT_EQ(kept->print, tavrin::ShelfPrint::text(std::string(48000, 'a')));
  EXPECT_TRUE(ShelfLedger::isUUID(kept->id));
  EXPECT_FALSE(kept->pinned);
  EXPECT_FALSE(kept->secret);
  EXPECT_EQ(modeOf(folder / (kept->id + ".txt")), 0600u);
  EXPECT_EQ(store->ledger()->text(kept->id), std::string(48000, 'a'));

  log.clear();
  EXPECT_FALSE(store->intake()->putText(std::string(48001, 'b'), "Pixel", "phone"));
  EXPECT_FALSE(store->intake()->putText("", "Pixel", "phone"));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(store->ledger()->count(), 1u);
  EXPECT_EQ(notified, 1);

  // By hand: a connection link is always secret; other texts only when asked.
  const auto byHand = store->intake()->putByHand(" " + link + "\n", "This Mac");
  ASSERT_TRUE(byHand);
  EXPECT_EQ(byHand->fromKind, "mac");
  EXPECT_EQ(byHand->secret, true);
  EXPECT_EQ(byHand->preview, "");
  EXPECT_FALSE(store->intake()->putByHand("just words", "This Mac")->secret);
}

TEST_F(ShelfIntakeTest, PicturesWithTheRealCodec) {
  auto store = open();
  tavrin::LogCapture log;

  // Transparent parts of a thumbnail are white.
  const Bytes png = makePicture({.type = PictureType::png, .width = 1200, .height = 800, .transparentLeft = true});
  const auto picture = store->intake()->putImage(png, "Pixel", "phone");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->kind, Kind::image);
  EXPECT_EQ(picture->bytes, static_cast<int64_t>(png.size()));
  EXPECT_EQ(picture->width, 1200);
  EXPECT_EQ(picture->height, 800);
  EXPECT_EQ(picture->preview, "");
  EXPECT_EQ(readText(folder / (picture->id + ".png")), std::string(png.begin(), png.end()));
  EXPECT_TRUE(log.contains("shelf: picture from phone, " + std::to_string(png.size() / 1024) + "KB"));
  const auto thumb = store->exporting()->thumbnail(picture->id);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(codec->inner->header(*thumb)->type, PictureType::jpeg);
  const auto decoded = tavrin::test::decodePicture(*thumb);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::max(decoded->width, decoded->height), 480);
  EXPECT_EQ(decoded->bands, 3);
  for (int sample : decoded->at(2, 2)) EXPECT_GE(sample, 245);

  // An equal picture moves up and leaves one thumbnail; the very bytes the
  // shelf stored (its own picture copied again) are not decoded again.
  ASSERT_TRUE(store->intake()->putText("between", "Pixel", "phone"));
  const int thumbnailsMade = codec->jpegs;
  const auto again = store->intake()->putImage(png, "Mac", "mac");
  ASSERT_TRUE(again);
  EXPECT_EQ(codec->jpegs, thumbnailsMade);
  EXPECT_EQ(again->id, picture->id);
  EXPECT_EQ(store->ledger()->items().front().id, picture->id);
  EXPECT_EQ(std::count_if(fs::directory_iterator(folder), {},
                          [](const auto& entry) { return entry.path().string().ends_with(".thumb.jpg"); }),
            1);

  // A turned photo is stored upright; a TIFF is stored as JPEG.
  const auto turned = store->intake()->putImage(
      makePicture({.type = PictureType::jpeg, .width = 64, .height = 48, .orientation = 6}), "Pixel", "phone");
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->width, 48);
  EXPECT_EQ(turned->height, 64);
  const auto tiff = store->intake()->putImage(makePicture({.type = PictureType::tiff}), "Pixel", "phone");
  ASSERT_TRUE(tiff);
  EXPECT_TRUE(fs::exists(folder / (tiff->id + ".jpg")));
  EXPECT_EQ(tiff->bytes, static_cast<int64_t>(fs::file_size(folder / (tiff->id + ".jpg"))));
  EXPECT_EQ(store->ledger()->image(tiff->id)->format, tavrin::ClipImageFormat::jpeg);

  // What the codec cannot read is refused without a word.
  log.clear();
  const std::string junk = "no picture at all";
  EXPECT_FALSE(store->intake()->putImage(Bytes(junk.begin(), junk.end()), "Pixel", "phone"));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(store->ledger()->count(), 4u);

  // A picture's header with a mebibyte of junk behind it, or a picture cut
  // short, is no picture either: refused at its header, or once it does not
  // decode whole.
  const Bytes whole = makePicture({.type = PictureType::png, .width = 640, .height = 480});
  Bytes headed(whole.begin(), whole.begin() + 33);  // the signature and the header chunk
  headed.resize(headed.size() + (1 << 20), 0x5a);
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  for (const auto& bytes : {headed, cut}) EXPECT_FALSE(store->intake()->putImage(bytes, "Pixel", "phone"));
  EXPECT_TRUE(log.contains("shelf: picture from phone refused: it does not decode"));
  EXPECT_EQ(store->ledger()->count(), 4u);
  EXPECT_EQ(std::count_if(fs::directory_iterator(folder), {},
                          [](const auto& entry) { return entry.path().string().ends_with(".png"); }),
            1);
}

// A QR code of `text` as a PNG: black modules of `scale` pixels on white,
// with the standard quiet zone.
Bytes qrPicture(const std::string& text, int scale) {
  QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  EXPECT_TRUE(code);
  if (!code) return {};
  const int side = (code->width + 8) * scale;
  platform::RGBABitmap bitmap{side, side, size_t(side) * 4, false, std::vector<uint8_t>(size_t(side) * side * 4, 255)};
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x) {
      if (!(code->data[y * code->width + x] & 1)) continue;
      for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx) {
          auto* pixel = &bitmap.pixels[(size_t((y + 4) * scale + dy) * side + size_t((x + 4) * scale + dx)) * 4];
          pixel[0] = pixel[1] = pixel[2] = 0;
        }
    }
  QRcode_free(code);
  return platform::PNGCodec::encode(bitmap).value_or(Bytes{});
}

// A screenshot of `width` x `height` (a grey desktop) showing the pairing
// window's code as the window draws it: libqrencode's code of `text`, its
// modules and a one-module border stretched over 240 pixels, on a white card
// with a margin of 10, a third of the way in.
Bytes screenshotWithCode(const std::string& text, int width, int height) {
  QRcode* code =
      QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M);
  EXPECT_TRUE(code);
  if (!code) return {};
  constexpr int side = 240, margin = 10;
  platform::RGBABitmap bitmap{width, height, size_t(width) * 4, false,
                              std::vector<uint8_t>(size_t(width) * height * 4, 255)};
  const int left = width / 3, top = height / 3, modules = code->width;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t grey = 0x60;
      const int cx = x - left - margin, cy = y - top - margin;
      if (cx >= -margin && cy >= -margin && cx < side + margin && cy < side + margin) {
        grey = 255;
        const int mx = cx * (modules + 2) / side - 1, my = cy * (modules + 2) / side - 1;
        if (cx >= 0 && cy >= 0 && mx >= 0 && my >= 0 && mx < modules && my < modules &&
            (code->data[my * modules + mx] & 1))
          grey = 0;
      }
      auto* pixel = &bitmap.pixels[(size_t(y) * width + x) * 4];
      pixel[0] = pixel[1] = pixel[2] = grey;
    }
  QRcode_free(code);
  return platform::PNGCodec::encode(bitmap).value_or(Bytes{});
}

TEST_F(ShelfIntakeTest, APictureOfThisMachinesPairingCodeIsSecret) {
  auto store = open();
  const std::string token = "AbCdEfGhIjKlMnOpQrStUvWxYz012-_9";
  store->intake()->setTokenCheck([token](std::string_view text) {
    return text.find(token) != std::string_view::npos ? std::optional<std::string>("this machine") : std::nullopt;
  });
  tavrin::LogCapture log;
  struct Case {
    const char* what;
    Bytes picture;
    bool secret;
  };
  const Case cases[] = {
      {"the pairing window's code", qrPicture("corvane://127.0.0.1:5290/#t=" + token, 6), true},
      {"the token alone", qrPicture("the code is " + token, 4), true},
      {"another text", qrPicture("milk, eggs, bread", 6), false},
      {"a screenshot of the pairing window", screenshotWithCode("corvane://127.0.0.1:5290/#t=" + token, 1920, 1080),
       true},
      // Read from a copy of half its size.
      {"an 8K screenshot of the pairing window", screenshotWithCode("corvane://127.0.0.1:5290/#t=" + token, 7680, 4320),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto item = store->intake()->putImage(c.picture, "Pixel", "phone");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->secret.value_or(false), c.secret);
  }
  EXPECT_EQ(log.count("shelf: a picture with this machine's token in a QR code is kept from other hosts"), 4u);
}

TEST_F(ShelfIntakeTest, ThumbnailsAreMadeOnceAndNotForRemovedPictures) {
  auto store = open();
  const auto picture = store->intake()->putImage(makePicture({.type = PictureType::png}), "Pixel", "phone");
  ASSERT_TRUE(picture);
  const auto thumbPath = folder / (picture->id + ".thumb.jpg");
  ASSERT_TRUE(fs::exists(thumbPath));
  fs::remove(thumbPath);
  const int before = codec->jpegs;
  const auto made = store->exporting()->thumbnail(picture->id);
  ASSERT_TRUE(made);
  EXPECT_EQ(codec->jpegs, before + 1);
  EXPECT_EQ(readText(thumbPath), std::string(made->begin(), made->end()));
  EXPECT_EQ(modeOf(thumbPath), 0600u);
  EXPECT_EQ(store->exporting()->thumbnail(picture->id), made);
  EXPECT_EQ(codec->jpegs, before + 1);

  // The picture goes while its thumbnail is being made: nothing is left behind.
  fs::remove(thumbPath);
  codec->beforeJpeg = [&] { store->ledger()->remove(picture->id); };
  EXPECT_TRUE(store->exporting()->thumbnail(picture->id));
  EXPECT_EQ(folderNames(), std::vector<std::string>{"index.json"});
  EXPECT_FALSE(store->exporting()->thumbnail(picture->id));
  const auto text = store->intake()->putText("words", "Pixel", "phone");
  EXPECT_FALSE(store->exporting()->thumbnail(text->id));
}

TEST_F(ShelfIntakeTest, FilesUpToOneGibibyte) {
  auto store = open();
  tavrin::LogCapture log;
  const auto exact = sparse("exact.bin", ShelfItem::maxFileBytes);
  const auto kept = store->intake()->putFile(exact, "exact.bin", "Pixel", "phone", true);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(fs::exists(exact));
  EXPECT_EQ(kept->kind, Kind::file);
  EXPECT_EQ(kept->bytes, ShelfItem::maxFileBytes);
  EXPECT_EQ(kept->name, "exact.bin");
  EXPECT_EQ(kept->preview, "exact.bin");
  EXPECT_EQ(kept->saved, false);
  const auto content = folder / (kept->id + ".file");
  EXPECT_EQ(fs::file_size(content), uint64_t(ShelfItem::maxFileBytes));
  EXPECT_EQ(modeOf(content), 0600u);
  EXPECT_EQ(store->ledger()->file(kept->id), content);
  EXPECT_TRUE(log.contains("shelf: file from phone, 1048576KB"));

  const auto over = sparse("over.bin", ShelfItem::maxFileBytes + 1);
  EXPECT_FALSE(store->intake()->putFile(over, "over.bin", "Pixel", "phone", false));
  EXPECT_TRUE(fs::exists(over));
  EXPECT_FALSE(store->intake()->putFile(over, "over.bin", "Pixel", "phone", true));
  EXPECT_FALSE(fs::exists(over));
  EXPECT_EQ(store->ledger()->count(), 1u);
}

TEST_F(ShelfIntakeTest, BadFilesAreRefusedAndGoneWithMove) {
  auto store = open();
  fs::create_directories(home.root() / "in");
  const auto fifo = home.root() / "in" / "fifo";
  const auto device = home.root() / "in" / "null";
  const struct {
    const char* name;
    std::function<fs::path()> make;
    std::string shownAs;
    bool goneWithMove;
  } cases[] = {
      {"dot dot", [&] { return source("a", "x"); }, "..", true},
      {"slash", [&] { return source("b", "x"); }, "a/b", true},
      {"too long", [&] { return source("c", "x"); }, std::string(256, 'n'), true},
      {"missing", [&] { return home.root() / "in" / "missing"; }, "missing", true},
      {"folder",
       [&] {
         fs::create_directories(home.root() / "in" / "dir" / "inside");
         return home.root() / "in" / "dir";
       },
       "dir", false},
      {"fifo",
       [&] {
         ::mkfifo(fifo.c_str(), 0600);
         return fifo;
       },
       "fifo", true},
      {"link to a device",
       [&] {
         std::error_code ignored;
         fs::create_symlink("/dev/null", device, ignored);
         return device;
       },
       "null", true},
  };
  tavrin::LogCapture log;
  for (const auto& c : cases) {
    for (bool move : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (move ? ", move" : ", copy"));
      const auto path = c.make();
      EXPECT_FALSE(store->intake()->putFile(path, c.shownAs, "Pixel", "phone", move));
      std::error_code error;
      const bool there = fs::symlink_status(path, error).type() != fs::file_type::not_found;
      if (c.name != std::string("missing")) {
        EXPECT_EQ(there, !(move && c.goneWithMove));
      }
    }
  }
  // A folder is never deleted, not even what it holds.
  EXPECT_TRUE(fs::exists(home.root() / "in" / "dir" / "inside"));
  EXPECT_TRUE(fs::exists("/dev/null"));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(folderNames(), std::vector<std::string>{});
  EXPECT_EQ(notified, 0);
}

TEST_F(ShelfIntakeTest, OnlyByteEqualFilesMoveUp) {
  auto store = open();
  constexpr size_t size = 3 * 1048576;
  std::string bytes(size, 'a');
  const auto first = store->intake()->putFile(source("report.pdf", bytes), "report.pdf", "Pixel", "phone", false);
  ASSERT_TRUE(first);
  EXPECT_TRUE(fs::exists(home.root() / "in" / "report.pdf"));

  // The same print (same name, size and ends) with other middle bytes is a file of its own.
  std::string edited = bytes;
  edited[size / 2] = 'b';
  const auto upload = source("upload.part", edited);
  ASSERT_EQ(tavrin::ShelfPrint::fileAt(upload, "report.pdf"), first->print);
  const auto second = store->intake()->putFile(upload, "report.pdf", "Pixel", "phone", true);
  ASSERT_TRUE(second);
  EXPECT_NE(second->id, first->id);
  EXPECT_EQ(second->print, first->print);
  EXPECT_FALSE(fs::exists(upload));
  EXPECT_EQ(readText(folder / (first->id + ".file")), bytes);
  EXPECT_EQ(readText(folder / (second->id + ".file")), edited);

  // A byte-equal upload moves its item up (even past an item with its
  // print) and is deleted; nothing is logged.
  timeline->advance(3);
  tavrin::LogCapture log;
  const auto again = source("again.part", bytes);
  const auto bumped = store->intake()->putFile(again, "report.pdf", "Pixel", "phone", true);
  ASSERT_TRUE(bumped);
  EXPECT_EQ(bumped->id, first->id);
  EXPECT_EQ(bumped->at, first->at + 3);
  EXPECT_FALSE(fs::exists(again));
  EXPECT_EQ(store->ledger()->items().front().id, first->id);
  EXPECT_EQ(store->ledger()->count(), 2u);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(notified, 3);
  EXPECT_EQ(std::count_if(fs::directory_iterator(folder), {},
                          [](const auto& entry) { return entry.path().string().ends_with(".file"); }),
            2);
}

TEST_F(ShelfIntakeTest, FilesFromElsewhereAndThroughLinks) {
  auto store = open();
  // Another file system: copied, synced, then the source deleted.
  char pattern[] = "/dev/shm/tavrin-intake-XXXXXX";
  const int fd = ::mkstemp(pattern);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "from memory", 11), 11);
  ::close(fd);
  const auto moved = store->intake()->putFile(pattern, "memory.txt", "Pixel", "phone", true);
  ASSERT_TRUE(moved);
  EXPECT_FALSE(fs::exists(pattern));
  EXPECT_EQ(readText(folder / (moved->id + ".file")), "from memory");
  EXPECT_EQ(modeOf(folder / (moved->id + ".file")), 0600u);

  // A link is never moved into the shelf: its file is copied by content and
  // only the link goes.
  const auto target = source("target.txt", "behind the link");
  const auto linkPath = home.root() / "in" / "link.txt";
  fs::create_symlink(target, linkPath);
  const auto linked = store->intake()->putFile(linkPath, "link.txt", "Pixel", "phone", true);
  ASSERT_TRUE(linked);
  EXPECT_FALSE(fs::is_symlink(folder / (linked->id + ".file")));
  EXPECT_EQ(readText(folder / (linked->id + ".file")), "behind the link");
  EXPECT_FALSE(fs::exists(fs::symlink_status(linkPath)));
  EXPECT_EQ(readText(target), "behind the link");
}

// Runs the helper child to put one file with writes limited to `limit` bytes.
std::string putLimited(const fs::path& folder, const fs::path& source, bool move, size_t limit) {
  return tavrin::test::childOutput({tavrin::test::builtPath(QEL_SHELF_STORE_CHILD), "put", folder.string(),
                                    source.string(), "big.bin", move ? "1" : "0", std::to_string(limit)});
}

TEST_F(ShelfIntakeTest, ACopyThatFailsPartWayLeavesNothing) {
  open();
  const std::string bytes(3 * 1048576, 'z');
  const auto local = source("big.bin", bytes);
  EXPECT_EQ(putLimited(folder, local, false, 1048576), "refused");
  EXPECT_EQ(readText(local), bytes);
  EXPECT_EQ(folderNames(), std::vector<std::string>{});

  char pattern[] = "/dev/shm/tavrin-intake-XXXXXX";
  const int fd = ::mkstemp(pattern);
  ASSERT_GE(fd, 0);
  ::close(fd);
  writeText(pattern, bytes);
  EXPECT_EQ(putLimited(folder, pattern, true, 1048576), "refused");
  EXPECT_FALSE(fs::exists(pattern));
  EXPECT_EQ(folderNames(), std::vector<std::string>{});
}

TEST_F(ShelfIntakeTest, ConnectionLinksLiveInMemoryForTheirLifetime) {
  auto store = open();
  const auto stored = store->intake()->putText(link, "Pixel", "phone");
  ASSERT_TRUE(stored);
  ASSERT_TRUE(store->intake()->putText("newer", "Pixel", "phone"));
  tavrin::LogCapture log;
  notified = 0;
  const auto held = store->intake()->putConnection("  " + link + "\r\n", std::string(120, 'm'), "Mac", "mac",
                                                   ShelfIntake::connectionLifetime);
  ASSERT_TRUE(held);
  EXPECT_NE(held->id, stored->id);
  EXPECT_EQ(held->secret, true);
  EXPECT_EQ(held->preview, "");
  EXPECT_EQ(held->bytes, static_cast<int64_t>(link.size()));
  EXPECT_EQ(held->connection, std::string(100, 'm'));
  EXPECT_EQ(held->expires, held->at + 120);
  EXPECT_EQ(store->ledger()->text(held->id), link);
  EXPECT_TRUE(log.contains("shelf: connection link, in memory for 120s"));
  // The equal text it replaced is gone with its file; the link is listed
  // first and never written.
  EXPECT_FALSE(store->ledger()->item(stored->id));
  EXPECT_FALSE(fs::exists(folder / (stored->id + ".txt")));
  const auto items = store->ledger()->items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, held->id);
  const auto index = ShelfIndex::decode(readText(folder / "index.json"));
  ASSERT_EQ(index->items.size(), 1u);
  EXPECT_EQ(readText(folder / "index.json").find(link), std::string::npos);
  EXPECT_EQ(notified, 1);

  expiryQueue->advance(120);
  EXPECT_TRUE(store->ledger()->item(held->id));
  expiryQueue->advance(0.05);
  EXPECT_FALSE(store->ledger()->item(held->id));
  EXPECT_EQ(notified, 2);
  EXPECT_TRUE(log.contains("shelf: items past their age dropped"));

  log.clear();
  EXPECT_FALSE(store->intake()->putConnection("not a link", "Mac", "Mac", "mac", 120));
  EXPECT_FALSE(store->intake()->putConnection(link, "Mac", "Mac", "mac", std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(store->intake()->putConnection(link, "Mac", "Mac", "mac", 1e19));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ShelfIntakeTest, ThisMachinesCopiesOnlyWhileKept) {
  auto store = open();
  const Bytes png = makePicture({.type = PictureType::png});
  EXPECT_TRUE(store->intake()->keepsThisMacsCopies());
  store->intake()->setKeepsThisMacsCopies(false);
  EXPECT_FALSE(store->intake()->takeFromThisMac(CopiedText{"mine"}, "This Mac"));
  EXPECT_FALSE(store->intake()->takeFromThisMac(CopiedPicture{png}, "This Mac"));
  imageQueue->runDue();
  EXPECT_EQ(store->ledger()->count(), 0u);

  // A picture already waiting when the switch goes off is not stored.
  store->intake()->setKeepsThisMacsCopies(true);
  EXPECT_TRUE(store->intake()->takeFromThisMac(CopiedPicture{png}, "This Mac"));
  EXPECT_EQ(store->ledger()->count(), 0u);
  store->intake()->setKeepsThisMacsCopies(false);
  imageQueue->runDue();
  EXPECT_EQ(store->ledger()->count(), 0u);

  // The device's copies do not ask the switch; pictures wait for the queue.
  store->intake()->takeFromPhone(CopiedText{"from the phone"}, "Pixel");
  store->intake()->takeFromPhone(CopiedPicture{png}, "Pixel");
  EXPECT_EQ(store->ledger()->count(), 1u);
  imageQueue->runDue();
  const auto items = store->ledger()->items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, Kind::image);
  EXPECT_EQ(items[0].fromKind, "phone");

  store->intake()->setKeepsThisMacsCopies(true);
  EXPECT_TRUE(store->intake()->takeFromThisMac(CopiedText{"mine"}, "This Mac"));
  EXPECT_EQ(store->ledger()->items()[0].fromKind, "mac");

  // A fast sender cannot pile pictures up behind the queue.
  tavrin::LogCapture log;
  for (int i = 0; i < ShelfIntake::maxWaitingPictures + 2; ++i)
    store->intake()->takeFromPhone(CopiedPicture{png}, "Pixel");
  EXPECT_EQ(log.count("shelf: picture from phone dropped, too many waiting"), 2u);
  imageQueue->runDue();
  store->intake()->takeFromPhone(CopiedPicture{png}, "Pixel");
  EXPECT_EQ(log.count("dropped"), 2u);

  // Waiting pictures do nothing once the store is gone.
  std::weak_ptr<ShelfStore> weak = store;
  store.reset();
  EXPECT_TRUE(weak.expired());
  imageQueue->runDue();
}

TEST(ShelfStoreIsPrivate, Types) {
  const struct {
    std::vector<std::string> types;
    bool isPrivate;
  } cases[] = {
      {{}, false},
      {{"public.utf8-plain-text"}, false},
      {{"public.utf8-plain-text", "org.nspasteboard.ConcealedType"}, true},
      {{"org.nspasteboard.TransientType"}, true},
      {{"org.nspasteboard.AutoGeneratedType"}, true},
      {{"com.agilebits.onepassword"}, true},
      {{"com.example.PassWord-Item"}, true},
      {{"ORG.NSPASTEBOARD.CONCEALED.other"}, true},
      {{"x.nspasteboard.transient"}, true},
      {{"org.nspasteboard.autogeneratedtype"}, false},
      {{"com.agilebits.OnePassword"}, true},
      {{"com.agilebits"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShelfIntake::isPrivate(c.types), c.isPrivate) << (c.types.empty() ? "(none)" : c.types.back());
  }
}

TEST_F(ShelfIntakeTest, IncomingFilesAndFreeSpace) {
  auto store = open();
  const auto a = store->intake()->makeIncomingFile();
  const auto b = store->intake()->makeIncomingFile();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  for (const auto& path : {*a, *b}) {
    EXPECT_EQ(path.parent_path(), folder);
    EXPECT_EQ(path.extension(), ".part");
    EXPECT_TRUE(ShelfLedger::isUUID(path.stem().string()));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(fs::file_size(path), 0u);
  }
  // An arrival put with move leaves no ".part".
  writeText(*a, "arrived");
  ASSERT_TRUE(store->intake()->putFile(*a, "arrived.txt", "Pixel", "phone", true));
  EXPECT_FALSE(fs::exists(*a));
  EXPECT_GT(store->intake()->freeBytes().value_or(0), 0);

  fs::remove_all(folder);
  EXPECT_FALSE(store->intake()->makeIncomingFile());
  EXPECT_FALSE(store->intake()->freeBytes());
}

}  // namespace shelf_intake_test
}  // namespace qel
