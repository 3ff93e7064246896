// The device's clipboard watcher wired to a live session: the host app on
// 127.0.0.1 over the synthetic screen with a pasteboard stand-in of its own,
// and the device's session, watcher and pasteboard stand-in on a queue of the
// test's own, joined as a device application would join them.
#include "client/mac_clipboard.h"

#include <gtest/gtest.h>

#include "client/h264_session.h"
#include "core/asio_queue.h"
#include "core/client_message.h"
#include "host/host_app.h"
#include "hostkit/session/token_store.h"
#include "platform/fake/defaults.h"
#include "platform/fake/pasteboard.h"
#include "platform/fake/video_renderer.h"
#include "platform/linux/beast_network.h"
#include "platform/linux/environment.h"
#include "platform/linux/file_keychain.h"
#include "platform/linux/vips_image_codec.h"
#include "tests/support/function_session_observer.h"
#include "tests/support/loopback_link.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/run_on.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace tavrin::client {
namespace mac_clipboard_live_test {

Bytes noisyPng(int width) {
  return test::makePicture({.type = PictureType::png, .width = width, .height = 90, .noise = true});
}

TEST(MacClipboardLive, CopiesFollowTheSessionBothWaysWithoutComingBack) {
  test::TempHome home;
  auto hostPasteboard = std::make_shared<platform::fake::Pasteboard>();
  qel::app::HostApp::Setup setup{
      {0, true}, std::make_shared<platform::linux::Environment>(home.paths(), ":65006"), {}, 3};
  setup.desktop.pasteboard = hostPasteboard;
  qel::app::HostApp app(std::move(setup));
  const uint16_t port = test::startOnLoopback(app);
  ASSERT_NE(port, 0);
  const std::string token =
      qel::TokenStore(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()))
          .token()
          .value_or("");

  auto pool = std::make_shared<ThreadPool>(2);
  auto main = AsioQueue::make(pool, "device.main");
  auto pasteboard = std::make_shared<platform::fake::Pasteboard>();
  const Uuid window = *Uuid::random();
  std::shared_ptr<H264Session> session;
  auto listener = std::make_shared<test::FunctionSessionObserver>();
  std::shared_ptr<MacClipboard> watcher;
  std::atomic<bool> live = false;
  std::atomic<int> sent = 0;
  // Ends the session, the host and the device's threads also when a check fails.
  struct Ending {
    std::function<void()> run;
    ~Ending() { run(); }
  } ending{[&] {
    test::runOn(*main, [&] {
      if (session) session->disconnect(true);
    });
    app.stop();
    pool->stop();
  }};
  test::runOn(*main, [&] {
    watcher =
        MacClipboard::make({main, AsioQueue::make(pool, MacClipboard::imageQueueLabel), pasteboard,
                            std::make_shared<platform::fake::Defaults>(), platform::linux::VipsImageCodec::make()});
    watcher->cameToFront(window);
    session = H264Session::make({main, std::make_shared<SystemClock>(),
                                 std::make_shared<platform::linux::BeastDialer>(pool), nullptr, main, nullptr, nullptr},
                                ConnectionTarget{"127.0.0.1", port, token}, std::make_shared<StoredClientSettings>(),
                                std::make_shared<platform::fake::VideoRenderer>());
    session->setObserver(listener);
    listener->onStatus = [&](const RemoteStatus& status) { live = status == RemoteStatus::live(); };
    listener->onClipboard = [&](const std::string& text) { watcher->received(text, window); };
    listener->onClipboardImage = [&](const Bytes& bytes, ClipImageFormat format) {
      watcher->received(bytes, format, window);
    };
    session->connect();
  });
  ASSERT_TRUE(test::waitUntil([&] { return live.load(); }, 20));
  // What the application does on activation or a timer: offer what is new.
  auto offer = [&] {
    test::runOn(*main, [&] {
      watcher->offerLocalCopy(
          {[&](const std::string& text) { session->send(ClientMessage::Clipboard{text}); },
           [&](const Bytes& bytes, ClipImageFormat format) { return session->sendClipboardImage(bytes, format); },
           [&] { ++sent; }});
    });
  };

  hostPasteboard->copyText("copied on the host");
  ASSERT_TRUE(test::waitUntil([&] { return pasteboard->string() == "copied on the host"; }, 20));
  offer();  // the watcher's own write
  EXPECT_EQ(sent, 0);

  pasteboard->copyText("copied on the device");
  offer();
  EXPECT_EQ(sent, 1);
  ASSERT_TRUE(test::waitUntil([&] { return hostPasteboard->string() == "copied on the device"; }, 20));

  const Bytes local = noisyPng(140);
  pasteboard->copy({{"public.png", local}});
  offer();
  ASSERT_TRUE(test::waitUntil([&] { return sent == 2; }, 20));
  ASSERT_TRUE(test::waitUntil([&] { return hostPasteboard->data("public.png") == local; }, 20));

  const Bytes remote = noisyPng(160);
  ASSERT_GT(remote.size(), ClipChunk::payloadBytes);
  hostPasteboard->copy({{"public.png", remote}});
  ASSERT_TRUE(test::waitUntil([&] { return pasteboard->types().size() == 2; }, 20));
  EXPECT_EQ(pasteboard->data("public.png"), remote);
  EXPECT_EQ(pasteboard->types(), (std::vector<std::string>{"public.png", "public.tiff"}));
  const auto tiff = test::decodePicture(pasteboard->data("public.tiff").value_or(Bytes{}));
  ASSERT_TRUE(tiff);
  EXPECT_EQ(tiff->pixels, test::decodePicture(remote)->pixels);
  offer();
  EXPECT_EQ(sent, 2);
}

}  // namespace mac_clipboard_live_test
}  // namespace tavrin::client
