// A shelf connection against the real host in this process: the host app on
// 127.0.0.1 with its keychain file and shelf folder in a temporary home, and
// a plain Beast client as the device.
#include <gtest/gtest.h>

#include <future>

#include "core/client_message.h"
#include "core/file_chunk.h"
#include "core/server_message.h"
#include "host/host_app.h"
#include "hostkit/session/token_store.h"
#include "platform/linux/environment.h"
#include "platform/linux/file_keychain.h"
#include "tests/support/loopback_device.h"
#include "tests/support/loopback_link.h"
#include "tests/support/temp_home.h"

namespace qel::app {
namespace shelf_live_test {

using tavrin::ClientMessage;
using tavrin::FileChunk;
using tavrin::ServerMessage;

struct ShelfAgainstLiveHost : ::testing::Test {
  tavrin::test::TempHome home;
  std::unique_ptr<HostApp> app;
  uint16_t port = 0;

  void SetUp() override {
    auto environment = std::make_shared<platform::linux::Environment>(home.paths(), ":65003");
    app = std::make_unique<HostApp>(HostApp::Setup{{0, true}, environment, {}, 2});
    port = tavrin::test::startOnLoopback(*app);
    ASSERT_NE(port, 0);
  }
  void TearDown() override {
    if (app) app->stop();
  }
  std::string token() const {
    return TokenStore(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()))
        .token()
        .value_or("");
  }
  static void say(tavrin::test::Device& device, const ClientMessage& message) { device.sendText(*message.encode()); }
  // The next message; a text one decoded.
  static std::optional<ServerMessage> next(tavrin::test::Device& device, std::string* binary = nullptr) {
    auto read = device.read();
    if (!std::holds_alternative<std::string>(read)) return std::nullopt;
    auto& text = std::get<std::string>(read);
    if (binary && device.ws.got_binary()) {
      *binary = std::move(text);
      return ServerMessage();
    }
    return ServerMessage::decode(text);
  }
};

TEST_F(ShelfAgainstLiveHost, AFileGoesUpAndComesBackWithItsExactBytes) {
  tavrin::test::Device device;
  ASSERT_TRUE(device.connect("127.0.0.1", port));
  say(device, ClientMessage::ShelfHello{token()});
  auto list = next(device);
  ASSERT_TRUE(list && list->as<ServerMessage::Shelf>());
  EXPECT_TRUE(list->as<ServerMessage::Shelf>()->items.empty());
  // Then the peer list, on the device's own shelf connection.
  const auto peers = next(device);
  ASSERT_TRUE(peers && peers->as<ServerMessage::ShelfPeers>());

  constexpr int64_t size = 1'000'000;
  std::string content(size, '\0');
  for (int64_t i = 0; i < size; ++i) content[size_t(i)] = char(i * 31 % 251);
  say(device, ClientMessage::ShelfPutFile{9, "Pixel", "data.bin", size, false});
  const uint32_t count = FileChunk::countFor(size);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t offset = size_t(i) * FileChunk::payloadBytes;
    const auto end = std::min(content.size(), offset + FileChunk::payloadBytes);
    device.sendBinary(
        FileChunk{9, i, count, tavrin::Bytes(content.begin() + long(offset), content.begin() + long(end))}.encoded());
  }
  list = next(device);
  ASSERT_TRUE(list && list->as<ServerMessage::Shelf>());
  ASSERT_EQ(list->as<ServerMessage::Shelf>()->items.size(), 1u);
  const auto id = list->as<ServerMessage::Shelf>()->items[0].id;

  say(device, ClientMessage::ShelfFetch{id});
  auto announced = next(device);
  ASSERT_TRUE(announced);
  ASSERT_TRUE(announced->as<ServerMessage::ShelfFile>());
  EXPECT_EQ(announced->as<ServerMessage::ShelfFile>()->bytes, size);
  std::string received;
  for (uint32_t i = 0; i < count; ++i) {
    std::string binary;
    ASSERT_TRUE(next(device, &binary));
    auto piece = FileChunk::decode(std::span(reinterpret_cast<const uint8_t*>(binary.data()), binary.size()));
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->index, i);
    received.append(piece->payload.begin(), piece->payload.end());
  }
  EXPECT_EQ(received, content);
}

}  // namespace shelf_live_test
}  // namespace qel::app
