// The clipboard bridge over the X clipboard and Qt's loop, on a private Xvfb,
// with xclip as the other program.
#include <gtest/gtest.h>

#include "hostkit/shelf/clipboard_bridge.h"
#include "platform/linux/vips_image_codec.h"
#include "platform/linux/x11_pasteboard.h"
#include "platform/qt/qt_main_queue.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/x_clipboard.h"

namespace qel {
namespace clipboard_bridge_qt_test {

using tavrin::Bytes;
using tavrin::test::display;
using tavrin::test::spinFor;
using tavrin::test::spinUntil;
using tavrin::test::Xclip;

TEST(ClipboardBridgeOverQt, CopiesAreSeenOnceAndItsOwnWritesNever) {
  if (!display()) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication (run it alone, as CTest does)";
  auto main = tavrin::QtMainQueue::make("main");
  auto images = tavrin::QtMainQueue::make(ClipboardBridge::imageQueueLabel);
  auto pasteboard = platform::linux::X11Pasteboard::open(
      {.png = platform::linux::X11Pasteboard::pngsBy(platform::linux::VipsImageCodec::make())});
  auto bridge = ClipboardBridge::make({main, images, pasteboard, platform::linux::VipsImageCodec::make()});
  std::vector<std::string> sent;
  std::vector<std::string> shelved;
  bridge->onCopy = [&](const std::string& text) { sent.push_back(text); };
  bridge->onImage = [&](const Bytes&, tavrin::ClipImageFormat) { sent.push_back("picture"); };
  bridge->wantsImages = [] { return true; };
  bridge->onShelfCopy = [&](ShelfCopy copy) {
    shelved.push_back(std::holds_alternative<CopiedText>(copy) ? std::get<CopiedText>(copy).text : "picture");
  };
  bridge->onShelfFromPhone = [&](ShelfCopy, const std::string& from) { shelved.push_back("from " + from); };
  bridge->start(0.05);

  Xclip copy({"-i", "-quiet"});
  copy.write("copied in another program");
  ASSERT_TRUE(spinUntil([&] { return !sent.empty(); }));
  spinFor(0.5);
  EXPECT_EQ(sent, std::vector<std::string>{"copied in another program"});
  EXPECT_EQ(shelved, std::vector<std::string>{"copied in another program"});

  // The bridge's own writes reach other programs and never come back.
  bridge->setFromPhone("from the device", "Ada's iPad");
  ASSERT_TRUE(pasteboard->owned(10));
  EXPECT_EQ(Xclip({"-o", "-t", "UTF8_STRING"}).output(), "from the device");
  const auto jpeg = tavrin::test::makePicture({tavrin::PictureType::jpeg});
  bridge->setFromPhone(jpeg, "Ada's iPad");
  ASSERT_TRUE(pasteboard->owned(10));
  const auto asJpeg = Xclip({"-o", "-t", "image/jpeg"}).output();
  ASSERT_TRUE(asJpeg);
  EXPECT_EQ(Bytes(asJpeg->begin(), asJpeg->end()), jpeg);
  const auto asPng = Xclip({"-o", "-t", "image/png"}).output();
  ASSERT_TRUE(asPng);
  EXPECT_TRUE(asPng->starts_with("\x89PNG"));
  bridge->setFromShelf("shelf secret", false, false, true);
  ASSERT_TRUE(pasteboard->owned(10));
  EXPECT_EQ(Xclip({"-o", "-t", "x-kde-passwordManagerHint"}).output(), "secret");
  spinFor(0.5);
  EXPECT_EQ(sent, std::vector<std::string>{"copied in another program"});
  EXPECT_EQ(shelved, (std::vector<std::string>{"copied in another program", "from Ada's iPad", "from Ada's iPad"}));
  bridge->stop();
}

}  // namespace clipboard_bridge_qt_test
}  // namespace qel
