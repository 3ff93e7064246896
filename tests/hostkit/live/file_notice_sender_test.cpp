#include "hostkit/shelf/file_notice_sender.h"

#include <gtest/gtest.h>

#include "core/asio_queue.h"
#include "core/file_notice.h"
#include "core/log.h"
#include "core/manual_queue.h"
#include "core/text.h"
#include "core/wire_coding.h"
#include "platform/fake/http_client.h"
#include "platform/fake/keychain.h"
#include "platform/linux/beast_http_client.h"
#include "platform/paths.h"
#include "tests/support/test_pki.h"
#include "tests/support/test_relay.h"
#include "tests/support/wait.h"

namespace qel {
namespace file_notice_sender_test {

using platform::HttpAnswer;
using tavrin::FileNotice;
using tavrin::ShelfItem;
using Phone = FileNoticeSender::Phone;
namespace wire = tavrin::wire;

constexpr double day = 86400;
const std::string relayBase = "https://relay.test";
const std::string link = "0123456789abcdef0123456789abcdef";

std::string tokenOf(int n) { return std::string(62, 'a') + (n < 10 ? "0" : "") + std::to_string(n); }
std::string keyOf(int n) { return tavrin::base64::encode(tavrin::Bytes(32, static_cast<uint8_t>(n))); }

ShelfItem item(ShelfItem::Kind kind, std::string id, std::optional<std::string> name = std::nullopt) {
  ShelfItem shelfItem;
  shelfItem.id = std::move(id);
  shelfItem.kind = kind;
  shelfItem.preview = "preview of " + shelfItem.id;
  shelfItem.name = std::move(name);
  shelfItem.from = "Studio";
  shelfItem.fromKind = "mac";
  return shelfItem;
}

ShelfItem file(std::string id, std::string name) { return item(ShelfItem::Kind::file, std::move(id), std::move(name)); }

struct FileNoticeSenderTest : ::testing::Test {
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make(FileNoticeSender::queueLabel);
  std::shared_ptr<tavrin::ManualClock> clock = std::make_shared<tavrin::ManualClock>(queue->timeline());
  std::shared_ptr<platform::fake::Keychain> keychain = std::make_shared<platform::fake::Keychain>();
  std::shared_ptr<platform::fake::HttpClient> http = std::make_shared<platform::fake::HttpClient>();
  tavrin::LogCapture log;

  std::shared_ptr<FileNoticeSender> make(std::string base = relayBase) {
    return FileNoticeSender::make(queue, clock, keychain, http, std::move(base), link);
  }

  std::vector<Phone> stored() const {
    const auto item = keychain->peek(platform::Paths::bundleIdentifier, FileNoticeSender::account);
    if (!item) return {};
    return wire::decode<std::vector<Phone>>(std::string(item->data.begin(), item->data.end()))
        .value_or(std::vector<Phone>{});
  }
  void store(const std::string& json) {
    keychain->seed({platform::Paths::bundleIdentifier, FileNoticeSender::account, std::nullopt,
                    std::vector<uint8_t>(json.begin(), json.end())});
  }
  static std::string phoneJson(int n, double seen) {
    return R"({"token":")" + tokenOf(n) + R"(","key":")" + keyOf(n) + R"(","sandbox":false,"seen":)" +
           std::to_string(seen) + "}";
  }

  // The body of each request, parsed.
  std::vector<wire::Json> bodies() const {
    std::vector<wire::Json> out;
    for (const auto& request : http->requests()) out.push_back(wire::parse(request.body).value_or(nullptr));
    return out;
  }

