#include <gtest/gtest.h>

#include <numeric>

#include "core/clip_assembler.h"
#include "core/clip_image.h"

namespace tavrin {
namespace clip_image_test {

Bytes pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + i / 251);
  return bytes;
}

TEST(ClipImage, CutsIntoPieces) {
  struct Case {
    size_t size;
    size_t pieces;
    size_t lastPiece;
  } cases[] = {{1, 1, 1}, {32768, 1, 32768}, {32769, 2, 1}, {10485760, 320, 32768}, {10485761, 0, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    const Bytes bytes = pattern(c.size);
    const auto pieces = ClipImage::chunks(bytes, ClipImageFormat::jpeg, 77);
    ASSERT_EQ(pieces.size(), c.pieces) << c.size;
    if (pieces.empty()) continue;
    EXPECT_EQ(pieces.back().payload.size(), c.lastPiece);
    Bytes joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].transfer, 77u);
      EXPECT_EQ(pieces[i].index, i);
      EXPECT_EQ(pieces[i].count, pieces.size());
      EXPECT_EQ(pieces[i].format, ClipImageFormat::jpeg);
      if (i + 1 < pieces.size()) {
        EXPECT_EQ(pieces[i].payload.size(), ClipChunk::payloadBytes);
      }
      joined.insert(joined.end(), pieces[i].payload.begin(), pieces[i].payload.end());
    }
    EXPECT_EQ(joined, bytes);
  }
}

TEST(ClipImage, LargestPictureCrossesTheWireAndBack) {
  const Bytes bytes = pattern(ClipImage::maxBytes);
  ClipAssembler assembler;
  std::optional<ClipPicture> picture;
  for (const auto& piece : ClipImage::chunks(bytes, ClipImageFormat::png, 3)) {
    ASSERT_FALSE(picture);
    auto decoded = ClipChunk::decode(piece.encoded());
    ASSERT_TRUE(decoded);
    picture = assembler.add(std::move(*decoded));
  }
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->data, bytes);
  EXPECT_EQ(picture->format, ClipImageFormat::png);
}

class ClipAssemblerTest : public testing::Test {
 protected:
  void SetUp() override { pieces = ClipImage::chunks(picture, ClipImageFormat::jpeg, 7); }

  const Bytes picture = pattern(2 * ClipChunk::payloadBytes + 100);
  std::vector<ClipChunk> pieces;
  ClipAssembler assembler;
};

TEST_F(ClipAssemblerTest, CompletesOnceInAnyOrderIgnoringRepeats) {
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_FALSE(assembler.add(pieces[2]));
  EXPECT_FALSE(assembler.add(pieces[0]));
  EXPECT_FALSE(assembler.add(pieces[0]));  // a repeat changes nothing
  EXPECT_EQ(assembler.received(), 2u);
  EXPECT_EQ(assembler.bytes(), ClipChunk::payloadBytes + 100);
  const auto done = assembler.add(pieces[1]);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, (ClipPicture{picture, ClipImageFormat::jpeg}));
  EXPECT_FALSE(assembler.transfer());
  // A late copy of a piece starts a new transfer rather than completing anything.
  EXPECT_FALSE(assembler.add(pieces[1]));
  EXPECT_EQ(assembler.transfer(), 7u);
}

TEST_F(ClipAssemblerTest, PiecesOutsideTheLimitsChangeNothing) {
  EXPECT_FALSE(assembler.add(pieces[0]));
  auto bad = [&](auto change) {
    ClipChunk piece = pieces[1];
    change(piece);
    return piece;
  };
  for (const auto& piece :
       {bad([](ClipChunk& p) { p.index = 3; }), bad([](ClipChunk& p) { p.count = 321, p.index = 1; }),
        bad([](ClipChunk& p) { p.count = 0; }), bad([](ClipChunk& p) { p.payload.clear(); }),
        bad([](ClipChunk& p) { p.payload.assign(ClipChunk::payloadBytes + 1, 0); })}) {
    EXPECT_FALSE(assembler.add(piece));
    EXPECT_EQ(assembler.transfer(), 7u);
    EXPECT_EQ(assembler.received(), 1u);
  }
  EXPECT_FALSE(assembler.add(pieces[1]));
  EXPECT_TRUE(assembler.add(pieces[2]));
}

TEST_F(ClipAssemblerTest, AnotherTransferOrCountStartsOver) {
  EXPECT_FALSE(assembler.add(pieces[0]));
  EXPECT_FALSE(assembler.add(pieces[1]));

  // Transfer 8 arrives while 7 is two thirds done: 7 is gone.
  const Bytes other = pattern(40000);
  const auto newer = ClipImage::chunks(other, ClipImageFormat::png, 8);
  ASSERT_EQ(newer.size(), 2u);
  EXPECT_FALSE(assembler.add(newer[1]));
  EXPECT_EQ(assembler.transfer(), 8u);
  EXPECT_EQ(assembler.received(), 1u);
  EXPECT_FALSE(assembler.add(pieces[2]));  // 7 again starts over without its earlier pieces
  EXPECT_EQ(assembler.received(), 1u);
  EXPECT_FALSE(assembler.add(newer[1]));  // and so does 8
  EXPECT_EQ(assembler.add(newer[0]), (ClipPicture{other, ClipImageFormat::png}));

  // The same transfer number with another count starts over as well.
  ClipAssembler fresh;
  ClipChunk first = pieces[0];
  EXPECT_FALSE(fresh.add(first));
  ClipChunk only{7, 0, 1, ClipImageFormat::png, {1, 2, 3}};
  const auto single = fresh.add(only);
  ASSERT_TRUE(single);
  EXPECT_EQ(*single, (ClipPicture{{1, 2, 3}, ClipImageFormat::png}));
  // And a one-piece picture arriving again is a new picture.
  EXPECT_EQ(fresh.add(only), single);
}

}  // namespace clip_image_test
}  // namespace tavrin
