#include "platform/bgra_to_nv12.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace platform {
namespace bgra_to_nv12_test {

// A BGRA screen of its own, filled with one colour or with noise.
struct Screen {
  Screen(int w, int h) : width(w), height(h), stride(4 * w + 12), pixels(static_cast<size_t>(stride) * h, 0) {}
  uint8_t* at(int x, int y) { return pixels.data() + static_cast<size_t>(y) * stride + 4 * x; }
  void fill(uint32_t rgb) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) set(x, y, rgb);
  }
  void set(int x, int y, uint32_t rgb) {
    uint8_t* p = at(x, y);
    p[0] = rgb & 0xff;
    p[1] = (rgb >> 8) & 0xff;
    p[2] = (rgb >> 16) & 0xff;
    p[3] = 0x5a;  // whatever the server leaves in the fourth byte
  }
  void noise(uint32_t seed) {
    std::mt19937 random(seed);
    for (auto& byte : pixels) byte = static_cast<uint8_t>(random());
  }
  int width, height, stride;
  std::vector<uint8_t> pixels;
};

uint8_t lumaAt(const Picture& p, int x, int y) { return p.data(0)[y * p.stride(0) + x]; }
uint8_t cbAt(const Picture& p, int x, int y) { return p.data(1)[y / 2 * p.stride(1) + (x & ~1)]; }
uint8_t crAt(const Picture& p, int x, int y) { return p.data(1)[y / 2 * p.stride(1) + (x & ~1) + 1]; }

bool samePlanes(const Picture& a, const Picture& b) {
  for (int plane = 0; plane < Picture::planeCount; ++plane)
    for (int row = 0; row < a.planeHeight(plane); ++row)
      for (int x = 0; x < a.rowBytes(plane); ++x)
        if (a.data(plane)[row * a.stride(plane) + x] != b.data(plane)[row * b.stride(plane) + x]) return false;
  return true;
}

void clear(Picture& p, uint8_t value) {
  for (int plane = 0; plane < Picture::planeCount; ++plane)
    std::fill_n(p.data(plane), static_cast<size_t>(p.stride(plane)) * p.planeHeight(plane), value);
}

struct Colour {
  uint32_t rgb;
  int y, cb, cr;
};

TEST(BgraToNv12, GivesTheBt709VideoRangeLevelsOfPlainColours) {
  // The levels of BT.709 video range, rounded to the nearest.
  const Colour colours[] = {
      {0xffffff, 235, 128, 128}, {0x000000, 16, 128, 128}, {0x808080, 126, 128, 128},
      {0xff0000, 63, 102, 240},  {0x00ff00, 173, 42, 26},  {0x0000ff, 32, 240, 118},
  };
  for (const auto& colour : colours) {
    Screen screen(64, 4);
    screen.fill(colour.rgb);
    auto picture = Picture::make(64, 4);
    BgraToNv12::convert(screen.pixels.data(), screen.stride, *picture, {0, 0, 64, 4});
    for (int x : {0, 17, 63}) {
      EXPECT_EQ(lumaAt(*picture, x, 3), colour.y) << std::hex << colour.rgb << " at " << x;
      EXPECT_EQ(cbAt(*picture, x, 3), colour.cb) << std::hex << colour.rgb << " at " << x;
      EXPECT_EQ(crAt(*picture, x, 3), colour.cr) << std::hex << colour.rgb << " at " << x;
    }
  }
}

TEST(BgraToNv12, NoiseStaysWithinOneLevelOfTheExactFormulaAndBothCodesAgree) {
  // 70 columns: four steps of the wide code and a remainder for the plain one.
  Screen screen(70, 8);
  screen.noise(7);
  auto fast = Picture::make(70, 8);
  auto plain = Picture::make(70, 8);
  BgraToNv12::convert(screen.pixels.data(), screen.stride, *fast, {0, 0, 70, 8});
  BgraToNv12::convertPlain(screen.pixels.data(), screen.stride, *plain, {0, 0, 70, 8});
  EXPECT_TRUE(samePlanes(*fast, *plain));

  const auto exactY = [](double r, double g, double b) {
    return 16 + 219 / 255.0 * (0.2126 * r + 0.7152 * g + 0.0722 * b);
  };
  for (int y = 0; y < 8; y += 2) {
    for (int x = 0; x < 70; x += 2) {
      double sum[3] = {0, 0, 0};
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const uint8_t* p = screen.at(x + dx, y + dy);
          EXPECT_LE(std::abs(lumaAt(*fast, x + dx, y + dy) - exactY(p[2], p[1], p[0])), 0.51);
          for (int c = 0; c < 3; ++c) sum[c] += p[c] / 4.0;
        }
      }
      const double luma = 0.2126 * sum[2] + 0.7152 * sum[1] + 0.0722 * sum[0];
      const double cb = 128 + 224 / 255.0 * (sum[0] - luma) / 1.8556;
      const double cr = 128 + 224 / 255.0 * (sum[2] - luma) / 1.5748;
      EXPECT_LE(std::abs(cbAt(*fast, x, y) - cb), 1) << x << "," << y;
      EXPECT_LE(std::abs(crAt(*fast, x, y) - cr), 1) << x << "," << y;
    }
  }
}

TEST(BgraToNv12, ConvertsOnlyTheEvenBlocksAroundTheAreaAndLeavesTheRest) {
  EXPECT_EQ(BgraToNv12::evenArea({3, 5, 4, 2}, 64, 32), (PixelRect{2, 4, 6, 4}));
  EXPECT_EQ(BgraToNv12::evenArea({-4, -4, 10, 10}, 64, 32), (PixelRect{0, 0, 6, 6}));
  EXPECT_EQ(BgraToNv12::evenArea({60, 30, 10, 10}, 63, 31), (PixelRect{60, 30, 0, 0}));
  EXPECT_EQ(BgraToNv12::evenArea({70, 0, 4, 4}, 64, 32).width, 0);

  // A red part of a white screen, read on its own (as a grab of just that
  // part gives it) into a white picture.
  Screen screen(64, 32);
  screen.fill(0xffffff);
  auto picture = Picture::make(64, 32);
  BgraToNv12::convert(screen.pixels.data(), screen.stride, *picture, {0, 0, 64, 32});
  const PixelRect part = BgraToNv12::evenArea({21, 9, 20, 5}, 64, 32);  // 20, 8, 22 x 6
  Screen red(part.width, part.height);
  red.fill(0xff0000);
  BgraToNv12::convert(red.pixels.data(), red.stride, *picture, part);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 20 && x < 42 && y >= 8 && y < 14;
      ASSERT_EQ(lumaAt(*picture, x, y), inside ? 63 : 235) << x << "," << y;
      ASSERT_EQ(crAt(*picture, x, y), inside ? 240 : 128) << x << "," << y;
    }
  }

  // Nothing outside the picture is touched, and an empty area does nothing.
  auto small = Picture::make(6, 4);
  clear(*small, 7);
  BgraToNv12::convert(screen.pixels.data(), screen.stride, *small, {4, 2, 0, 2});
  EXPECT_EQ(lumaAt(*small, 4, 2), 7);
}

}  // namespace bgra_to_nv12_test
}  // namespace platform
