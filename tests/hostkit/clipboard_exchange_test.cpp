// The clipboard between this machine and the active device, on the session
// harness's manual queues: texts, paced pictures and what the device copies.
#include "hostkit/shelf/clipboard_exchange.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/clip_assembler.h"
#include "core/clip_image.h"
#include "core/log.h"
#include "tests/support/session_harness.h"

namespace qel {
namespace clipboard_exchange_test {

using tavrin::ClientMessage;
using tavrin::ClipChunk;
using tavrin::ClipImageFormat;
using tavrin::ServerMessage;
using Bytes = std::vector<uint8_t>;
using Opcode = platform::WebSocketOpcode;

Bytes picture(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
  return bytes;
}

struct ExchangeFixture : ::testing::Test, tavrin::test::SessionHarness {
  tavrin::LogCapture log;
  std::vector<std::string> textsHere;                        // what the device copied, on the main queue
  std::vector<std::pair<size_t, std::string>> picturesHere;  // (bytes, from)
  std::shared_ptr<ClipboardExchange> exchange =
      ClipboardExchange::make(session, {[this](const std::string& text, const std::string& from) {
                                          EXPECT_TRUE(main->isCurrent());
                                          textsHere.push_back(text + " from " + from);
                                        },
                                        [this](const Bytes& bytes, ClipImageFormat, const std::string& from) {
                                          EXPECT_TRUE(main->isCurrent());
                                          picturesHere.emplace_back(bytes.size(), from);
                                        }});
  std::map<Client, size_t> seenPieces;

  void TearDown() override { stop(); }

  // A device that shares its clipboard, and takes pictures when `images`.
  Client sharingDevice(bool images, std::optional<double> mbps = std::nullopt) {
    auto client = device();
    say(client, ClientMessage::ClipboardSharing{true});
    if (images) say(client, ClientMessage::ClipboardImages{true});
    if (mbps) say(client, ClientMessage::Config{{1920, *mbps, 30}});
    fresh(client);
    return client;
  }
  void offer(const Bytes& bytes) {
    exchange->sendClipboardImage(bytes, ClipImageFormat::png);
    timeline->runDue();
  }
  // The picture pieces the client received since the last look.
  std::vector<ClipChunk> pieces(const Client& client) {
    std::vector<ClipChunk> out;
    const auto& all = client->received();
    auto& seen = seenPieces[client];
    for (; seen < all.size(); ++seen) {
      if (all[seen].opcode != Opcode::binary) continue;
      auto piece = ClipChunk::decode(all[seen].data);
      EXPECT_TRUE(piece);
      if (piece) out.push_back(std::move(*piece));
    }
    return out;
  }
  size_t binaryCount(const Client& client) {
    size_t count = 0;
    for (const auto& message : client->received()) count += message.opcode == Opcode::binary;
    return count;
  }
  // Advances to just before and just after `at` (seconds from `start`):
  // true when a piece arrives exactly then.
  bool pieceArrivesAt(const Client& client, double start, double at) {
    timeline->advance(start + at - 1e-6 - timeline->now());
    const size_t before = binaryCount(client);
    timeline->advance(2e-6);
    return binaryCount(client) == before + 1;
  }
  bool sendingOnServer() {
    bool sending = true;
    onServer([&] { sending = exchange->sending() || exchange->piecesLeft() > 0; });
    return sending;
  }
};

TEST(ClipboardExchangePacing, IntervalFollowsTheStreamsBitRateWithAFloor) {
  struct Case {
    std::optional<double> mbps;
    double seconds;
  };
  for (const auto& c : {Case{std::nullopt, 262144.0 / 2400000}, Case{6, 262144.0 / 2400000}, Case{0.5, 0.262144},
                        Case{2.5, 0.262144}, Case{50, 262144.0 / 20000000}}) {
    std::optional<tavrin::StreamConfig> config;
    if (c.mbps) config = tavrin::StreamConfig{1920, *c.mbps, 30};
    EXPECT_DOUBLE_EQ(ClipboardExchange::pieceInterval(config), c.seconds) << c.mbps.value_or(-1);
  }
}

TEST_F(ExchangeFixture, APictureGoesOutInPacedPiecesThatRebuildIt) {
  auto client = sharingDevice(true, 6);
  const auto bytes = picture(100000);
  const double start = timeline->now();
  offer(bytes);
  EXPECT_EQ(binaryCount(client), 1u);  // the first at once
  const double interval = 262144.0 / 2400000;
  for (int k = 1; k <= 3; ++k) EXPECT_TRUE(pieceArrivesAt(client, start, k * interval)) << k;
  EXPECT_TRUE(log.contains("clipboard image to phone: 97KB"));
  EXPECT_EQ(log.count("clipboard image sent: 4 pieces"), 1u);

  const auto got = pieces(client);
  ASSERT_EQ(got.size(), 4u);
  std::vector<size_t> sizes;
  tavrin::ClipAssembler assembler;
  std::optional<tavrin::ClipPicture> whole;
  for (const auto& piece : got) {
    sizes.push_back(piece.payload.size());
    EXPECT_EQ(piece.transfer, 1u);
    whole = assembler.add(piece);
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{32768, 32768, 32768, 1696}));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->data, bytes);
  // The next tick finds nothing left and stops the timer.
  timeline->advance(interval);
  EXPECT_FALSE(sendingOnServer());
  EXPECT_EQ(binaryCount(client), 4u);
}

