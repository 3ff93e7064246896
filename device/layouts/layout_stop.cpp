#include "device/layouts/layout_stop.h"

#include <algorithm>

namespace tavrin {
namespace {

constexpr std::string_view customPrefix = "custom:";

using Turn = std::vector<LayoutStop>;

std::optional<size_t> position(const LayoutStop& stop, const Turn& turn) {
  const auto found = std::find(turn.begin(), turn.end(), stop);
  if (found == turn.end()) return std::nullopt;
  return static_cast<size_t>(found - turn.begin());
}

Turn prepended(const LayoutStop& stop, const Turn& turn) {
  Turn result;
  result.reserve(turn.size() + 1);
  result.push_back(stop);
  result.insert(result.end(), turn.begin(), turn.end());
  return result;
}

}  // namespace

std::string LayoutStop::raw() const {
  if (const auto* mode = std::get_if<PanelMode>(&value)) return std::string(rawValue(*mode));
  return std::string(customPrefix) + std::get<Uuid>(value).text();
}

std::optional<LayoutStop> LayoutStop::fromRaw(std::string_view text) {
  if (const auto mode = fromRawValue<PanelMode>(text)) return kind(*mode);
  if (!text.starts_with(customPrefix)) return std::nullopt;
  const auto id = Uuid::parse(text.substr(customPrefix.size()));
  if (!id) return std::nullopt;
  return custom(*id);
}

std::vector<LayoutStop> LayoutStop::turn(const std::vector<std::string>& texts, const std::unordered_set<Uuid>& known) {
  Turn result;
  for (const auto& text : texts) {
    if (result.size() == most) break;
    const auto stop = fromRaw(text);
    if (!stop || position(*stop, result)) continue;
    if (const auto* mode = std::get_if<PanelMode>(&stop->value); mode && isSwapIn(*mode)) continue;
    if (const auto* id = std::get_if<Uuid>(&stop->value); id && !known.contains(*id)) continue;
    result.push_back(*stop);
  }
  if (result.empty()) {
    for (const auto mode : PanelModes::keyboards) {
      if (mode != PanelMode::split) result.push_back(kind(mode));
    }
  }
  return result;
}

LayoutStop LayoutStop::stop(const LayoutStop& current, int64_t step, const Turn& turn) {
  if (turn.empty()) return current;
  const auto n = static_cast<int64_t>(turn.size());
  const auto p = position(current, turn);
  if (!p) return step > 0 ? turn.front() : turn.back();
  // The step is reduced first so that no sum can overflow.
  const int64_t next = ((static_cast<int64_t>(*p) + step % n) % n + n) % n;
  return turn[static_cast<size_t>(next)];
}

std::optional<Turn> LayoutStop::adding(const Uuid& id, const Turn& turn) {
  const LayoutStop stop = custom(id);
  if (turn.size() >= most || position(stop, turn)) return std::nullopt;
  return prepended(stop, turn);
}

std::optional<Turn> LayoutStop::removing(const LayoutStop& stop, const Turn& turn) {
  if (turn.size() <= fewest || !position(stop, turn)) return std::nullopt;
  Turn result;
  std::copy_if(turn.begin(), turn.end(), std::back_inserter(result),
               [&stop](const LayoutStop& s) { return s != stop; });
  return result;
}

std::optional<Turn> LayoutStop::placing(const LayoutStop& stop, int64_t index, const Turn& turn) {
  const auto n = static_cast<int64_t>(turn.size());
  if (const auto p = position(stop, turn)) {
    const int64_t target = std::min(index, n - 1);
    if (target < 0 || target == static_cast<int64_t>(*p)) return std::nullopt;
    Turn result = turn;
    std::swap(result[*p], result[static_cast<size_t>(target)]);
    return result;
  }
  // A negative index names no place in the turn.
  if (index < 0) return std::nullopt;
  if (index < n) {
    Turn result = turn;
    result[static_cast<size_t>(index)] = stop;
    return result;
  }
  if (turn.size() >= most) return std::nullopt;
  return prepended(stop, turn);
}

}  // namespace tavrin
