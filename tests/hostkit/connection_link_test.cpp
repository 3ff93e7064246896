#include <gtest/gtest.h>

#include "core/connection_target.h"
#include "hostkit/session/connection_link.h"

namespace qel {
namespace connection_link_test {

using tavrin::ConnectionTarget;

const std::string token = "AbCdEfGhIjKlMnOpQrStUvWxYz012-_9";
const std::string link = "corvane://100.100.10.20:5290/#t=" + token;

TEST(ConnectionLink, NamesEscapeTwiceAndReadBack) {
  struct Case {
    std::string name;
    std::string namePart;
  } cases[] = {
      {"The Lab's Mac", "n=The%20Lab%27s%20Mac"},        {"A=B&C", "n=A%253DB%2526C"},   {"100%", "n=100%2525"},
      {"山田のMac", "n=%E5%B1%B1%E7%94%B0%E3%81%AEMac"}, {"a#b?c/d", "n=a%23b%3Fc%2Fd"}, {"~x_y-z.", "n=~x_y-z."},
  };
  for (const auto& c : cases) {
    const auto named = ConnectionLink::named(link, c.name);
    ASSERT_TRUE(named) << c.name;
    EXPECT_EQ(*named, "corvane://100.100.10.20:5290/#" + c.namePart + "&t=" + token);
    EXPECT_EQ(ConnectionTarget::linkName(*named), c.name);
    EXPECT_EQ(ConnectionTarget::parse(*named), ConnectionTarget::parse(link)) << c.name;
  }
}

TEST(ConnectionLink, LeavesLinksWithoutTokenOrNameAlone) {
  const std::string vnc = "corvane://192.168.1.20:5290/#vnc";
  EXPECT_EQ(ConnectionLink::named(vnc, "Mac"), vnc);
  EXPECT_EQ(ConnectionLink::named(link, ""), link);
  EXPECT_EQ(ConnectionLink::named("corvane://100.100.10.20/#x=1&&t=abc", "M"),
            "corvane://100.100.10.20/#n=M&x=1&&t=abc");
  EXPECT_EQ(ConnectionLink::named("corvane://100.100.10.20/", "Mac"), std::nullopt);
}

}  // namespace connection_link_test
}  // namespace qel
