#include "device/layouts/layout_part.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tavrin {

GridCells LayoutPart::Kind::minimumCells() const {
  if (const auto* scroll = std::get_if<Scroll>(&value)) {
    switch (scroll->axis) {
      case ScrollAxis::both:
        return {2, 2};
      case ScrollAxis::vertical:
        return {1, 2};
      case ScrollAxis::horizontal:
        return {2, 1};
    }
  }
  static constexpr std::array<GridCells, std::variant_size_v<Case>> cells{
      {{1, 1}, {3, 2}, {4, 4}, {6, 1}, {2, 2}, {2, 2}, {2, 2}, {1, 1}, {1, 1}}};
  return cells[value.index()];
}

GridCells LayoutPart::Kind::startingCells() const {
  if (const auto* scroll = std::get_if<Scroll>(&value)) {
    switch (scroll->axis) {
      case ScrollAxis::both:
        return {3, 3};
      case ScrollAxis::vertical:
        return {1, 3};
      case ScrollAxis::horizontal:
        return {3, 1};
    }
  }
  static constexpr std::array<GridCells, std::variant_size_v<Case>> cells{
      {{1, 1}, {3, 2}, {4, 4}, {12, 1}, {4, 3}, {3, 3}, {3, 3}, {1, 1}, {2, 1}}};
  return cells[value.index()];
}

bool LayoutPart::Kind::isKeys() const {
  return std::holds_alternative<Key>(value) || std::holds_alternative<MacbookRow>(value) ||
         std::holds_alternative<Arrows>(value) || std::holds_alternative<NumberPad>(value);
}

bool LayoutPart::points() const {
  const auto& value = kind.value;
  return std::holds_alternative<Trackpad>(value) || std::holds_alternative<Scroll>(value) ||
         std::holds_alternative<Trackball>(value) || std::holds_alternative<Stick>(value);
}

Rect LayoutPart::rect(Size size) const {
  const double width = std::isfinite(size.width) ? size.width : 0;
  const double height = std::isfinite(size.height) ? size.height : 0;
  return Rect{frame.minX() * width, frame.minY() * height, frame.width * width, frame.height * height};
}

namespace {

// How many rows of keys a part draws; nothing for parts without keys.
std::optional<int> keyRows(const LayoutPart::Kind& kind) {
  if (std::holds_alternative<LayoutPart::NumberPad>(kind.value)) return 4;
  if (std::holds_alternative<LayoutPart::Arrows>(kind.value)) return 2;
  if (kind.isKeys()) return 1;
  return std::nullopt;
}

}  // namespace

LayoutPart::Capped LayoutPart::capped(std::vector<LayoutPart> parts, double available, double gap) {
  std::optional<double> smallest;
  for (const auto& part : parts) {
    const auto rows = keyRows(part.kind);
    if (!rows) continue;
    const double share = part.frame.height / *rows;
    if (!smallest || share < *smallest) smallest = share;
  }
  double height = available;
  if (available > 0 && smallest && *smallest > 0) {
    const double wanted = std::round((gap + keyMaxHeight) / *smallest);
    if (wanted < available) height = wanted;
  }
  return Capped{std::move(parts), height};
}

std::vector<LayoutPart> LayoutPart::clear(std::vector<LayoutPart> parts, const std::vector<Rect>& areas) {
  for (auto& part : parts) {
    Rect frame = part.frame;
    for (const auto& area : areas) {
      // Overlaps no deeper than this leave the part alone.
      if (!frame.insetBy(0.0005, 0.0005).intersects(area)) continue;
      std::optional<Rect> best;
      const auto offer = [&best](Rect strip) {
        if (!best || strip.width * strip.height > best->width * best->height) best = strip;
      };
      if (area.minX() > frame.minX()) offer({frame.minX(), frame.minY(), area.minX() - frame.minX(), frame.height});
      if (area.maxX() < frame.maxX()) offer({area.maxX(), frame.minY(), frame.maxX() - area.maxX(), frame.height});
      if (area.minY() > frame.minY()) offer({frame.minX(), frame.minY(), frame.width, area.minY() - frame.minY()});
      if (area.maxY() < frame.maxY()) offer({frame.minX(), area.maxY(), frame.width, frame.maxY() - area.maxY()});
      if (best) frame = *best;
    }
    part.frame = frame;
  }
  return parts;
}