  // No line ever shows a token or a key.
  void expectNoSecretLogged(int phones) const {
    for (const auto& line : log.lines()) {
      for (int n = 0; n <= phones; ++n) {
        EXPECT_EQ(line.find(tokenOf(n)), std::string::npos) << line;
        EXPECT_EQ(line.find(keyOf(n)), std::string::npos) << line;
      }
    }
  }
};

TEST_F(FileNoticeSenderTest, RegistrationsKeepTheEightNewestInTheKeychain) {
  auto sender = make();
  for (int n = 1; n <= 9; ++n) {
    sender->registerPhone(tokenOf(n), keyOf(n), n % 2 == 0, true,
                          n == 3 ? std::optional<std::string>("jp.example.app") : std::nullopt);
    queue->advance(1);
    const auto shown = std::min(n, 8);
    EXPECT_EQ(log.lines().back(), "file notice: phone registered (" + std::to_string(shown) + ")");
  }
  auto phones = stored();
  ASSERT_EQ(phones.size(), 8u);
  EXPECT_EQ(phones.front().token, tokenOf(9));
  EXPECT_EQ(phones.back().token, tokenOf(2));
  const auto third = std::find_if(phones.begin(), phones.end(), [](const Phone& p) { return p.token == tokenOf(3); });
  ASSERT_NE(third, phones.end());
  EXPECT_EQ(*third, (Phone{tokenOf(3), keyOf(3), false, "jp.example.app", clock->now() - 7}));

  // The same token again replaces the entry and goes to the end.
  sender->registerPhone(tokenOf(3), keyOf(42), true, true, std::nullopt);
  queue->advance(FileNoticeSender::saveEvery);
  phones = stored();
  ASSERT_EQ(phones.size(), 8u);
  EXPECT_EQ(phones.back(), (Phone{tokenOf(3), keyOf(42), true, std::nullopt, clock->now() - 1}));
  EXPECT_EQ(log.lines().back(), "file notice: phone registered (8)");

  sender->registerPhone(tokenOf(3), keyOf(42), true, false, std::nullopt);
  queue->advance(FileNoticeSender::saveEvery);
  EXPECT_EQ(log.lines().back(), "file notice: phone left (7)");
  EXPECT_EQ(stored().size(), 7u);
  expectNoSecretLogged(42);
}

// A device may send its registration without end: only a change is written,
// at most once a second and as it stands then, and the lines collapse.
TEST_F(FileNoticeSenderTest, AFloodOfRegistrationsWritesOnlyChangesAtMostOnceASecond) {
  auto sender = make();
  sender->registerPhone(tokenOf(1), keyOf(1), false, true, std::nullopt);
  queue->runDue();
  EXPECT_EQ(keychain->writes(), 1);
  const double first = clock->now();
  const auto linesAfterFirst = log.lines().size();

  // The same registration again and again: nothing to write or say.
  for (int i = 0; i < 20000; ++i) sender->registerPhone(tokenOf(1), keyOf(1), false, true, std::nullopt);
  queue->advance(5);
  EXPECT_EQ(keychain->writes(), 1);
  EXPECT_EQ(log.lines().size(), linesAfterFirst);

  // Changing ones (new tokens, a phone leaving and coming back) within one
  // second: one write a second later, of the last state, and two lines.
  for (int i = 0; i < 20000; ++i) {
    const int n = 2 + i % 30;
    sender->registerPhone(tokenOf(n), keyOf(n), false, i % 7 != 0, std::nullopt);
  }
  sender->registerPhone(tokenOf(1), keyOf(1), true, true, std::nullopt);
  queue->runDue();
  EXPECT_EQ(keychain->writes(), 2);  // the first change goes at once
  queue->advance(FileNoticeSender::saveEvery - 0.01);
  EXPECT_EQ(keychain->writes(), 2);
  queue->advance(0.01);
  EXPECT_EQ(keychain->writes(), 3);
  auto phones = stored();
  ASSERT_EQ(phones.size(), 8u);
  EXPECT_TRUE(
      std::any_of(phones.begin(), phones.end(), [](const Phone& p) { return p.token == tokenOf(1) && p.sandbox; }));
  EXPECT_LE(log.lines().size(), linesAfterFirst + 2);
  EXPECT_NE(log.lines().back().find("more push registrations"), std::string::npos) << log.lines().back();
  expectNoSecretLogged(31);

  // The same registration a day on is stored again, for its time.
  queue->advance(FileNoticeSender::refreshSeenAfter);
  sender->registerPhone(tokenOf(1), keyOf(1), true, true, std::nullopt);
  queue->runDue();
  EXPECT_EQ(keychain->writes(), 4);
  phones = stored();
  EXPECT_TRUE(std::any_of(phones.begin(), phones.end(),
                          [&](const Phone& p) { return p.token == tokenOf(1) && p.seen > first; }));

  // A change still waiting when the sender goes is not lost.
  sender->registerPhone(tokenOf(1), keyOf(1), true, false, std::nullopt);
  queue->runDue();
  EXPECT_EQ(keychain->writes(), 4);
  sender.reset();
  EXPECT_EQ(keychain->writes(), 5);
  phones = stored();
  EXPECT_TRUE(std::none_of(phones.begin(), phones.end(), [](const Phone& p) { return p.token == tokenOf(1); }));
}

TEST_F(FileNoticeSenderTest, ForgetsOldPhonesAndLeavesOutDamagedOnesAtConstruction) {
  const double now = clock->now();
  store("[" + phoneJson(1, now - 61 * day) + "," + phoneJson(2, now - 60 * day) + "," + phoneJson(3, now - 59 * day) +
        "," + phoneJson(4, now) + "]");
  make();
  ASSERT_EQ(stored().size(), 2u);
  EXPECT_EQ(stored()[0].token, tokenOf(3));
  EXPECT_EQ(stored()[1].token, tokenOf(4));
  EXPECT_EQ(keychain->writes(), 1);

  const std::string good = phoneJson(5, now);
  struct Case {
    const char* what;
    std::string entry;
  } damaged[] = {
      {"no key", R"({"token":")" + tokenOf(6) + R"(","sandbox":false,"seen":1})"},
      {"a short token", R"({"token":"abc","key":")" + keyOf(6) + R"(","sandbox":false,"seen":1})"},
      {"a short key", R"({"token":")" + tokenOf(6) + R"(","key":"AAAA","sandbox":false,"seen":1})"},
      {"a bad topic",
       R"({"token":")" + tokenOf(6) + R"(","key":")" + keyOf(6) + R"(","sandbox":false,"topic":"x","seen":1})"},
      {"a text for a flag", R"({"token":")" + tokenOf(6) + R"(","key":")" + keyOf(6) + R"(","sandbox":"no","seen":1})"},
      {"not an object", "17"},
  };
  for (const auto& c : damaged) {
    store("[" + c.entry + "," + good + "]");
    auto sender = make();
    sender->arrived({file("f", "a.pdf")});
    queue->advance(FileNotice::gather);
    EXPECT_EQ(http->requests().size(), 1u) << c.what;
    EXPECT_TRUE(log.contains("file notice: stored phones left out (1)")) << c.what;
    http = std::make_shared<platform::fake::HttpClient>();
    log.clear();
  }

  for (const std::string text : {"{}", "not json", ""}) {
    store(text);
    auto sender = make();
    sender->arrived({file("f", "a.pdf")});
    queue->advance(FileNotice::gather);
    EXPECT_TRUE(http->requests().empty()) << text;
  }

  keychain->failReads(platform::KeychainStatus::ioFailed);
  make();
  EXPECT_TRUE(log.contains("file notice: phones could not be read (-36)"));
}

TEST_F(FileNoticeSenderTest, AnnouncesGatheredFilesOnceWithTheirNames) {
  auto sender = make();
  sender->registerPhone(tokenOf(1), keyOf(1), false, true, std::nullopt);
  sender->registerPhone(tokenOf(2), keyOf(2), true, true, "jp.example.app");
  queue->runDue();

  // Texts and pictures announce nothing.
  sender->arrived({item(ShelfItem::Kind::text, "t"), item(ShelfItem::Kind::image, "p")});
  queue->advance(10);
  EXPECT_TRUE(http->requests().empty());

  sender->arrived({file("1", "one.pdf"), item(ShelfItem::Kind::file, "2"), file("3", "three.pdf"),
                   item(ShelfItem::Kind::text, "t"), file("4", "four.pdf")});
  queue->advance(1.75);
  EXPECT_TRUE(http->requests().empty());
  queue->advance(0.25);
  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.url, relayBase + "/api/notify");
    EXPECT_EQ(request.headers, (std::vector<platform::HttpHeader>{{"Content-Type", "application/json"}}));
  }
  const auto sent = bodies();
  EXPECT_EQ(sent[0].size(), 4u);
  EXPECT_EQ(sent[0]["token"], tokenOf(1));
  EXPECT_EQ(sent[0]["sandbox"], false);
  EXPECT_EQ(sent[0]["thread"], link);
  EXPECT_FALSE(sent[0].contains("topic"));
  EXPECT_EQ(sent[1].size(), 5u);
  EXPECT_EQ(sent[1]["sandbox"], true);
  EXPECT_EQ(sent[1]["topic"], "jp.example.app");

