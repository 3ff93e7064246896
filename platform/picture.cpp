#include "platform/picture.h"

#include <cstdlib>
#include <new>

namespace platform {
namespace {

constexpr size_t kAlign = 64;

int alignUp(int n) { return static_cast<int>((static_cast<size_t>(n) + kAlign - 1) / kAlign * kAlign); }

}  // namespace

void Picture::Free::operator()(uint8_t* p) const { std::free(p); }

Picture::Picture(int width, int height)
    : width_(width), height_(height), lumaStride_(alignUp(width)), chromaStride_(alignUp(2 * ((width + 1) / 2))) {
  const size_t lumaBytes = static_cast<size_t>(lumaStride_) * static_cast<size_t>(height_);
  const size_t chromaBytes = static_cast<size_t>(chromaStride_) * static_cast<size_t>(planeHeight(1));
  // Both sizes are multiples of the alignment, as aligned_alloc requires.
  auto* memory = static_cast<uint8_t*>(std::aligned_alloc(kAlign, lumaBytes + chromaBytes));
  if (!memory) throw std::bad_alloc();
  storage_.reset(memory);
  luma_ = memory;
  chroma_ = memory + lumaBytes;
}

std::unique_ptr<Picture> Picture::make(int width, int height) {
  if (width < 1 || height < 1 || width > maxSide || height > maxSide) return nullptr;
  try {
    return std::unique_ptr<Picture>(new Picture(width, height));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

PicturePool::PicturePool(int width, int height, size_t keep)
    : width_(width), height_(height), state_(std::make_shared<State>()) {
  state_->keep = keep;
  state_->idle.reserve(keep);  // a returning picture never allocates
}

std::shared_ptr<PicturePool> PicturePool::make(int width, int height, size_t keep) {
  if (width < 1 || height < 1 || width > Picture::maxSide || height > Picture::maxSide) return nullptr;
  return std::shared_ptr<PicturePool>(new PicturePool(width, height, keep));
}

size_t PicturePool::made() const {
  std::lock_guard lock(state_->mutex);
  return state_->made;
}

PicturePtr PicturePool::take() {
  std::unique_ptr<Picture> picture;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->idle.empty()) {
      picture = std::move(state_->idle.back());
      state_->idle.pop_back();
    }
  }
  if (!picture) {
    picture = Picture::make(width_, height_);
    if (!picture) return nullptr;
    std::lock_guard lock(state_->mutex);
    state_->made += 1;
  }
  picture->timestamp = 0;
  picture->grabSeconds = 0;
  picture->convertSeconds = 0;
  std::weak_ptr<State> weak = state_;
  try {
    return PicturePtr(picture.release(), [weak](Picture* p) {
      std::unique_ptr<Picture> owned(p);
      if (auto state = weak.lock()) {
        std::lock_guard lock(state->mutex);
        if (state->idle.size() < state->keep) state->idle.push_back(std::move(owned));
      }
    });
  } catch (const std::bad_alloc&) {
    return nullptr;  // the deleter already freed the picture
  }
}

}  // namespace platform
