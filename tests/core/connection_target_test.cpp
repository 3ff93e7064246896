#include <gtest/gtest.h>

#include "core/connection_mode.h"
#include "core/connection_target.h"
#include "core/url.h"

namespace tavrin {
namespace connection_target_test {

const std::string token = "AbCdEfGhIjKlMnOpQrStUvWxYz012-_9";
const std::string other = "ZZZZEfGhIjKlMnOpQrStUvWxYz012-_9";

TEST(ConnectionTarget, ParseTable) {
  struct Case {
    std::string link;
    std::optional<ConnectionTarget> expected;
  } cases[] = {
      {"corvane://100.100.10.20:5290/#t=" + token, ConnectionTarget{"100.100.10.20", 5290, token}},
      {"tavrin://100.100.10.20/#t=" + token, ConnectionTarget{"100.100.10.20", 5290, token}},
      {"corvane://100.100.10.20:6000/#n=The%20Lab%27s%20Mac&t=" + token,
       ConnectionTarget{"100.100.10.20", 6000, token}},
      {"corvane://100.100.10.20/#t=" + token + "&t=" + other, ConnectionTarget{"100.100.10.20", 5290, other}},
      {"corvane://100.100.10.20/#t=", std::nullopt},
      {"corvane://100.100.10.20/#n=Mac", std::nullopt},
      {"corvane://100.100.10.20/", std::nullopt},
      {"corvane://192.168.1.20/#t=" + token, std::nullopt},
      {"corvane://192.168.1.20/#vnc", ConnectionTarget{"192.168.1.20", 5290, ""}},
      {"corvane://my-mac.lan:5900/#vnc", ConnectionTarget{"my-mac.lan", 5900, ""}},
      {"corvane://my_mac/#vnc", std::nullopt},
      {"corvane://[fd7a::1]/#vnc", std::nullopt},
      {"other://100.100.10.20/#t=" + token, std::nullopt},
      // Beyond the table: trimming, the name suffixes, ports and the once-decoded fragment.
      {" \n corvane://mac.tail1234.ts.net/#t=" + token + "\n", ConnectionTarget{"mac.tail1234.ts.net", 5290, token}},
      {"corvane://mac.example.beta.tailscale.net:1/#t=" + token,
       ConnectionTarget{"mac.example.beta.tailscale.net", 1, token}},
      {"corvane://mac.TS.NET/#t=" + token, std::nullopt},     // the suffix test is exact
      {"Corvane://100.100.10.20/#t=" + token, std::nullopt},  // so is the scheme
      {"corvane://100.64.0.0:0/#t=" + token, ConnectionTarget{"100.64.0.0", 0, token}},
      {"corvane://100.128.0.1/#t=" + token, std::nullopt},
      {"corvane://100.100.10.20:65536/#t=" + token, ConnectionTarget{"100.100.10.20", 5290, token}},
      {"corvane://100.100.10.20:99999999999999999999/#vnc", ConnectionTarget{"100.100.10.20", 5290, ""}},
      {"corvane://100.100.10.20:/#vnc", ConnectionTarget{"100.100.10.20", 5290, ""}},
      {"corvane://100.100.10.20/#x=1%26t=" + token, ConnectionTarget{"100.100.10.20", 5290, token}},
      {"corvane://100.100.10.20/#%76nc", ConnectionTarget{"100.100.10.20", 5290, ""}},
      {"corvane://user@100.100.10.20/path?q=1#t=" + token, ConnectionTarget{"100.100.10.20", 5290, token}},
      {"corvane://100.100.10.20/#t=a=b", ConnectionTarget{"100.100.10.20", 5290, "a=b"}},
      {"corvane://100.100.10.20/#&&t&t=x&", ConnectionTarget{"100.100.10.20", 5290, "x"}},
      {"corvane:///#vnc", std::nullopt},                   // no host
      {"corvane:100.100.10.20#vnc", std::nullopt},         // no authority
      {"corvane://100.100.10.20/#t=%zz", std::nullopt},    // not a URL
      {"corvane://100.100.10.20/#t=a b", std::nullopt},    // not a URL
      {"corvane://100.100.10.20/#t=%FF", std::nullopt},    // not UTF-8 once decoded
      {"corvane://100.100.10.20:80x/#vnc", std::nullopt},  // not a port
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ConnectionTarget::parse(c.link), c.expected) << c.link;
}

TEST(ConnectionTarget, BuildersRoundTrip) {
  const ConnectionTarget vnc{"100.100.10.20", 5290, ""};
  EXPECT_FALSE(vnc.hasHostToken());
  EXPECT_EQ(vnc.shareString(), "corvane://100.100.10.20:5290/#vnc");
  EXPECT_EQ(vnc.webSocketURL(), "ws://100.100.10.20:5290/ws");
  const ConnectionTarget withToken{"mac.tail1.ts.net", 6000, token};
  EXPECT_TRUE(withToken.hasHostToken());
  EXPECT_EQ(withToken.shareString(), "corvane://mac.tail1.ts.net:6000/#t=" + token);
  EXPECT_EQ(ConnectionTarget::parse(withToken.shareString()), withToken);
  EXPECT_EQ(ConnectionTarget::parse(vnc.shareString()), vnc);
  // A host that would not make a URL gives no address to dial.
  EXPECT_EQ((ConnectionTarget{"a b", 1, ""}.webSocketURL()), std::nullopt);
  EXPECT_EQ((ConnectionTarget{"evil/x?", 1, ""}.webSocketURL()), "ws://evil/x?:1/ws");
}

TEST(ConnectionTarget, LinkName) {
  const auto link = [](const std::string& fragment) { return "corvane://100.100.10.20/#" + fragment; };
  EXPECT_EQ(ConnectionTarget::linkName(link("n=The%20Lab%27s%20Mac&t=x")), "The Lab's Mac");
  EXPECT_EQ(ConnectionTarget::linkName(link("n=%20%20Mac%0A&t=x")), "Mac");
  EXPECT_EQ(ConnectionTarget::linkName(link("n=%20%20%20&t=x")), std::nullopt);
  EXPECT_EQ(ConnectionTarget::linkName(link("t=x")), std::nullopt);
  EXPECT_EQ(ConnectionTarget::linkName("corvane://100.100.10.20/"), std::nullopt);
  EXPECT_EQ(ConnectionTarget::linkName("not a link"), std::nullopt);
  // A value that does not decode a second time is kept as it came.
  EXPECT_EQ(ConnectionTarget::linkName(link("n=50%25off")), "50%off");
  EXPECT_EQ(ConnectionTarget::linkName(link("n=50%2525off")), "50%off");
  EXPECT_EQ(ConnectionTarget::linkName(link("n=100%25")), "100%");
  EXPECT_EQ(ConnectionTarget::linkOS(link("os=linux&t=x")), HostOS::linux);
  EXPECT_EQ(ConnectionTarget::linkOS(link("t=x&os=windows&os=mac")), HostOS::mac);
  EXPECT_EQ(ConnectionTarget::linkOS(link("os=Mac&t=x")), std::nullopt);
  EXPECT_EQ(ConnectionTarget::linkOS(link("os=%256Dac&t=x")), std::nullopt);  // not decoded a second time
  EXPECT_EQ(ConnectionTarget::linkOS(link("t=x")), std::nullopt);
  std::string longName(150, 'x');
  EXPECT_EQ(ConnectionTarget::linkName(link("n=" + longName)), std::string(100, 'x'));
}

TEST(ConnectionTarget, IsValidHost) {
  for (const char* good : {"10.0.0.1", "my-mac", "Mac.home.", "010.000.0.255", "a-", "1.2.3.4a"})
    EXPECT_TRUE(ConnectionTarget::isValidHost(good)) << good;
  const std::string tooLong(254, 'a');
  for (std::string bad : {"256.1.1.1", "1.2.3", "1.2.3.4.", "-mac", ".mac", "a..b", "", "my_mac", "fd7a::1",
                          "m\xC3\xA4"
                          "c",
                          "1.2.3.0256", "1.2..3"})
    EXPECT_FALSE(ConnectionTarget::isValidHost(bad)) << bad;
  EXPECT_FALSE(ConnectionTarget::isValidHost(tooLong));
  EXPECT_TRUE(ConnectionTarget::isValidHost(tooLong.substr(1)));
}

TEST(ConnectionTarget, NormalizedHostAndManual) {
  EXPECT_EQ(ConnectionTarget::normalizedHost(" My-Mac.Home. "), "my-mac.home");
  EXPECT_EQ(ConnectionTarget::manual(" My-Mac.Home. "), (ConnectionTarget{"my-mac.home", 5290, ""}));
  EXPECT_EQ(ConnectionTarget::normalizedHost("\xE2\x84\xAAitchen"), "kitchen");  // Kelvin sign lower-cases to k
  EXPECT_EQ(ConnectionTarget::normalizedHost("mac.."), "mac.");                  // only one trailing dot goes
  EXPECT_EQ(ConnectionTarget::normalizedHost("1.2.3.4."), "1.2.3.4");
  EXPECT_EQ(ConnectionTarget::normalizedHost("  "), std::nullopt);
  EXPECT_EQ(ConnectionTarget::manual("my mac"), std::nullopt);
}

TEST(ConnectionTarget, IsProtectedNetworkHost) {
  for (const char* yes : {"100.64.1.1", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.0.1", "mymac",
                          "mac.tail1.ts.net", "printer.local", "+10.0.0.1", "10..0.0.1"})
    EXPECT_TRUE(ConnectionTarget::isProtectedNetworkHost(yes)) << yes;
  for (const char* no : {"172.32.0.1", "203.0.113.5", "127.0.0.1", "169.254.1.1", "12345", "", "10.0.0.256",
                         "10.0.0.1.5", "10.0.x.1", "mac.example.com", "99999999999999999999.10.0.0"})
    EXPECT_FALSE(ConnectionTarget::isProtectedNetworkHost(no)) << no;
}

TEST(ConnectionMode, RawValuesTitlesAndChoice) {
  for (auto mode : allConnectionModes) EXPECT_EQ(connectionModeFromRawValue(rawValue(mode)), mode);
  EXPECT_EQ(rawValue(ConnectionMode::automatic), "auto");
  EXPECT_EQ(connectionModeFromRawValue("Auto"), std::nullopt);
  EXPECT_EQ(title(ConnectionMode::automatic), "自動");
  EXPECT_EQ(title(ConnectionMode::vnc), "画面共有（VNC）だけ");
  EXPECT_FALSE(usesVNC(ConnectionMode::automatic, true, true));
  EXPECT_TRUE(usesVNC(ConnectionMode::automatic, false, true));
  EXPECT_TRUE(usesVNC(ConnectionMode::automatic, true, false));
  EXPECT_FALSE(usesVNC(ConnectionMode::h264, false, false));
  EXPECT_TRUE(usesVNC(ConnectionMode::vnc, true, true));
}

TEST(URL, SplitsAndRefuses) {
  auto url = URL::parse("corvane://me:pw@host.x:80/a/b?q=1#frag%20x");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "corvane");
  EXPECT_EQ(url->userInfo, "me:pw");
  EXPECT_EQ(url->host, "host.x");
  EXPECT_EQ(url->port16(), 80);
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "frag%20x");
  for (const char* bad : {"", "no-scheme", "1x://h/", "/x:y", "x://h/%2", "x://h/a b", "x://[::1/", "x://h:p/",
                          "x://h/#a#b", "x://[::1]x/", "x://h\x7F/"})
    EXPECT_FALSE(URL::parse(bad)) << bad;
  EXPECT_EQ(percent::decode("%E6%97%A5"), "\xE6\x97\xA5");
  EXPECT_EQ(percent::decode("%C3"), std::nullopt);
  EXPECT_EQ(percent::decode("100%"), std::nullopt);
}

}  // namespace connection_target_test
}  // namespace tavrin