  const auto contents = FileNotice::open(sent[0]["c"].get<std::string>(), keyOf(1));
  ASSERT_TRUE(contents);
  EXPECT_EQ(*contents, FileNotice::Contents("Studio", {"one.pdf", "preview of 2", "three.pdf"}, 4, "4", link));
  EXPECT_EQ(FileNotice::open(sent[1]["c"].get<std::string>(), keyOf(2)), contents);
  EXPECT_FALSE(FileNotice::open(sent[1]["c"].get<std::string>(), keyOf(1)));
}

TEST_F(FileNoticeSenderTest, EachArrivalPushesTheNoticeBack) {
  auto sender = make();
  sender->registerPhone(tokenOf(1), keyOf(1), false, true, std::nullopt);
  queue->runDue();
  sender->arrived({file("first", "a.pdf")});
  queue->advance(1.5);
  sender->arrived({file("second", "b.pdf")});
  queue->advance(1.75);
  EXPECT_TRUE(http->requests().empty());
  queue->advance(0.25);
  ASSERT_EQ(http->requests().size(), 1u);
  const auto contents = FileNotice::open(bodies()[0]["c"].get<std::string>(), keyOf(1));
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->count, 2);
  EXPECT_EQ(contents->id, "second");
  queue->advance(60);
  EXPECT_EQ(http->requests().size(), 1u);
}

