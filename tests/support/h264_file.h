#pragma once

// Real H.264 frames read from a small Annex B file kept with the tests
// (tests/data/, made by tests/fixture_tools/make_h264_fixtures.sh from the
// moving test picture at the host's encoder settings), in the form the host
// sends them: parameter sets apart, the picture's units each behind a 4-byte
// length. The device's decoding is tested on them without linking the host's
// encoder.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/h264_units.h"
#include "core/video_frame.h"
#include "tests/support/built_path.h"

namespace tavrin::test {

// Where the files live; the test programs that read them are told at build time.
#ifdef TAVRIN_TEST_DATA
inline std::string testDataPath(const std::string& name) {
  return std::string(builtPath(TAVRIN_TEST_DATA)) + "/" + name;
}
#endif

// The frames of a file whose every picture begins with an access unit
// delimiter and is `width` x `height`; a picture with an IDR slice is a key
// frame and carries the parameter sets before it. Throws when the file cannot
// be read or holds no picture, so a missing fixture fails loudly.
inline std::vector<VideoFrame> readH264File(const std::string& path, int width, int height) {
  std::ifstream in(path, std::ios::binary);
  const Bytes stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<VideoFrame> frames;
  for (H264Units::View unit : H264Units::splitAnnexB(stream)) {
    const uint8_t type = H264Units::type(unit);
    if (type == H264Units::accessUnitDelimiter) {
      VideoFrame frame;
      frame.seq = static_cast<uint32_t>(frames.size() + 1);
      frame.width = static_cast<uint16_t>(width);
      frame.height = static_cast<uint16_t>(height);
      frames.push_back(std::move(frame));
      continue;
    }
    if (frames.empty()) continue;
    if (type == H264Units::sps || type == H264Units::pps) {
      frames.back().parameterSets.emplace_back(unit.begin(), unit.end());
      continue;
    }
    if (type == H264Units::idrSlice) frames.back().isKey = true;
    H264Units::appendPrefixed(frames.back().payload, unit);
  }
  if (frames.empty()) throw std::runtime_error("no H.264 pictures in " + path);
  return frames;
}

}  // namespace tavrin::test
