// Copying a row onto the real clipboard: the model over the kit's shelf door,
// its bridge on the Qt clipboard of a private Xvfb, xclip as the program
// that pastes.
#include <gtest/gtest.h>

#include "app/shelf_window/shelf_panel_model.h"
#include "core/manual_queue.h"
#include "hostkit/kit_doors.h"
#include "hostkit/shelf/clipboard_bridge.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/linux/vips_image_codec.h"
#include "platform/linux/x11_pasteboard.h"
#include "platform/qt/qt_main_queue.h"
#include "tests/support/temp_home.h"
#include "tests/support/x_clipboard.h"

namespace qel::app {
namespace shelf_panel_x11_test {

using tavrin::test::display;
using tavrin::test::Xclip;

TEST(ShelfPanelX11, ACopiedRowReadsAsPlainTextInAnotherProgram) {
  if (!display()) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication (run it alone, as CTest does)";
  tavrin::test::TempHome home;
  const auto paths = home.paths();
  auto main = tavrin::QtMainQueue::make("main");
  auto idle = tavrin::ManualQueue::make("idle");
  auto clock = std::make_shared<tavrin::SystemClock>();
  auto codec = platform::linux::VipsImageCodec::make();
  auto store = std::make_shared<ShelfStore>(
      ShelfStore::Setup{paths.shelfFolder(), paths.downloads, paths.temporary, {}, clock, idle, idle, idle, codec});
  auto pasteboard = platform::linux::X11Pasteboard::open(
      {.png = platform::linux::X11Pasteboard::pngsBy(platform::linux::VipsImageCodec::make())});
  auto bridge = ClipboardBridge::make({main, main, pasteboard, codec});
  ShelfRows::Services rows;
  rows.main = rows.thumbQueue = rows.fileQueue = rows.pictureQueue = main;
  rows.clock = clock;
  rows.shelf = std::make_shared<KitShelfAccess>(store->parts(), bridge);
  rows.pasteboard = pasteboard;
  ShelfPanelModel::Services services;
  services.main = services.fileQueue = main;
  services.clock = clock;
  services.rows = ShelfRows::make(std::move(rows));
  services.pasteboard = pasteboard;
  auto model = ShelfPanelModel::make(std::move(services));

  const auto item = store->intake()->putText("ペーストする行\nsecond line", "Pixel", "phone");
  ASSERT_TRUE(item);
  ASSERT_TRUE(model->put(ShelfRow{*item, std::nullopt, true}));
  // Other programs are answered once the clipboard's thread holds the copy.
  const auto holds = [&](const std::string& text) {
    return tavrin::test::spinUntil([&] { return pasteboard->string() == text && pasteboard->owned(0); });
  };
  ASSERT_TRUE(holds("ペーストする行\nsecond line"));
  EXPECT_EQ(Xclip({"-o", "-t", "UTF8_STRING"}).output(), "ペーストする行\nsecond line");

  ASSERT_TRUE(model->copyConcealed("concealed link"));
  ASSERT_TRUE(holds("concealed link"));
  EXPECT_EQ(Xclip({"-o", "-t", "UTF8_STRING"}).output(), "concealed link");
}

}  // namespace shelf_panel_x11_test
}  // namespace qel::app