TEST_F(FileNoticeSenderTest, ArrivalsWithoutPhonesAreDropped) {
  auto sender = make();
  sender->arrived({file("early", "a.pdf")});
  queue->runDue();
  sender->registerPhone(tokenOf(1), keyOf(1), false, true, std::nullopt);
  queue->advance(10);
  EXPECT_TRUE(http->requests().empty());
}

TEST_F(FileNoticeSenderTest, ActsOnTheRelaysAnswer) {
  struct Case {
    const char* what;
    std::vector<HttpAnswer> answers;
    std::string line;
    size_t requests;
    bool kept;
  } cases[] = {
      {"ok", {{200, ""}}, "file notice: sent", 1, true},
      {"busy, then ok", {{503, ""}, {200, ""}}, "file notice: sent", 2, true},
      {"too many, then ok", {{429, ""}, {200, ""}}, "file notice: sent", 2, true},
      {"busy twice", {{503, ""}, {500, ""}}, "file notice: not sent (500)", 2, true},
      {"no network twice",
       {{0, "cannot connect"}, {0, "cannot connect"}},
       "file notice: not sent (cannot connect)",
       2,
       true},
      {"nothing said", {{0, ""}, {0, ""}}, "file notice: not sent (no answer)", 2, true},
      {"token gone", {{410, ""}}, "file notice: phone token gone, forgotten", 1, false},
      {"refused", {{400, ""}}, "file notice: refused (400)", 1, true},
  };
  for (const auto& c : cases) {
    http = std::make_shared<platform::fake::HttpClient>();
    keychain = std::make_shared<platform::fake::Keychain>();
    log.clear();
    auto sender = make();
    sender->registerPhone(tokenOf(1), keyOf(1), false, true, std::nullopt);
    sender->registerPhone(tokenOf(2), keyOf(2), false, true, std::nullopt);
    queue->runDue();
    http->script({{200, ""}});  // the first phone's answer
    http->script(c.answers);
    sender->arrived({file("f", "a.pdf")});
    queue->advance(FileNotice::gather);
    EXPECT_EQ(http->requests().size(), 2u) << c.what;
    if (c.requests > 1) {
      queue->advance(FileNoticeSender::retryAfter - 0.25);
      EXPECT_EQ(http->requests().size(), 2u) << c.what;
      EXPECT_EQ(log.count(c.line), c.line == "file notice: sent" ? 1u : 0u) << c.what;
      queue->advance(0.25);
    }
    queue->advance(60);
    const auto requests = http->requests();
    ASSERT_EQ(requests.size(), c.requests + 1) << c.what;
    EXPECT_EQ(requests.back().body, requests[1].body) << c.what;
    EXPECT_EQ(log.count(c.line), c.line == "file notice: sent" ? 2u : 1u) << c.what;
    const auto phones = stored();
    EXPECT_EQ(phones.size(), c.kept ? 2u : 1u) << c.what;
    EXPECT_EQ(phones.front().token, tokenOf(1)) << c.what;
    expectNoSecretLogged(2);
  }
}

