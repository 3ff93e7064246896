#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// One captured picture in the encoder's format: NV12 (8-bit 4:2:0,
// bi-planar: a luma plane, then a plane of interleaved Cb and Cr), video range,
// BT.709. Rows of both planes start on 64-byte boundaries. Pictures are shared
// read-only once handed on; only their producer writes into them.
class Picture {
 public:
  static constexpr int planeCount = 2;
  // The largest side accepted; far beyond any display, small enough that the
  // plane sizes cannot overflow.
  static constexpr int maxSide = 16384;

  // A picture of its own memory, contents undefined; nothing for a size
  // outside 1 to maxSide.
  static std::unique_ptr<Picture> make(int width, int height);

  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  uint8_t* data(int plane) { return plane == 0 ? luma_ : chroma_; }
  const uint8_t* data(int plane) const { return plane == 0 ? luma_ : chroma_; }
  // Bytes from one row to the next.
  int stride(int plane) const { return plane == 0 ? lumaStride_ : chromaStride_; }
  // Rows of a plane: the height for luma, half of it (rounded up) for chroma.
  int planeHeight(int plane) const { return plane == 0 ? height_ : (height_ + 1) / 2; }
  // Bytes of picture in one row of a plane (without the stride's padding).
  int rowBytes(int plane) const { return plane == 0 ? width_ : 2 * ((width_ + 1) / 2); }

  // Capture time, system uptime in seconds: when the picture was complete.
  double timestamp = 0;
  // Seconds the source spent reading the screen and converting it into this
  // picture; 0 where the source does not tell. Only benchmarks read them.
  double grabSeconds = 0;
  double convertSeconds = 0;

 private:
  struct Free {
    void operator()(uint8_t* p) const;
  };
  Picture(int width, int height);

  int width_;
  int height_;
  int lumaStride_;
  int chromaStride_;
  std::unique_ptr<uint8_t, Free> storage_;
  uint8_t* luma_;
  uint8_t* chroma_;
};

using PicturePtr = std::shared_ptr<Picture>;

// Reuses the memory of pictures of one size: a picture taken from the pool
// goes back to it when its last holder lets go, so a steady stream allocates
// no picture memory. Thread-safe; pictures may outlive the pool.
class PicturePool {
 public:
  // Nothing for a size that Picture::make refuses. `keep` is the most idle
  // pictures held for reuse; more are freed when they come back.
  static std::shared_ptr<PicturePool> make(int width, int height, size_t keep = 4);

  // A picture from the idle ones, or a new one; nothing when memory runs out.
  PicturePtr take();

  int width() const { return width_; }
  int height() const { return height_; }
  // How many pictures this pool has made so far (reused ones not counted).
  size_t made() const;

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::unique_ptr<Picture>> idle;
    size_t keep = 0;
    size_t made = 0;
  };
  PicturePool(int width, int height, size_t keep);

  int width_;
  int height_;
  std::shared_ptr<State> state_;
};

}  // namespace platform
