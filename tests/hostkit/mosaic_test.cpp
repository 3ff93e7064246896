#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "hostkit/stream/mosaic_composer.h"
#include "hostkit/stream/mosaic_layout.h"

namespace qel {
namespace mosaic_test {

using platform::Picture;
using platform::PicturePtr;
using Tile = MosaicLayout::Tile;

// ---- Layout ----

struct LayoutCase {
  const char* name;
  std::vector<MosaicLayout::Display> displays;
  double pixelsPerPoint;
  int64_t maxEdge;
  int width;
  int height;
  std::vector<Tile> tiles;
};

TEST(MosaicLayout, PlacesEveryDisplayWhereTheDesktopHasIt) {
  const std::vector<LayoutCase> cases = {
      {"two displays side by side",
       {{1, {0, 0, 1920, 1080}}, {2, {1920, 0, 1920, 1080}}},
       2,
       2560,
       2560,
       720,
       {{1, 0, 0, 1280, 720}, {2, 1280, 0, 1280, 720}}},
      {"a second display higher up and to the right",
       {{1, {0, 0, 1512, 982}}, {2, {1512, -300, 1920, 1080}}},
       2,
       1920,
       1920,
       718,
       {{1, 0, 168, 846, 550}, {2, 846, 0, 1074, 604}}},
      {"stacked, no limit, one pixel per point",
       {{7, {0, 0, 800, 600}}, {9, {0, 600, 800, 600}}},
       1,
       0,
       800,
       1200,
       {{7, 0, 0, 800, 600}, {9, 0, 600, 800, 600}}},
      {"mirrors overlap",
       {{1, {0, 0, 1280, 800}}, {2, {0, 0, 1280, 800}}},
       1,
       640,
       640,
       400,
       {{1, 0, 0, 640, 400}, {2, 0, 0, 640, 400}}},
      // A sliver beside a huge display: still 2 x 2, and the tile at the
      // right and bottom edges stays inside the canvas.
      {"tiny display at the far corner",
       {{1, {0, 0, 10000, 10000}}, {2, {10000, 10000, 1, 1}}},
       1,
       100,
       100,
       100,
       {{1, 0, 0, 100, 100}, {2, 98, 98, 2, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = MosaicLayout::make(c.displays, c.pixelsPerPoint, c.maxEdge);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->width, c.width);
    EXPECT_EQ(layout->height, c.height);
    EXPECT_EQ(layout->tiles, c.tiles);
    for (const auto& tile : layout->tiles) {
      EXPECT_LE(tile.x + tile.width, layout->width);
      EXPECT_LE(tile.y + tile.height, layout->height);
    }
  }
}

TEST(MosaicLayout, BoundsAreTheUnionInPoints) {
  const auto layout = MosaicLayout::make({{1, {0, 0, 1512, 982}}, {2, {1512, -300, 1920, 1080}}}, 2, 1920);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->bounds, (tavrin::Rect{0, -300, 3432, 1282}));
}

TEST(MosaicLayout, RefusesWhatCannotBeLaidOut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(MosaicLayout::make({}, 2, 1920)) << "no display";
  EXPECT_FALSE(MosaicLayout::make({{1, {5, 5, 0, 0}}, {2, {5, 5, 0, 0}}}, 2, 1920)) << "empty union";
  EXPECT_FALSE(MosaicLayout::make({{1, {0, 0, 100, 0}}}, 2, 1920)) << "no height";
  EXPECT_FALSE(MosaicLayout::make({{1, {0, 0, 100, 100}}}, nan, 1920));
  EXPECT_FALSE(MosaicLayout::make({{1, {0, 0, 100, 100}}}, 0, 1920));
  EXPECT_FALSE(MosaicLayout::make({{1, {0, 0, inf, 100}}}, 1, 1920));
  EXPECT_FALSE(MosaicLayout::make({{1, {0, 0, 1e300, 100}}}, 1, 1920)) << "beyond any int";
}

// ---- Composer ----

// A picture whose every luma byte tells its place and whose chroma tells the
// display: luma = base + 10 * row + column, Cb = base + chroma row, Cr = base +
// 100 + chroma column. Padding past each row holds 0xEE, which must never
// reach a canvas.
PicturePtr pattern(int width, int height, uint8_t base, double timestamp = 0) {
  PicturePtr picture = Picture::make(width, height);
  std::memset(picture->data(0), 0xEE, static_cast<size_t>(picture->stride(0)) * picture->planeHeight(0));
  std::memset(picture->data(1), 0xEE, static_cast<size_t>(picture->stride(1)) * picture->planeHeight(1));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture->data(0)[y * picture->stride(0) + x] = uint8_t(base + 10 * y + x);
  for (int y = 0; y < picture->planeHeight(1); ++y)
    for (int i = 0; i < picture->rowBytes(1) / 2; ++i) {
      picture->data(1)[y * picture->stride(1) + 2 * i] = uint8_t(base + y);
      picture->data(1)[y * picture->stride(1) + 2 * i + 1] = uint8_t(base + 100 + i);
    }
  picture->timestamp = timestamp;
  return picture;
}

uint8_t luma(const Picture& p, int x, int y) { return p.data(0)[y * p.stride(0) + x]; }
std::pair<int, int> chroma(const Picture& p, int x, int y) {
  const uint8_t* row = p.data(1) + (y / 2) * p.stride(1) + (x / 2) * 2;
  return {row[0], row[1]};
}

bool covers(const Tile& tile, const Picture& p, int x, int y) {
  const int fx = x - tile.x, fy = y - tile.y;
  return fx >= 0 && fy >= 0 && fx < std::min(tile.width, p.width()) && fy < std::min(tile.height, p.height());
}

// The canvas expected pixel by pixel: the last tile whose picture covers a
// pixel shows it, every other pixel is black. Chroma goes by 2 x 2 blocks.
void expectCanvas(const Picture& canvas, const std::vector<const Picture*>& shown, const std::vector<Tile>& tiles) {
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) {
      int wantLuma = 16;
      std::pair<int, int> wantChroma{128, 128};
      for (size_t i = 0; i < tiles.size(); ++i) {
        const auto& tile = tiles[i];
        const Picture* p = shown[i];
        if (!p) continue;
        if (covers(tile, *p, x, y)) wantLuma = luma(*p, x - tile.x, y - tile.y);
        // A block shows the picture's colour when its top-left pixel does.
        const int bx = x / 2 * 2, by = y / 2 * 2;
        if (covers(tile, *p, bx, by)) wantChroma = chroma(*p, bx - tile.x, by - tile.y);
      }
      ASSERT_EQ(luma(canvas, x, y), wantLuma) << "luma at " << x << "," << y;
      ASSERT_EQ(chroma(canvas, x, y), wantChroma) << "chroma at " << x << "," << y;
    }
}

// A 16 x 10 canvas: display 1 at (0, 2) 8 x 6, so its chroma starts one
// chroma row down; display 2 at (8, 0) 8 x 10, starting mid-row.
const MosaicLayout kLayout{16, 10, {{1, 0, 2, 8, 6}, {2, 8, 0, 8, 10}}, {0, 0, 16, 10}};

TEST(MosaicComposer, ShowsEachDisplaysNewestPictureAndBlackForTheRest) {
  MosaicComposer composer(kLayout);
  const auto one = pattern(8, 6, 20, 3.5);
  PicturePtr canvas = composer.compose(one, 1);
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->width(), 16);
  EXPECT_EQ(canvas->height(), 10);
  EXPECT_EQ(canvas->timestamp, 3.5);
  {
    SCOPED_TRACE("only display 1 so far");
    expectCanvas(*canvas, {one.get(), nullptr}, kLayout.tiles);
  }
  // The edges, spelled out: above the tile, its first and last pixel, the
  // black display beside it.
  EXPECT_EQ(luma(*canvas, 0, 1), 16);
  EXPECT_EQ(luma(*canvas, 0, 2), 20);
  EXPECT_EQ(luma(*canvas, 7, 7), 20 + 50 + 7);
  EXPECT_EQ(luma(*canvas, 8, 7), 16);
  EXPECT_EQ(chroma(*canvas, 7, 2), (std::pair{20, 123}));
  EXPECT_EQ(chroma(*canvas, 8, 2), (std::pair{128, 128}));
  EXPECT_EQ(luma(*canvas, 0, 8), 16) << "below the tile";