TEST_F(ExchangeFixture, WithoutAStreamConfigurationAndAtTheFloorTheIntervalIsSlower) {
  struct Case {
    std::optional<double> mbps;
    double interval;
  };
  for (const auto& c : {Case{std::nullopt, 262144.0 / 2400000}, Case{0.5, 0.262144}}) {
    auto client = sharingDevice(true, c.mbps);
    const double start = timeline->now();
    offer(picture(70000));
    EXPECT_EQ(binaryCount(client), 1u);
    EXPECT_TRUE(pieceArrivesAt(client, start, c.interval)) << c.mbps.value_or(-1);
    EXPECT_TRUE(pieceArrivesAt(client, start, 2 * c.interval)) << c.mbps.value_or(-1);
  }
}

TEST_F(ExchangeFixture, ANewPictureReplacesTheRestOfTheOneBeingSent) {
  auto client = sharingDevice(true, 6);
  const double start = timeline->now();
  offer(picture(100000));
  const double interval = 262144.0 / 2400000;
  ASSERT_TRUE(pieceArrivesAt(client, start, interval));
  const auto second = picture(40000);
  offer(second);
  // No piece at once: the running timer keeps its rate.
  EXPECT_EQ(binaryCount(client), 2u);
  EXPECT_TRUE(pieceArrivesAt(client, start, 2 * interval));
  EXPECT_TRUE(pieceArrivesAt(client, start, 3 * interval));
  timeline->advance(1);
  const auto got = pieces(client);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1].transfer, 1u);
  EXPECT_EQ(got[1].index, 1u);
  tavrin::ClipAssembler assembler;
  assembler.add(got[2]);
  EXPECT_EQ(got[2].transfer, 2u);
  auto whole = assembler.add(got[3]);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->data, second);
  EXPECT_EQ(log.count("clipboard image sent: "), 1u);
}

TEST_F(ExchangeFixture, NoLongerWantedOrGoneTheDeviceGetsNoMorePieces) {
  // The device turns pictures off in the middle of one.
  auto client = sharingDevice(true, 6);
  offer(picture(200000));
  timeline->advance(0.11);
  EXPECT_EQ(binaryCount(client), 2u);
  say(client, ClientMessage::ClipboardImages{false});
  EXPECT_FALSE(sendingOnServer());
  timeline->advance(2);
  EXPECT_EQ(binaryCount(client), 2u);
  EXPECT_TRUE(log.contains("phone takes clipboard images: false"));

  // The device leaves in the middle of one.
  say(client, ClientMessage::ClipboardImages{true});
  offer(picture(200000));
  EXPECT_TRUE(sendingOnServer());
  client->sendCloseFrame(1000);
  timeline->runDue();
  EXPECT_FALSE(sendingOnServer());
  EXPECT_FALSE(exchange->acceptsImages());

  // The next device starts without pictures and gets none.
  auto next = sharingDevice(false, 6);
  offer(picture(1000));
  timeline->advance(1);
  EXPECT_EQ(binaryCount(next), 0u);
  EXPECT_TRUE(log.contains("clipboard image not sent: sharing true, images false, connected true"));
}

