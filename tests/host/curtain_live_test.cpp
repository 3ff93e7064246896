// The tray application's curtain under Xvfb with two monitors, reached by
// the device's own session on 127.0.0.1: what a person at the machine sees
// (the root window), what the device sees (its decoded frames), and whose
// keys arrive. With TAVRIN_SCREENSHOTS naming a folder it also writes both
// pictures there (tools/screenshots).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "client/h264_session.h"
#include "core/asio_queue.h"
#include "core/clock.h"
#include "hostkit/session/token_store.h"
#include "platform/fake/sound_output.h"
#include "platform/linux/beast_network.h"
#include "platform/linux/file_defaults.h"
#include "platform/linux/file_keychain.h"
#include "platform/linux/libav_video_renderer.h"
#include "platform/png_codec.h"
#include "tests/host/host_process.h"
#include "tests/host/tray_device.h"
#include "tests/host/x_scene.h"
#include "tests/support/run_on.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"
#include "tests/support/x_input_recorder.h"
#include "tests/support/xvfb.h"

namespace qel::app {
namespace curtain_live_test {

using tavrin::test::RGB;
using tavrin::test::waitUntil;
using tavrin::test::XScene;

const RGB ground{18, 19, 22};
bool near(RGB a, RGB b, int tolerance) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}
bool reddish(RGB c) { return c.red > 180 && c.green < 90 && c.blue < 90; }

void writePng(const std::filesystem::path& path, const platform::RGBABitmap& bitmap) {
  const auto png = platform::PNGCodec::encode(bitmap);
  ASSERT_TRUE(png) << path;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
}

constexpr int width = 1280;
constexpr int height = 480;
// The device is shown the main monitor, the left one.
constexpr int shownWidth = 640;

TEST(TrayCurtain, CoversBothMonitorsWhileTheDeviceSeesAndTypesBeneath) {
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(width, height, &error);
  ASSERT_TRUE(xvfb) << error;
  ASSERT_TRUE(xvfb->setMonitors({{"left", 0, 0, 640, 480, true}, {"right", 640, 0, 640, 480, false}}));
  // A focused window of the test's own, and the red window above it.
  auto typed = tavrin::test::XInputRecorder::open(xvfb->display(), &error);
  ASSERT_TRUE(typed) << error;
  XScene scene(xvfb->display());
  ASSERT_TRUE(scene.ok());

  tavrin::test::TempHome home;
  // Set up before: the first-run guide would take the keyboard's focus.
  platform::linux::FileDefaults(home.paths().defaultsFile()).set("firstRunGuideDone", true);
  HostProcess host({.home = home.root(),
                    .stderrPipe = true,
                    .display = xvfb->display(),
                    .environment = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session",
                                    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system"}});
  ASSERT_TRUE(host.waitForLink(30));
  TrayDevice device;
  TokenStore tokens(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()));
  device.connect(host.port(), tokens.token().value_or(""));
  ASSERT_TRUE(waitUntil([&] { return device.live(); }, 30));
  EXPECT_TRUE(device.offers("curtain"));
  auto streamShowsRedAt = [&](int x, int y) {
    return waitUntil(
        [&] {
          const auto c = device.at(static_cast<double>(x) / shownWidth, static_cast<double>(y) / height);
          return c && reddish(*c);
        },
        20);
  };
  ASSERT_TRUE(streamShowsRedAt(180, 160));

  // The local keyboard reaches the focused window.
  EXPECT_TRUE(scene.pressOnXvfbKeyboard("b"));
  EXPECT_TRUE(typed->waitFor([](const auto&) { return true; }, 10));
  EXPECT_EQ(typed->typedText(), "b");
  typed->clear();

  device.setCurtain(true, true);
  ASSERT_TRUE(waitUntil([&] { return device.lastCurtain().has_value(); }, 20));
  EXPECT_EQ(*device.lastCurtain(), (std::pair<bool, std::optional<std::string>>{true, std::nullopt}));

  // Both monitors show the cover and its texts; the red window is hidden.
  EXPECT_TRUE(waitUntil([&] { return near(scene.at(320, 20), ground, 2) && near(scene.at(960, 20), ground, 2); }, 10));
  EXPECT_TRUE(near(scene.at(180, 160), ground, 2));
  EXPECT_GT(scene.brightIn(0, 640, height), 200);
  EXPECT_GT(scene.brightIn(640, 640, height), 200);
  // Above the texts, the mark in the cover's ink: rows whose bright pixels
  // all lie within the mark's 64 pixels at the middle of each monitor.
  const auto root = scene.root(width, height);
  for (const int middle : {320, 960}) {
    int markRows = 0;
    for (int y = 0; y < height; ++y) {
      int inside = 0, outside = 0;
      for (int x = middle - 200; x < middle + 200; ++x) {
        const auto* p = &root.pixels[static_cast<size_t>(y) * root.bytesPerRow + static_cast<size_t>(x) * 4];
        if (!near(RGB{p[0], p[1], p[2]}, RGB{232, 229, 221}, 40)) continue;
        ++(std::abs(x - middle) <= 33 ? inside : outside);
      }
      if (inside > 0 && outside == 0) ++markRows;
    }
    EXPECT_GE(markRows, 30) << middle;
  }
  // The device still sees it, and sees it move.
  EXPECT_TRUE(streamShowsRedAt(180, 160));
  if (const char* folder = std::getenv("TAVRIN_SCREENSHOTS")) {
    writePng(std::filesystem::path(folder) / "curtain-local.png", scene.root(width, height));
    writePng(std::filesystem::path(folder) / "curtain-stream.png", device.picture());
  }
  // A window raised above the cover goes beneath it again.
  scene.raiseRed();
  EXPECT_TRUE(waitUntil([&] { return near(scene.at(180, 160), ground, 2); }, 10));
  scene.moveRed(400, 300);
  EXPECT_TRUE(streamShowsRedAt(480, 360));
  EXPECT_TRUE(near(scene.at(480, 360), ground, 2));

  // Local keys stop; the device's keys still arrive.
  EXPECT_FALSE(scene.pressOnXvfbKeyboard("c") && typed->waitFor([](const auto& r) { return !r.empty(); }, 1));
  device.typeKey(8);  // "c" on the device's keyboard
  EXPECT_TRUE(typed->waitFor([](const auto& r) { return r.size() >= 2; }, 10));
  EXPECT_EQ(typed->typedText(), "c");
  typed->clear();

  device.setCurtain(false, false);
  EXPECT_TRUE(waitUntil([&] { return reddish(scene.at(480, 360)); }, 10));
  EXPECT_TRUE(streamShowsRedAt(480, 360));
  EXPECT_TRUE(scene.pressOnXvfbKeyboard("d"));
  EXPECT_TRUE(typed->waitFor([](const auto& r) { return !r.empty(); }, 10));
  EXPECT_EQ(typed->typedText(), "d");

  std::string errors;
  const auto status = host.terminate(SIGTERM, 20, &errors);
  ASSERT_TRUE(status) << errors;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors;
  EXPECT_NE(errors.find("curtain: keys and mouse here stopped"), std::string::npos) << errors;
  EXPECT_NE(errors.find("curtain: open"), std::string::npos) << errors;
}

}  // namespace curtain_live_test
}  // namespace qel::app