  const auto two = pattern(8, 10, 60, 4.0);
  canvas = composer.compose(two, 2);
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->timestamp, 4.0);
  {
    SCOPED_TRACE("both displays");
    expectCanvas(*canvas, {one.get(), two.get()}, kLayout.tiles);
  }
  EXPECT_EQ(luma(*canvas, 8, 0), 60);
  EXPECT_EQ(chroma(*canvas, 15, 9), (std::pair{64, 163}));

  const auto newer = pattern(8, 6, 30);
  canvas = composer.compose(newer, 1);
  SCOPED_TRACE("display 1 replaced, display 2 kept");
  expectCanvas(*canvas, {newer.get(), two.get()}, kLayout.tiles);
}

TEST(MosaicComposer, CutsLargerPicturesAndLeavesTheRestOfTheTileBlack) {
  struct Case {
    const char* name;
    int width;
    int height;
  };
  for (const auto& c :
       {Case{"larger", 12, 9}, Case{"smaller", 4, 2}, Case{"odd and smaller", 5, 3}, Case{"wider, shorter", 20, 1}}) {
    SCOPED_TRACE(c.name);
    MosaicComposer composer(kLayout);
    const auto two = pattern(c.width, c.height, 40);
    const auto canvas = composer.compose(two, 2);
    ASSERT_TRUE(canvas);
    expectCanvas(*canvas, {nullptr, two.get()}, kLayout.tiles);
  }
}