TEST_F(ExchangeFixture, TextsGoWhileSharedAndWithinTheLimit) {
  auto client = sharingDevice(false);
  const std::string limit(48000, 'a');
  exchange->sendClipboard("copied here");
  exchange->sendClipboard(limit);
  exchange->sendClipboard(limit + "b");
  // A text counts bytes: 16,000 three-byte characters are at the limit.
  std::string kana;
  for (int i = 0; i < 16000; ++i) kana += "あ";
  exchange->sendClipboard(kana);
  exchange->sendClipboard(kana + "a");
  timeline->runDue();
  EXPECT_EQ(fresh(client),
            (std::vector<std::string>{text(ServerMessage::Clipboard{"copied here"}),
                                      text(ServerMessage::Clipboard{limit}), text(ServerMessage::Clipboard{kana})}));

  // A picture needs the device's wish for pictures.
  offer(picture(5000));
  EXPECT_TRUE(log.contains("clipboard image not sent: sharing true, images false, connected true"));
  EXPECT_EQ(binaryCount(client), 0u);

  // Sharing off: nothing at all, even with pictures wanted.
  say(client, ClientMessage::ClipboardSharing{false});
  say(client, ClientMessage::ClipboardImages{true});
  exchange->sendClipboard("not now");
  offer(picture(5000));
  EXPECT_TRUE(fresh(client).empty());
  EXPECT_EQ(binaryCount(client), 0u);
  EXPECT_TRUE(log.contains("clipboard image not sent: sharing false, images true, connected true"));

  // Nobody connected.
  client->sendCloseFrame(1000);
  timeline->runDue();
  exchange->sendClipboard("nobody");
  offer(picture(5000));
  EXPECT_TRUE(log.contains("clipboard image not sent: sharing false, images false, connected false"));
}

TEST_F(ExchangeFixture, AcceptsImagesFollowsTheDeviceFromAnotherThread) {
  auto client = sharingDevice(false);
  auto askElsewhere = [this] {
    bool answer = true;
    std::thread([&] { answer = exchange->acceptsImages(); }).join();
    return answer;
  };
  EXPECT_FALSE(askElsewhere());
  say(client, ClientMessage::ClipboardImages{true});
  EXPECT_TRUE(askElsewhere());
  say(client, ClientMessage::ClipboardImages{false});
  EXPECT_FALSE(askElsewhere());
}

TEST_F(ExchangeFixture, PicturesThatCannotBeSentLeaveTheTimerStoppedAndTheSessionGoesOn) {
  auto client = sharingDevice(true, 6);
  offer({});
  offer(picture(tavrin::ClipImage::maxBytes + 1));
  timeline->advance(1);
  EXPECT_EQ(binaryCount(client), 0u);
  EXPECT_FALSE(sendingOnServer());
  // Each was still given a transfer number; the next picture goes out.
  offer(picture(10));
  const auto got = pieces(client);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].transfer, 3u);
  fresh(client);
  say(client, ClientMessage::Ping{7});
  EXPECT_EQ(fresh(client), std::vector<std::string>{text(ServerMessage::Pong{7})});
}

TEST_F(ExchangeFixture, WhatTheDeviceCopiesReachesThisMachineWhateverItsWishes) {
  auto client = device([] {
    auto hello = SessionHarness::hello();
    hello.name = "Ada's Pad";
    return hello;
  }());
  std::vector<std::string> told;  // the application's events
  events->onClipboardText = [&](const std::string& text, const std::string& from) {
    told.push_back(text + " from " + from);
  };
  // Sharing is off: the device still hands over what it copies.
  say(client, ClientMessage::Clipboard{"from the pad"});
  const auto bytes = picture(70000);
  // Bad pieces are dropped; an incomplete picture is never delivered.
  client->send({ClipChunk::tag, 1, 2}, Opcode::binary);
  for (const auto& piece : tavrin::ClipImage::chunks(bytes, ClipImageFormat::png, 5)) {
    client->send(piece.encoded(), Opcode::binary);
  }
  const auto incomplete = tavrin::ClipImage::chunks(bytes, ClipImageFormat::png, 6);
  client->send(incomplete[0].encoded(), Opcode::binary);
  timeline->runDue();
  EXPECT_EQ(textsHere, std::vector<std::string>{"from the pad from Ada's Pad"});
  // One owner: the text is told and logged once.
  EXPECT_EQ(told, std::vector<std::string>{"from the pad from Ada's Pad"});
  EXPECT_EQ(log.count("clipboard text from phone: 12 bytes"), 1u);
  EXPECT_EQ(picturesHere, (std::vector<std::pair<size_t, std::string>>{{70000, "Ada's Pad"}}));
  say(client, ClientMessage::Ping{1});
  EXPECT_EQ(fresh(client), std::vector<std::string>{text(ServerMessage::Pong{1})});
}

}  // namespace clipboard_exchange_test
}  // namespace qel