namespace wire {

bool Coding<LayoutPart>::read(const Json& json, LayoutPart& out) {
  if (!json.is_object()) return false;
  FieldReader reader(json);
  reader("id", out.id);
  reader("kind", out.kind);
  if (!reader.ok()) return false;
  // The rectangle form of the device's platform: origin then size, each two
  // numbers. Like that platform's reader, elements past those are ignored.
  const auto frame = json.find("frame");
  if (frame == json.end() || !frame->is_array() || frame->size() < 2) return false;
  std::array<double, 4> numbers{};
  for (size_t pair = 0; pair < 2; ++pair) {
    const Json& values = (*frame)[pair];
    if (!values.is_array() || values.size() < 2) return false;
    for (size_t i = 0; i < 2; ++i) {
      if (!Coding<double>::read(values[i], numbers[pair * 2 + i])) return false;
    }
  }
  out.frame = Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
  return true;
}

namespace {

// An array whose first `N` elements go to `slot(target, index)`, the rest
// skipped: it reads when it has at least `N` elements and those read.
template <size_t N, StreamSlot (*slot)(void* target, uint64_t index)>
struct LeadingElements {
  static void beginArray(StreamFrame& frame, StreamContext&) {
    frame.ok = true;
    frame.count = 0;
  }
  static StreamSlot element(StreamFrame& frame) {
    const uint64_t index = frame.count++;
    return index < N ? slot(frame.target, index) : StreamSlot{};
  }
  static void done(StreamFrame& frame, bool ok, StreamContext&) { frame.ok = frame.ok && ok; }
  static bool end(StreamFrame& frame, StreamContext&) { return frame.ok && frame.count >= N; }
  static constexpr StreamOps ops{.beginArray = &beginArray, .element = &element, .done = &done, .end = &end};
};

template <double Rect::*First, double Rect::*Second>
StreamSlot pairNumber(void* target, uint64_t index) {
  return streamSlot(static_cast<Rect*>(target)->*(index == 0 ? First : Second));
}

StreamSlot framePair(void* target, uint64_t index) {
  using Origin = LeadingElements<2, &pairNumber<&Rect::x, &Rect::y>>;
  using Extent = LeadingElements<2, &pairNumber<&Rect::width, &Rect::height>>;
  return {index == 0 ? &Origin::ops : &Extent::ops, target};
}

}  // namespace

const StreamOps StreamCoding<LayoutPart>::frameOps = LeadingElements<2, &framePair>::ops;

bool Coding<LayoutPart>::write(const LayoutPart& value, OrderedJson& out) {
  const Rect& frame = value.frame;
  for (const double number : {frame.x, frame.y, frame.width, frame.height}) {
    if (!std::isfinite(number)) return false;
  }
  out = OrderedJson::object();
  FieldWriter writer(out);
  writer("id", value.id);
  writer("kind", value.kind);
  if (!writer.ok()) return false;
  out["frame"] =
      OrderedJson::array({OrderedJson::array({frame.x, frame.y}), OrderedJson::array({frame.width, frame.height})});
  return true;
}

}  // namespace wire

namespace KeyboardLayouts {
namespace {

KeyDef padKey(std::string label, uint16_t code, double width = 1) {
  return KeyDef(std::move(label), width, KeyAction::Code{code, true});
}

std::vector<KeyRow> buildNumberPad() {
  return {
      {padKey("7", 26), padKey("8", 28), padKey("9", 25), padKey("delete", 51)},
      {padKey("4", 21), padKey("5", 23), padKey("6", 22), padKey("-", 27)},
      {padKey("1", 18), padKey("2", 19), padKey("3", 20), padKey("=", 24)},
      {padKey("0", 29, 2), padKey(".", 47), padKey("return", 36)},
  };
}

// Rows laid into `area` 5 points apart, each row's keys sharing its width by
// their widths, 5 points apart; the "arrows" placeholder becomes the cluster.
// An area too small for the gaps gives keys of no width or height, never a
// negative one, as the cluster does.
void fitRows(const std::vector<KeyRow>& keyRows, Rect area, std::vector<PlacedKey>& out) {
  const auto n = double(keyRows.size());
  if (keyRows.empty()) return;
  const double rowHeight = std::max((area.height - (n - 1) * gap) / n, 0.0);
  for (size_t i = 0; i < keyRows.size(); ++i) {
    const KeyRow& row = keyRows[i];
    if (row.empty()) continue;
    const double y = area.minY() + (rowHeight + gap) * double(i);
    double units = 0;
    for (const auto& key : row) units += key.width;
    const double unit = std::max((area.width - double(row.size() - 1) * gap) / units, 0.0);
    double x = area.minX();
    for (const auto& key : row) {
      const Rect slot{x, y, unit * key.width, rowHeight};
      if (key.label == "arrows") {
        appendArrows(slot, out);
      } else {
        out.push_back(PlacedKey{key, slot});
      }
      x += slot.width + gap;
    }
  }
}

}  // namespace

const std::vector<KeyRow>& numberPadRows() {
  static const std::vector<KeyRow> pad = buildNumberPad();
  return pad;
}

std::vector<PlacedKey> placeParts(const std::vector<LayoutPart>& parts, Size size, KeyboardLayoutKind kind) {
  std::vector<PlacedKey> placed;
  for (const auto& part : parts) {
    const Rect frame = part.rect(size);
    const Rect area{frame.x + 2.5, frame.y + 2.5, frame.width - 5, frame.height - 5};
    if (!(area.width > 0 && area.height > 0)) continue;
    const auto& value = part.kind.value;
    if (const auto* key = std::get_if<LayoutPart::Key>(&value)) {
      placed.push_back(PlacedKey{key->swap.keyDef(1, kind), area});
    } else if (const auto* row = std::get_if<LayoutPart::MacbookRow>(&value)) {
      const auto& macbook = rows(kind);
      const auto index = static_cast<size_t>(std::clamp<int64_t>(row->row, 0, int64_t(macbook.size()) - 1));
      fitRows({macbook[index]}, area, placed);
    } else if (std::holds_alternative<LayoutPart::Arrows>(value)) {
      appendArrows(area, placed);
    } else if (std::holds_alternative<LayoutPart::NumberPad>(value)) {
      fitRows(numberPadRows(), area, placed);
    }
  }
  return placed;
}

}  // namespace KeyboardLayouts
}  // namespace tavrin