TEST(MosaicComposer, ReusedCanvasesAreClearedAndLaterTilesDrawnOver) {
  const MosaicLayout mirrored{8, 4, {{1, 0, 0, 8, 4}, {2, 2, 0, 4, 4}}, {0, 0, 8, 4}};
  MosaicComposer composer(mirrored, platform::PicturePool::make(8, 4, 1));
  const auto one = pattern(8, 4, 20);
  composer.compose(one, 1);  // the only pooled canvas, now full of display 1
  const auto two = pattern(4, 4, 90);
  const auto canvas = composer.compose(two, 2);
  ASSERT_TRUE(canvas);
  expectCanvas(*canvas, {one.get(), two.get()}, mirrored.tiles);
  EXPECT_EQ(luma(*canvas, 2, 0), 90);

  // A display the layout does not show changes nothing and is not kept.
  MosaicComposer alone(mirrored, platform::PicturePool::make(8, 4, 1));
  const auto stray = pattern(8, 4, 200);
  const auto black = alone.compose(stray, 5);
  ASSERT_TRUE(black);
  expectCanvas(*black, {nullptr, nullptr}, mirrored.tiles);
  EXPECT_EQ(stray.use_count(), 1);
}

TEST(MosaicComposer, ComposesNothingWithoutAFittingPool) {
  const auto picture = pattern(8, 6, 20);
  EXPECT_FALSE(MosaicComposer(kLayout, nullptr).compose(picture, 1));
  EXPECT_FALSE(MosaicComposer(kLayout, platform::PicturePool::make(16, 8)).compose(picture, 1));
  // A layout no pool can be made for (beyond the largest picture).
  const auto huge = MosaicLayout::make({{1, {0, 0, 40000, 100}}}, 1, 0);
  ASSERT_TRUE(huge);
  EXPECT_FALSE(MosaicComposer(*huge).compose(picture, 1));
}

TEST(MosaicComposer, TilesOutsideTheCanvasAreCutOrSkipped) {
  // Hand-made layouts are not checked when made; composing must stay inside
  // the canvas and never split a chroma pair.
  const MosaicLayout bad{8, 4, {{1, 4, 2, 8, 8}, {2, -2, 0, 4, 4}, {3, 1, 0, 4, 4}}, {0, 0, 8, 4}};
  MosaicComposer composer(bad);
  const auto one = pattern(8, 8, 20);
  composer.compose(pattern(4, 4, 70), 2);
  composer.compose(pattern(4, 4, 90), 3);
  const auto canvas = composer.compose(one, 1);
  ASSERT_TRUE(canvas);
  expectCanvas(*canvas, {one.get(), nullptr, nullptr}, {{1, 4, 2, 4, 2}, {2, 0, 0, 0, 0}, {3, 0, 0, 0, 0}});
}

}  // namespace mosaic_test
}  // namespace qel
