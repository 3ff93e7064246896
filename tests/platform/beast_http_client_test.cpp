// The HTTPS client against a relay of the test's own on 127.0.0.1, with a
// certificate authority made at run time.
#include "platform/linux/beast_http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "core/asio_queue.h"
#include "tests/support/test_pki.h"
#include "tests/support/test_relay.h"

namespace platform::linux {
namespace beast_http_client_test {

using tavrin::test::TestAuthority;
using tavrin::test::TestRelay;
using Reply = TestRelay::Reply;

struct BeastHttpClientTest : ::testing::Test {
  std::shared_ptr<tavrin::ThreadPool> pool = std::make_shared<tavrin::ThreadPool>(2);
  TestAuthority authority;

  std::shared_ptr<BeastHttpClient> clientTrusting(const TestAuthority& anchor, double limitSeconds = 10) {
    HttpClientOptions options;
    options.anchorsPem = anchor.rootPem();
    options.limitSeconds = limitSeconds;
    return std::make_shared<BeastHttpClient>(pool, options);
  }

  // Posts and waits for the one answer.
  static HttpAnswer send(HttpClient& client, HttpRequest request) {
    auto promise = std::make_shared<std::promise<HttpAnswer>>();
    auto answer = promise->get_future();
    client.post(std::move(request), [promise](HttpAnswer a) { promise->set_value(std::move(a)); });
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return {-1, "no call back"};
    return answer.get();
  }

  static HttpRequest notify(const TestRelay& relay, std::string body = R"({"token":"ab"})") {
    return {relay.base() + "/api/notify", {{"Content-Type", "application/json"}}, std::move(body)};
  }
};

TEST_F(BeastHttpClientTest, PostsTheBodyAndReadsOnlyTheStatus) {
  TestRelay relay(authority.issue({"IP:127.0.0.1"}));
  struct Case {
    const char* what;
    Reply reply;
    int status;
  } cases[] = {
      {"ok", {Reply::Kind::status, 200, ""}, 200},
      {"gone", {Reply::Kind::status, 410, ""}, 410},
      {"unavailable", {Reply::Kind::status, 503, ""}, 503},
      {"a body left unread", {Reply::Kind::raw, 0, "HTTP/1.1 201 Created\r\nContent-Length: 5\r\n\r\nhello"}, 201},
      {"garbage", {Reply::Kind::raw, 0, "garbage\r\n\r\n"}, 0},
      {"closed without an answer", {Reply::Kind::raw, 0, ""}, 0},
      {"headers past the bound",
       {Reply::Kind::raw, 0, "HTTP/1.1 200 OK\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n"},
       0},
  };
  auto client = clientTrusting(authority);
  for (const auto& c : cases) {
    relay.setReply(c.reply);
    const auto answer = send(*client, notify(relay));
    EXPECT_EQ(answer.status, c.status) << c.what;
    EXPECT_EQ(answer.error.empty(), c.status != 0) << c.what << ": " << answer.error;
  }

  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  const auto& request = requests.front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/notify");
  EXPECT_EQ(request.body, R"({"token":"ab"})");
  EXPECT_EQ(request.headers.at("content-type"), "application/json");
  EXPECT_EQ(request.headers.at("content-length"), "14");
  EXPECT_EQ(request.headers.at("host"), "127.0.0.1:" + std::to_string(relay.port()));
  EXPECT_EQ(request.headers.at("connection"), "close");
}

TEST_F(BeastHttpClientTest, RefusesCertificatesThatDoNotVerify) {
  TestAuthority stranger;
  struct Case {
    const char* what;
    TestAuthority::Issued certificate;
  } cases[] = {
      {"another authority", stranger.issue({"IP:127.0.0.1"})},
      {"another address", authority.issue({"IP:127.0.0.2"})},
      {"a name, not the address", authority.issue({"DNS:localhost"})},
      {"no name at all", authority.issue({})},
  };
  auto client = clientTrusting(authority);
  for (const auto& c : cases) {
    TestRelay relay(c.certificate);
    const auto answer = send(*client, notify(relay));
    EXPECT_EQ(answer.status, 0) << c.what;
    EXPECT_NE(answer.error.find("TLS handshake failed"), std::string::npos) << c.what << ": " << answer.error;
    EXPECT_EQ(relay.accepted(), 1u) << c.what;
    EXPECT_TRUE(relay.requests().empty()) << c.what;
  }
  // Without the test's anchor only the system's roots count.
  TestRelay relay(authority.issue({"IP:127.0.0.1"}));
  EXPECT_EQ(send(*std::make_shared<BeastHttpClient>(pool), notify(relay)).status, 0);
  EXPECT_TRUE(relay.requests().empty());
}

TEST_F(BeastHttpClientTest, RefusesWhatItMustNotSendWithoutConnecting) {
  TestRelay relay(authority.issue({"IP:127.0.0.1"}));
  const auto port = std::to_string(relay.port());
  struct Case {
    const char* what;
    HttpRequest request;
  } cases[] = {
      {"plain http", {"http://127.0.0.1:" + port + "/api/notify", {}, "{}"}},
      {"a user in the URL", {"https://user@127.0.0.1:" + port + "/api/notify", {}, "{}"}},
      {"no host", {"https:///api/notify", {}, "{}"}},
      {"a line break in a header", {relay.base() + "/api/notify", {{"X-A", "b\r\nHost: elsewhere"}}, "{}"}},
      {"a bad header name", {relay.base() + "/api/notify", {{"X A", "b"}}, "{}"}},
  };
  auto client = clientTrusting(authority);
  for (const auto& c : cases) {
    const auto answer = send(*client, c.request);
    EXPECT_EQ(answer.status, 0) << c.what;
    EXPECT_FALSE(answer.error.empty()) << c.what;
  }
  EXPECT_EQ(relay.accepted(), 0u);
}

TEST_F(BeastHttpClientTest, GivesUpOnASilentRelayAtTheLimit) {
  TestRelay relay(authority.issue({"IP:127.0.0.1"}), {Reply::Kind::silent, 0, ""});
  auto client = clientTrusting(authority, 0.3);
  const auto started = std::chrono::steady_clock::now();
  const auto answer = send(*client, notify(relay));
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer.error, "timed out");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
  EXPECT_EQ(relay.accepted(), 1u);
}

}  // namespace beast_http_client_test
}  // namespace platform::linux
