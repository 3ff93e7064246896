#include "client/input_latency.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numeric>
#include <system_error>

#include "core/text.h"
#include "platform/atomic_file.h"

namespace tavrin::client {
namespace {

constexpr size_t maxLabelCharacters = 32;

// A figure in whole milliseconds, halves away from zero, kept within int.
int wholeMs(double ms) {
  const double rounded = std::round(ms);
  if (!(rounded < static_cast<double>(std::numeric_limits<int>::max()))) return std::numeric_limits<int>::max();
  if (!(rounded > static_cast<double>(std::numeric_limits<int>::min()))) return std::numeric_limits<int>::min();
  return static_cast<int>(rounded);
}

std::string figure(const std::optional<double>& value) {
  return value ? std::to_string(wholeMs(*value)) : std::string("-");
}

std::string statisticsLine(std::string_view label, const std::vector<double>& values) {
  std::string line(label);
  if (values.empty()) return line + ": -";
  line += ": " + std::to_string(values.size()) + " 回, 中央 " + figure(InputLatency::percentile(values, 0.5)) +
          " ms, 90% " + figure(InputLatency::percentile(values, 0.9)) + " ms, 最大 " +
          figure(InputLatency::percentile(values, 1)) + " ms";
  return line;
}

// Whole seconds of a wall-clock time, as the C library takes them.
std::time_t wholeSeconds(double seconds) {
  if (!std::isfinite(seconds)) return 0;
  return static_cast<std::time_t>(std::floor(seconds));
}

std::string formatTime(double seconds, const char* pattern, bool utc) {
  const std::time_t time = wholeSeconds(seconds);
  std::tm parts{};
  if ((utc ? ::gmtime_r(&time, &parts) : ::localtime_r(&time, &parts)) == nullptr) return {};
  char text[64];
  const size_t length = std::strftime(text, sizeof text, pattern, &parts);
  return std::string(text, length);
}

}  // namespace

std::string_view InputLatency::label(Kind kind) {
  switch (kind) {
    case Kind::pointer:
      return "ポインタ";
    case Kind::scroll:
      return "スクロール";
    case Kind::press:
      return "クリック・キー";
  }
  return {};
}

std::optional<InputLatency::Kind> InputLatency::kind(std::string_view text) {
  for (Kind kind : kinds)
    if (label(kind) == text) return kind;
  return std::nullopt;
}

std::optional<InputLatency::Kind> InputLatency::kind(const ClientMessage& message) {
  using M = ClientMessage;
  if (message.as<M::Move>() || message.as<M::MoveTo>()) return Kind::pointer;
  if (message.as<M::Scroll>()) return Kind::scroll;
  if (const auto* button = message.as<M::Button>()) return button->down ? std::optional(Kind::press) : std::nullopt;
  if (const auto* drag = message.as<M::DragButton>()) return drag->down ? std::optional(Kind::press) : std::nullopt;
  if (const auto* key = message.as<M::Key>())
    return key->down && !key->isRepeat ? std::optional(Kind::press) : std::nullopt;
  if (message.as<M::Text>() || message.as<M::System>()) return Kind::press;
  return std::nullopt;
}

void InputLatency::input(Kind kind, double at) {
  if (!std::isfinite(at)) return;
  if (pending_ && at - pending_->at > maxAnswer) pending_.reset();
  if (at - lastInput_ >= gesturePause) gestureStart_ = at;
  if (!pending_ && at - lastFrame_ >= stillBefore && (kind == Kind::press || at == gestureStart_))
    pending_ = Pending{kind, at};
  lastInput_ = at;
}

void InputLatency::frame(double at) {
  if (!std::isfinite(at)) return;
  if (pending_) {
    const Pending answered = *pending_;
    pending_.reset();
    if (at - answered.at <= maxAnswer) {
      const double ms = (at - answered.at) * 1000;
      answers_[answered.kind].push_back(ms);
      periodAnswers_.push_back(ms);
      changed_ = true;
    }
  }
  if (at - lastInput_ <= movingWithin && lastFrame_ >= gestureStart_) {
    const double gap = (at - lastFrame_) * 1000;
    gaps_.push_back(gap);
    periodMaxGap_ = std::max(gap, periodMaxGap_.value_or(0));
    changed_ = true;
  }
  lastFrame_ = at;
}

InputLatency::Period InputLatency::takePeriod() {
  Period period;
  if (const auto median = percentile(periodAnswers_, 0.5)) period.answerMs = wholeMs(*median);
  if (periodMaxGap_) period.stallMs = wholeMs(*periodMaxGap_);
  periodAnswers_.clear();
  periodMaxGap_.reset();
  return period;
}

std::optional<double> InputLatency::percentile(std::vector<double> values, double p) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const size_t last = values.size() - 1;
  const double index = std::round(p * static_cast<double>(last));
  return values[std::min(static_cast<size_t>(std::max(index, 0.0)), last)];
}

std::optional<std::string> InputLatency::takeSummary(const std::string& host, double since) {
  if (!changed_) return std::nullopt;
  changed_ = false;
  std::string report = host + " " + formatTime(since, "%Y-%m-%dT%H:%M:%SZ", true) + "\n";
  report += "-- 動かし始めから最初の絵まで\n";
  static const std::vector<double> none;
  for (Kind kind : kinds) {
    const auto found = answers_.find(kind);
    report += statisticsLine(label(kind), found == answers_.end() ? none : found->second) + "\n";
  }
  report += "-- 動かしている間の絵と絵の間\n";
  report += statisticsLine("間隔", gaps_) + "\n";
  if (!gaps_.empty()) {
    const double sum = std::accumulate(gaps_.begin(), gaps_.end(), 0.0);
    // Pictures that all came at the same instant have no rate to speak of.
    const std::string fps = sum > 0 ? figure(static_cast<double>(gaps_.size()) / (sum / 1000)) : std::string("-");
    const auto over = [&](double limit) {
      return std::to_string(std::count_if(gaps_.begin(), gaps_.end(), [limit](double gap) { return gap > limit; }));
    };
    report += "動かしている間 " + fps + " fps, 100 ms 超 " + over(100) + " 回, 250 ms 超 " + over(250) + " 回\n";
  }
  return report;
}

std::string InputLatency::fileName(const std::string& host, double start) {
  return formatTime(start, "%Y%m%d-%H%M%S", false) + "-" + host + ".txt";
}

std::string InputLatency::safeLabel(std::string_view label) {
  std::string safe;
  size_t characters = 0;
  for (size_t position = 0; position < label.size() && characters < maxLabelCharacters; ++characters) {
    const char c = label[position];
    if (text::isASCIIAlnum(c) || c == '.' || c == '_' || c == '-') {
      safe += c;
      ++position;
    } else {
      text::decodeUTF8(label, position);
      safe += '_';
    }
  }
  if (safe.empty()) return "mac";
  if (safe == "." || safe == "..") return "_";
  return safe;
}

bool InputLatency::write(const std::filesystem::path& documents, const std::string& text, const std::string& name) {
  if (documents.empty() || name.empty() || name.front() == '.' || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return false;
  const auto folder = documents / "latency";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return false;
  return platform::writeFileAtomically(folder / name, text, 0644).empty();
}

}  // namespace tavrin::client
