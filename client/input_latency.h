#pragma once

#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/client_message.h"

namespace tavrin::client {

// How fast the remote screen answers the user: the time from an input made
// on a still screen to the next picture (the answer), and the gaps between
// pictures while the user keeps moving. A plain value fed by the session on
// its own queue; times are seconds of the monotonic uptime, measured values
// milliseconds.
class InputLatency {
 public:
  // In report order; the text is the report's label.
  enum class Kind { pointer, scroll, press };
  static constexpr Kind kinds[] = {Kind::pointer, Kind::scroll, Kind::press};
  static std::string_view label(Kind kind);
  static std::optional<Kind> kind(std::string_view label);

  // The longest answer that counts, the stillness an answer needs before its
  // input, the pause that starts a new gesture, and how recent an input must
  // be for a picture to count as one "while moving".
  static constexpr double maxAnswer = 2.0;
  static constexpr double stillBefore = 1.0;
  static constexpr double gesturePause = 0.3;
  static constexpr double movingWithin = 0.15;

  // The kind of an outgoing message, or nothing when it is not a measured
  // input (releases, key repeats, control and shelf messages).
  static std::optional<Kind> kind(const ClientMessage& message);

  void input(Kind kind, double at);
  void frame(double at);

  struct Period {
    std::optional<int> answerMs;
    std::optional<int> stallMs;
    bool operator==(const Period&) const = default;
  };
  // The median answer and the largest gap since the last call; starts a new period.
  Period takePeriod();

  // The whole report since the meter was made, or nothing when nothing was
  // measured since the last call. `since` is wall-clock seconds since 1970.
  std::optional<std::string> takeSummary(const std::string& host, double since);

  // "yyyyMMdd-HHmmss-<host>.txt", the start in the local time zone.
  static std::string fileName(const std::string& host, double start);
  // A host label the host itself sent, made safe for a file name: only
  // [A-Za-z0-9._-] are kept (any other character becomes "_"), at most 32
  // characters; "." and ".." become "_", empty becomes "mac".
  static std::string safeLabel(std::string_view label);
  // Writes `text` atomically as `name` in the folder "latency" of
  // `documents`, made with its parents. False (and nothing written) when the
  // name is not a plain file name (empty, with "/" or a leading ".") or the
  // folder or file cannot be written; the caller ignores it.
  static bool write(const std::filesystem::path& documents, const std::string& text, const std::string& name);

  // The value at index min(round(p × (n − 1)), n − 1) of the sorted values.
  static std::optional<double> percentile(std::vector<double> values, double p);

  // Every answer so far, by kind, and every gap.
  const std::map<Kind, std::vector<double>>& answers() const { return answers_; }
  const std::vector<double>& gaps() const { return gaps_; }

 private:
  struct Pending {
    Kind kind;
    double at;
  };
  std::optional<Pending> pending_;
  double lastInput_ = -std::numeric_limits<double>::infinity();
  double lastFrame_ = -std::numeric_limits<double>::infinity();
  double gestureStart_ = -std::numeric_limits<double>::infinity();
  std::map<Kind, std::vector<double>> answers_;
  std::vector<double> gaps_;
  std::vector<double> periodAnswers_;
  std::optional<double> periodMaxGap_;
  bool changed_ = false;
};

}  // namespace tavrin::client