TEST_F(FileNoticeSenderTest, WithoutAnHttpsRelayNothingIsSent) {
  for (const std::string base : {"", "http://relay.test"}) {
    log.clear();
    auto sender = make(base);
    sender->registerPhone(tokenOf(1), keyOf(1), false, true, std::nullopt);
    sender->arrived({file("f", "a.pdf")});
    queue->advance(10);
    EXPECT_TRUE(http->requests().empty()) << base;
    EXPECT_TRUE(log.contains("file notice: not sent (no relay)")) << base;
    EXPECT_EQ(stored().size(), 1u) << base;
  }
}

TEST_F(FileNoticeSenderTest, SkipsAPhoneWhoseKeyCannotSeal) {
  store("[" + phoneJson(1, clock->now()) + "]");
  auto sender = make();
  // A notice too long for any key: its identifier alone overflows the limit.
  auto huge = file(std::string(2300, 'i'), "a.pdf");
  sender->arrived({huge});
  queue->advance(FileNotice::gather);
  EXPECT_TRUE(http->requests().empty());
  EXPECT_EQ(log.lines().size(), 0u);
}

// The real client, the sender on real queues and a relay of the test's own.
TEST(FileNoticeSenderRelay, DeliversToAnHttpsRelay) {
  tavrin::test::TestAuthority authority;
  tavrin::test::TestRelay relay(authority.issue({"IP:127.0.0.1"}));
  auto pool = std::make_shared<tavrin::ThreadPool>(2);
  platform::linux::HttpClientOptions options;
  options.anchorsPem = authority.rootPem();
  auto http = std::make_shared<platform::linux::BeastHttpClient>(pool, options);
  auto keychain = std::make_shared<platform::fake::Keychain>();
  tavrin::LogCapture log;
  auto sender = FileNoticeSender::make(tavrin::AsioQueue::make(pool, FileNoticeSender::queueLabel),
                                       std::make_shared<tavrin::SystemClock>(), keychain, http, relay.base(), link);
  sender->registerPhone(tokenOf(1), keyOf(1), true, true, "jp.example.app");
  sender->arrived({file("f", "report.pdf")});
  ASSERT_TRUE(log.waitFor("file notice: sent", 20));
  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/notify");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  const auto body = wire::parse(requests[0].body);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->size(), 5u);
  EXPECT_EQ((*body)["token"], tokenOf(1));
  EXPECT_EQ((*body)["sandbox"], true);
  EXPECT_EQ((*body)["thread"], link);
  EXPECT_EQ((*body)["topic"], "jp.example.app");
  EXPECT_EQ(FileNotice::open((*body)["c"].get<std::string>(), keyOf(1)),
            FileNotice::Contents("Studio", {"report.pdf"}, 1, "f", link));
  sender.reset();
  pool->stop();
}

}  // namespace file_notice_sender_test
}  // namespace qel
