#include "device/keyboard/flick_key.h"

#include <cmath>

namespace tavrin {

FlickDirection FlickDirections::from(double dx, double dy, double threshold) {
  if (std::hypot(dx, dy) < threshold) return FlickDirection::center;
  if (std::abs(dy) <= std::abs(dx)) return dx < 0 ? FlickDirection::left : FlickDirection::right;
  return dy < 0 ? FlickDirection::up : FlickDirection::down;
}

const std::map<uint16_t, std::string>& FlickOutput::keyLabels() {
  static const std::map<uint16_t, std::string> labels{{49, "変換"}, {123, "←"}, {124, "→"}, {125, "↓"}, {126, "↑"}};
  return labels;
}

std::string FlickOutput::label() const {
  if (const auto* text = std::get_if<Text>(&value)) return text->text;
  const auto& labels = keyLabels();
  const auto found = labels.find(std::get<Key>(value).code);
  return found != labels.end() ? found->second : std::string();
}

FlickKey::FlickKey(std::initializer_list<std::optional<FlickOutput>> given) {
  size_t i = 0;
  for (const auto& output : given) {
    if (i == outputs.size()) break;
    outputs[i++] = output;
  }
}

FlickKey FlickKey::kana(std::initializer_list<std::string_view> texts) {
  FlickKey key;
  size_t i = 0;
  for (const auto text : texts) {
    if (i == key.outputs.size()) break;
    if (!text.empty()) key.outputs[i] = FlickOutput::text(std::string(text));
    ++i;
  }
  return key;
}

std::string FlickKey::label() const {
  const auto& centre = outputs[0];
  return centre ? centre->label() : std::string();
}

std::vector<std::string> FlickKey::toggleCycle() const {
  std::vector<std::string> cycle;
  for (const auto& output : outputs) {
    if (!output) continue;
    const auto* text = std::get_if<FlickOutput::Text>(&output->value);
    if (!text || text->text == "「" || text->text == "」") continue;
    cycle.push_back(text->text);
  }
  return cycle;
}

}  // namespace tavrin
