#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/client_hello.h"
#include "core/fit_size.h"
#include "core/stream_config.h"

namespace tavrin {
namespace stream_records_test {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(StreamConfig, Clamped) {
  struct Case {
    StreamConfig in;
    StreamConfig out;
  } cases[] = {
      {{100, inf, 240}, {640, 6.0, 60}},
      {{5000, 0.1, -3}, {3840, 0.5, 5}},
      {{1280, nan, 30}, {1280, 6.0, 30}},
      {{1280, -inf, 30}, {1280, 6.0, 30}},
      {{1920, 8.0, 60}, {1920, 8.0, 60}},
      {{640, 0.5, 5}, {640, 0.5, 5}},
      {{3840, 50.0, 60}, {3840, 50.0, 60}},
      {{641, 50.5, 59}, {641, 50.0, 59}},
      {{std::numeric_limits<int64_t>::min(), 0.50001, std::numeric_limits<int64_t>::max()}, {640, 0.50001, 60}},
  };
  for (const auto& c : cases) {
    const auto out = c.in.clamped();
    EXPECT_EQ(out, c.out) << c.in.maxEdge << " " << c.in.bitrateMbps << " " << c.in.fps;
  }
}

TEST(FitSize, Validated) {
  const FitSize good[] = {{390, 844, 3}, {50, 50, 4}, {20000, 20000, 0.5}, {50, 20000, 1e-300}};
  for (const auto& size : good) EXPECT_EQ(size.validated(), size) << size.width << "x" << size.height;
  const FitSize bad[] = {{49.99, 844, 3}, {390, 20000.5, 3}, {390, 844, 0},   {390, 844, -1},  {390, 844, 4.01},
                         {nan, 844, 3},   {390, inf, 3},     {390, 844, nan}, {390, 844, inf}, {-inf, 844, 3}};
  for (const auto& size : bad) EXPECT_FALSE(size.validated()) << size.width << "x" << size.height << "@" << size.scale;
}

TEST(FitSize, DesktopPoints) {
  struct Case {
    FitSize size;
    int64_t width;
    int64_t height;
  } cases[] = {
      {{390, 844, 3}, 600, 1296},      {{844, 390, 3}, 1296, 600},    {{1024, 1366, 2}, 1024, 1360},
      {{1180, 820, 2}, 1176, 816},     {{2000, 3000, 2}, 1280, 1920}, {{50, 50, 1}, 600, 600},
      {{20000, 20000, 4}, 1920, 1920}, {{50, 20000, 4}, 8, 1920},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.size.desktopPoints(600, 3840), (FitSize::Points{c.width, c.height}))
        << c.size.width << "x" << c.size.height << "@" << c.size.scale;
  }
  // A scale that passes validation but is too small for the arithmetic gives
  // no desktop rather than a garbage size.
  const FitSize vanishing{50, 50, 5e-324};
  ASSERT_TRUE(vanishing.validated());
  EXPECT_FALSE(vanishing.desktopPoints(600, 3840));
  EXPECT_FALSE(vanishing.sameDesktop(vanishing));
}

TEST(FitSize, SameDesktop) {
  const FitSize phone{390, 844, 3};
  EXPECT_TRUE(phone.sameDesktop(FitSize{393, 852, 3}));
  EXPECT_TRUE(phone.sameDesktop(phone));
  EXPECT_FALSE((FitSize{1024, 1366, 2}).sameDesktop(FitSize{1180, 820, 2}));
  EXPECT_FALSE(phone.sameDesktop(std::nullopt));
}

TEST(ClientHello, OptionalFieldsComeAndGo) {
  const auto minimal = wire::decode<ClientHello>(R"({"token":"t","config":{"maxEdge":1920,"bitrateMbps":8,"fps":60}})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(*minimal, (ClientHello{.token = "t", .config = {1920, 8, 60}}));
  EXPECT_EQ(wire::encode(*minimal), R"({"token":"t","config":{"maxEdge":1920,"bitrateMbps":8.0,"fps":60}})");

  const auto all = wire::decode<ClientHello>(
      R"({"fit":{"width":390,"height":844,"scale":3},"cursorShapes":true,"name":"P","display":4294967295,)"
      R"("layout":"jis","config":{"fps":60,"maxEdge":1920,"bitrateMbps":8},"token":"t"})");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->display, ClientHello::allDisplays);
  EXPECT_EQ(all->layout, KeyboardLayoutKind::jis);
  EXPECT_EQ(all->fit, (FitSize{390, 844, 3}));
  EXPECT_EQ(wire::encode(*all),
            R"({"token":"t","config":{"maxEdge":1920,"bitrateMbps":8.0,"fps":60},"layout":"jis",)"
            R"("display":4294967295,"name":"P","cursorShapes":true,"fit":{"width":390.0,"height":844.0,"scale":3.0}})");
}

}  // namespace stream_records_test
}  // namespace tavrin
