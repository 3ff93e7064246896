#include "platform/picture.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace picture_test {

TEST(Picture, PlanesAreAlignedAndSizedForOddSides) {
  auto picture = Picture::make(101, 51);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->stride(0) % 64, 0);
  EXPECT_EQ(picture->stride(1) % 64, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(picture->data(1)) % 64, 0u);
  EXPECT_EQ(picture->planeHeight(1), 26);
  EXPECT_EQ(picture->rowBytes(1), 102);
  EXPECT_FALSE(Picture::make(0, 10));
  EXPECT_FALSE(Picture::make(10, Picture::maxSide + 1));
  EXPECT_FALSE(PicturePool::make(-1, 10));
}

TEST(PicturePool, ReusesReturnedPicturesAndOutlivesNothing) {
  auto pool = PicturePool::make(64, 32, 2);
  const Picture* first = nullptr;
  {
    auto a = pool->take();
    first = a.get();
  }
  auto b = pool->take();
  EXPECT_EQ(b.get(), first);
  EXPECT_EQ(pool->made(), 1u);
  // Three at once: a third is made; only `keep` of them stay idle afterwards.
  {
    auto c = pool->take();
    auto d = pool->take();
    EXPECT_EQ(pool->made(), 3u);
  }
  b.reset();
  for (int i = 0; i < 2; ++i) pool->take();
  EXPECT_EQ(pool->made(), 3u);

  // A picture may outlive its pool; and pictures come back from other threads.
  auto survivor = pool->take();
  std::thread([held = pool->take()]() mutable { held.reset(); }).join();
  pool.reset();
  survivor->data(0)[0] = 1;
  survivor.reset();
}

}  // namespace picture_test
}  // namespace platform
