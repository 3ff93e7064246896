#include "core/log_repeats.h"

namespace tavrin {

std::vector<std::string> LogRepeats::add(std::string line, double time) {
  std::vector<std::string> out;
  if (open_ && time >= since_ && time < since_ + window_ && line == last_) {
    ++repeats_;
    return out;
  }
  if (auto summary = close()) out.push_back(std::move(*summary));
  out.push_back(line);
  last_ = std::move(line);
  since_ = time;
  repeats_ = 0;
  open_ = true;
  return out;
}

std::optional<std::string> LogRepeats::expire(double time) {
  // A clock set back closes the window too.
  if (!open_ || (time >= since_ && time < since_ + window_)) return std::nullopt;
  return close();
}

std::optional<double> LogRepeats::deadline() const {
  if (!open_ || repeats_ == 0) return std::nullopt;
  return since_ + window_;
}

std::optional<std::string> LogRepeats::close() {
  if (!open_) return std::nullopt;
  open_ = false;
  if (repeats_ == 0) return std::nullopt;
  return last_ + " (repeated " + std::to_string(repeats_) + (repeats_ == 1 ? " time)" : " times)");
}

}  // namespace tavrin
