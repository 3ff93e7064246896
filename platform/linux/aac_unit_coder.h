#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"

namespace platform::linux {

// One AAC-LC encoder behind the converter: it takes access units of
// `kFramesPerUnit` frames at 48 kHz stereo, in the sample layout it names,
// and gives raw units (no ADTS headers). The converter resamples and cuts
// the input for it.
class AacUnitCoder {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kChannels = 2;
  static constexpr int kFramesPerUnit = 1024;

  // What the coder takes: two float planes, or one buffer of interleaved
  // 16-bit samples.
  enum class Layout { floatPlanes, int16Interleaved };

  virtual ~AacUnitCoder() = default;
  virtual Layout layout() const = 0;
  virtual int bitRate() const = 0;
  // Encodes one unit (`planes` as `layout` says, `kFramesPerUnit` frames)
  // and appends whatever units are complete to `ready`. Empty, or on a
  // codec error what failed, in words that are the same each time the same
  // error comes.
  virtual std::string encode(uint8_t* const* planes, std::deque<tavrin::Bytes>& ready) = 0;
  // The AudioSpecificConfig the decoder needs.
  virtual tavrin::Bytes config() const = 0;
};

// libavcodec's own encoder, with its options by name and value and the
// highest frequency it codes (0: its own choice from the bit rate). Nothing
// when it refuses them.
std::unique_ptr<AacUnitCoder> makeLibavCoder(int bitRate,
                                             const std::vector<std::pair<std::string, std::string>>& options,
                                             int cutoff);

// VisualOn's fixed-point encoder. It takes 8 to 320 kbit/s; nothing
// outside.
std::unique_ptr<AacUnitCoder> makeVisualOnCoder(int bitRate);

// The two-byte AudioSpecificConfig of AAC-LC at the coders' rate and
// channels.
tavrin::Bytes aacLowComplexityConfig();

}  // namespace platform::linux
