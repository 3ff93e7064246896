#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/text.h"
#include "platform/picture.h"

namespace platform {

// The H.264 stream's format: its sequence and picture parameter sets, without
// start codes, in the order the stream gave them. Made only by a renderer,
// which refuses sets it cannot decode with.
struct VideoFormat {
  std::vector<tavrin::Bytes> parameterSets;
};

using VideoFormatPtr = std::shared_ptr<const VideoFormat>;

// One coded picture ready for a renderer: a payload of NAL units, each behind
// its length as 4 bytes big-endian, and the format it is decoded with.
struct VideoSample {
  VideoFormatPtr format;
  tavrin::Bytes payload;
};

// Decodes the device's H.264 samples and shows each one the moment it is
// decoded: no timing, no reordering. Used from one queue at a time.
class VideoRenderer {
 public:
  enum class Status { unknown, rendering, failed };

  virtual ~VideoRenderer() = default;

  // A format for the parameter sets, or nothing when they cannot make one
  // (none at all, an empty set, no sequence or picture parameter set).
  virtual VideoFormatPtr makeFormat(const std::vector<tavrin::Bytes>& parameterSets) = 0;
  // Decodes and shows one sample. A sample that does not decode turns the
  // status to failed; the renderer then shows nothing more until flushed.
  virtual void enqueue(const VideoSample& sample) = 0;
  // Forgets the pictures held for decoding; the status starts over.
  virtual void flush() = 0;
  virtual Status status() const = 0;
  // The decoder lost its footing (for example after the system took its
  // resources) and decodes again only after a flush.
  virtual bool requiresFlushToResumeDecoding() const = 0;

  // A copy of the picture on screen, or nothing while none is shown.
  virtual PicturePtr displayedPicture() const = 0;
};

class VideoRendererFactory {
 public:
  virtual ~VideoRendererFactory() = default;
  virtual std::shared_ptr<VideoRenderer> make() = 0;
};

}  // namespace platform
