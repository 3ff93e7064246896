#include <gtest/gtest.h>

#include "core/server_message.h"
#include "hostkit/host_kit.h"
#include "hostkit/stream/cursor_shape_watcher.h"
#include "hostkit/stream/stream_wiring.h"
#include "platform/linux/environment.h"
#include "tests/support/host_kit_harness.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

namespace qel {
namespace host_kit_x11_test {

using tavrin::ServerMessage;
namespace messages = tavrin::server_messages;

// The stand-ins, except for the pointer and the cursor: those come from the
// Linux environment's one cursor source on a private X server.
struct XCursorEnvironment final : platform::fake::Environment {
  XCursorEnvironment(platform::Paths paths, std::shared_ptr<platform::linux::Environment> x11)
      : platform::fake::Environment(std::move(paths)), x11(std::move(x11)) {}
  std::shared_ptr<platform::CursorSource> cursorSource() override { return x11->cursorSource(); }
  std::shared_ptr<platform::linux::Environment> x11;
};

class HostKitX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    xvfb = tavrin::test::Xvfb::start(800, 600, &error);
    ASSERT_TRUE(xvfb) << error;
    harness = std::make_unique<tavrin::test::HostKitHarness>(
        std::function<void(const platform::Paths&)>{}, [this](const platform::Paths& paths) {
          auto x11 = std::make_shared<platform::linux::Environment>(paths, xvfb->display());
          auto environment = std::make_shared<XCursorEnvironment>(paths, std::move(x11));
          environment->displays->add({1, {0, 0, 800, 600}, true, 0});
          return environment;
        });
    harness->kit->start({});
    harness->timeline->runDue();
  }
  void TearDown() override { harness.reset(); }

  // The device's messages of one kind, in order.
  std::vector<ServerMessage> received(const tavrin::test::HostKitHarness::Client& client, std::string_view kind) {
    std::vector<ServerMessage> found;
    for (const auto& frame : client->received()) {
      auto decoded = ServerMessage::decode(std::string(frame.data.begin(), frame.data.end()));
      if (decoded && decoded->caseName() == kind) found.push_back(std::move(*decoded));
    }
    return found;
  }

  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  std::unique_ptr<tavrin::test::HostKitHarness> harness;
};

TEST_F(HostKitX11Test, PointerPlaceAndCursorShapeReachTheDeviceFromTheXServer) {
  ASSERT_TRUE(xvfb->showCursor(16, 16, 1, 1, 0x5A));
  ASSERT_TRUE(xvfb->movePointer(200, 150));
  auto client = harness->device(std::nullopt, true);
  harness->timeline->advance(CursorShapeWatcher::interval);

  auto cursors = received(client, "cursor");
  ASSERT_EQ(cursors.size(), 1u);
  EXPECT_EQ(std::get<messages::Cursor>(cursors[0].value), (messages::Cursor{0.25, 0.25}));
  auto shapes = received(client, "cursorShape");
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(std::get<messages::CursorShape>(shapes[0].value).width, 16);
  EXPECT_TRUE(std::get<messages::CursorShape>(shapes[0].value).png);

  // The pointer moves and the cursor changes on the server. Each is seen
  // through the server's notice, which the server may send a moment after
  // it answered the test's own connection.
  ASSERT_TRUE(xvfb->movePointer(600, 450));
  EXPECT_TRUE(tavrin::test::waitUntil([&] {
    harness->timeline->advance(StreamWiring::cursorInterval);
    return received(client, "cursor").size() >= 2;
  }));
  cursors = received(client, "cursor");
  ASSERT_EQ(cursors.size(), 2u);
  EXPECT_EQ(std::get<messages::Cursor>(cursors[1].value), (messages::Cursor{0.75, 0.75}));
  ASSERT_TRUE(xvfb->showCursor(8, 20, 4, 10, 0x3C));
  EXPECT_TRUE(tavrin::test::waitUntil([&] {
    harness->timeline->advance(CursorShapeWatcher::interval);
    return received(client, "cursorShape").size() >= 2;
  }));
  shapes = received(client, "cursorShape");
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(std::get<messages::CursorShape>(shapes[1].value).height, 20);
}

}  // namespace host_kit_x11_test
}  // namespace qel
