#include "core/h264_units.h"

namespace tavrin {
namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

uint64_t readBigEndian(const uint8_t* p, int n) {
  uint64_t value = 0;
  for (int i = 0; i < n; ++i) value = (value << 8) | p[i];
  return value;
}

}  // namespace

std::optional<Bytes> H264Units::rewriteLengths(View input, int lengthSize) {
  if (lengthSize < 1 || lengthSize > 3) return std::nullopt;
  Bytes out;
  if (input.empty()) return out;
  out.reserve(input.size() + input.size() / 64 + 16);
  const size_t n = static_cast<size_t>(lengthSize);
  size_t offset = 0;
  while (offset < input.size()) {
    if (input.size() - offset < n) return std::nullopt;
    const uint64_t length = readBigEndian(input.data() + offset, lengthSize);
    offset += n;
    if (input.size() - offset < length) return std::nullopt;
    appendPrefixed(out, input.subspan(offset, length));
    offset += length;
  }
  return out;
}

std::vector<H264Units::View> H264Units::splitAnnexB(View stream) {
  std::vector<View> units;
  const size_t size = stream.size();
  size_t start = std::string::npos;  // first byte of the current unit
  size_t i = 0;
  while (i + 3 <= size) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      if (start != std::string::npos) {
        size_t end = i;
        // A four-byte start code's leading zero (and trailing zeros of the
        // unit before) belong to no unit.
        while (end > start && stream[end - 1] == 0) --end;
        if (end > start) units.push_back(stream.subspan(start, end - start));
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != std::string::npos && start < size) {
    size_t end = size;
    while (end > start && stream[end - 1] == 0) --end;
    if (end > start) units.push_back(stream.subspan(start, end - start));
  }
  return units;
}

std::optional<std::vector<H264Units::View>> H264Units::splitPrefixed(View payload) {
  std::vector<View> units;
  size_t offset = 0;
  while (offset < payload.size()) {
    if (payload.size() - offset < 4) return std::nullopt;
    const uint64_t length = readBigEndian(payload.data() + offset, 4);
    offset += 4;
    if (payload.size() - offset < length) return std::nullopt;
    units.push_back(payload.subspan(offset, length));
    offset += length;
  }
  return units;
}

void H264Units::appendPrefixed(Bytes& out, View unit) {
  const auto length = static_cast<uint32_t>(unit.size());
  const uint8_t prefix[4] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                             static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  out.insert(out.end(), prefix, prefix + 4);
  out.insert(out.end(), unit.begin(), unit.end());
}

std::optional<Bytes> H264Units::toAnnexB(const std::vector<Bytes>& parameterSets, View payload) {
  const auto units = splitPrefixed(payload);
  if (!units) return std::nullopt;
  Bytes out;
  size_t total = payload.size();
  for (const auto& set : parameterSets) total += set.size() + 4;
  out.reserve(total);
  for (const auto& set : parameterSets) {
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), set.begin(), set.end());
  }
  for (View unit : *units) {
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

void H264Units::markConstrainedHigh(Bytes& unit) {
  constexpr uint8_t highProfile = 100;
  constexpr uint8_t constraintSet4And5 = 0x0c;
  if (type(unit) != sps || unit.size() < 4 || unit[1] != highProfile) return;
  unit[2] |= constraintSet4And5;
}

}  // namespace tavrin
