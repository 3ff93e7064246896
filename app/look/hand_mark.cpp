#include "app/look/hand_mark.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string>

namespace qel::app {

namespace {

// Reads the collected numbers under one command.
class PathBuilder {
 public:
  void apply(char command, std::vector<double>& numbers) {
    size_t i = 0;
    const auto left = [&](size_t count) { return numbers.size() - i >= count; };
    switch (command) {
      case 'M':
        for (bool first = true; left(2); i += 2, first = false)
          add(first ? PathCommand::Kind::move : PathCommand::Kind::line, {numbers[i], numbers[i + 1]});
        break;
      case 'L':
        for (; left(2); i += 2) add(PathCommand::Kind::line, {numbers[i], numbers[i + 1]});
        break;
      case 'H':
        for (; left(1); ++i) add(PathCommand::Kind::line, {numbers[i], current_.y});
        break;
      case 'V':
        for (; left(1); ++i) add(PathCommand::Kind::line, {current_.x, numbers[i]});
        break;
      case 'C':
        for (; left(6); i += 6) {
          PathCommand cubic{PathCommand::Kind::cubic,
                            {numbers[i], numbers[i + 1]},
                            {numbers[i + 2], numbers[i + 3]},
                            {numbers[i + 4], numbers[i + 5]}};
          path_.push_back(cubic);
          current_ = cubic.to;
        }
        break;
      case 'Z':
        path_.push_back({PathCommand::Kind::close, {}, {}, {}});
        break;
      default:
        // Relative and other commands are not drawn.
        break;
    }
    numbers.clear();
  }
  MarkPath take() { return std::move(path_); }

 private:
  void add(PathCommand::Kind kind, MarkPoint to) {
    path_.push_back({kind, {}, {}, to});
    current_ = to;
  }
  MarkPath path_;
  MarkPoint current_;
};

}  // namespace

MarkPath SVGPath::parse(std::string_view data) {
  PathBuilder builder;
  char pending = 'M';
  std::vector<double> numbers;
  std::string text;
  const auto endNumber = [&] {
    if (!text.empty()) {
      double value = 0;
      const auto* end = text.data() + text.size();
      const auto [stop, error] = std::from_chars(text.data(), end, value);
      if (error == std::errc() && stop == end && std::isfinite(value)) numbers.push_back(value);
    }
    text.clear();
  };
  for (const char c : data) {
    const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
    if (letter && c != 'e') {
      endNumber();
      builder.apply(pending, numbers);
      pending = c;
    } else if (c == ' ' || c == ',') {
      endNumber();
    } else if (c == '-' && !text.empty() && text.back() != 'e') {
      endNumber();
      text = "-";
    } else if (c == '.' && text.find('.') != std::string::npos) {
      endNumber();
      text = ".";
    } else {
      text += c;
    }
  }
  endNumber();
  builder.apply(pending, numbers);
  return builder.take();
}

namespace {

std::vector<MarkPath> parseAll(std::initializer_list<std::string_view> data) {
  std::vector<MarkPath> paths;
  for (const auto piece : data) paths.push_back(SVGPath::parse(piece));
  return paths;
}

}  // namespace

const MarkPath& MarkShapes::sleeve() {
  static const MarkPath path = SVGPath::parse(
      "M247 435.02V690.98C247 697.09 238.57 702 228.07 702H-288.07C-298.57 702 -307 697.09 -307 690.98V435.02C-307 "
      "428.91 -298.57 424 -288.07 424H228.07C238.57 424 247 428.91 247 435.02Z");
  return path;
}

// An open hand seen from its palm, fingers spread up and to the right; the
// wrist is the straight edge at x 265, just right of the cuff.
const MarkPath& MarkShapes::hand() {
  static const MarkPath path = SVGPath::parse(
      "M265 404C330 398 400 392 449.8 353.1L562.4 193C576.2 173.3 603.4 168.6 623 182.4"
      "C642.7 196.2 647.4 223.4 633.6 243L531.2 388.6C520.8 403.3 590.9 405.6 608.9 404.3L832.1 388.1"
      "C854.1 386.5 873.3 403.1 874.9 425.1C876.5 447.1 859.9 466.3 837.9 467.9L790.9 471.3"
      "C776.9 472.3 784.1 491.4 798.1 490.7L848.9 488.1C871 486.9 889.8 503.9 890.9 525.9"
      "C892.1 548 875.1 566.8 853.1 567.9L679.8 576.9C649.9 578.5 659 654.6 638.2 640.7L782.2 736.7"
      "C800.6 749 805.5 773.8 793.3 792.2C781 810.6 756.2 815.5 737.8 803.3L669.4 757.7"
      "C681.1 765.4 658.8 798.7 649.9 787.9L673.9 816.9C689.4 835.7 686.8 863.4 668.1 878.9"
      "C649.3 894.4 621.6 891.8 606.1 873.1L536.5 789C440 775 330 745 265 736.5V404Z");
  return path;
}

const std::vector<MarkPath>& MarkShapes::creases() {
  static const auto paths = parseAll({"M538 691.3L687.2 791.9", "M589.3 510.5L800.3 480.8"});
  return paths;
}

const std::vector<MarkPath>& MarkShapes::lines() {
  static const auto paths =
      parseAll({"M530.5 337.8L492.4 308", "M576 800L595.5 770", "M622 830.5L642 800", "M652.5 730L672.5 697.5",
                "M706.5 766L725 736", "M730 563L725 527", "M786 554L780 517", "M682 464L676 430", "M745 456L739 420",
                "M524 461C488 549 408 593 300 601", "M446 731C486 691 508 641 512 581"});
  return paths;
}

const MarkPath& MarkShapes::cuff() {
  static const MarkPath path = SVGPath::parse(
      "M234 359H198C183.64 359 172 370.05 172 383.67V742.33C172 755.96 183.64 767 198 767H234C248.36 767 260 755.96 "
      "260 742.33V383.67C260 370.05 248.36 359 234 359Z");
  return path;
}

// A slanted drop: a narrow round base at the lower left, lowest at
// (821.5, 292.5), widening to a round head at the upper right.
const MarkPath& MarkShapes::dot() {
  static const MarkPath path = SVGPath::parse(
      "M828.8 290.9L887.2 251.2C901.2 241.6 907.1 223.9 901.7 207.9C896.3 191.8 880.8 181.4 863.9 182.4"
      "C846.9 183.3 832.7 195.5 829.2 212L814.2 281C813.4 284.8 815 288.7 818.2 290.9"
      "C821.4 293 825.6 293 828.8 290.9Z");
  return path;
}

const std::vector<MarkPath>& MarkShapes::menuCreases() {
  static const auto paths = parseAll({"M538 691.3L790 861", "M589.3 510.5L930 462.6"});
  return paths;
}

MarkRoundedRect MarkShapes::fitGlyph(double width, double height) {
  const double fittedWidth = std::max(0.0, std::min(width, height * glyphAspect));
  const double fittedHeight = fittedWidth / glyphAspect;
  return {(width - fittedWidth) / 2, (height - fittedHeight) / 2, fittedWidth, fittedHeight, 0};
}

double TimingCurve::value(double time) const {
  if (time <= 0) return 0;
  if (time >= 1) return 1;
  const auto bezier = [](double a, double b, double s) {
    const double r = 1 - s;
    return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
  };
  // The curve's parameter whose x is the time: x grows with it, so halve.
  double low = 0, high = 1;
  for (int i = 0; i < 60; ++i) {
    const double middle = (low + high) / 2;
    (bezier(x1, x2, middle) < time ? low : high) = middle;
  }
  return bezier(y1, y2, (low + high) / 2);
}

namespace {

struct Keyframe {
  double target;
  double duration;
  TimingCurve curve;
};

// A track starts at `from` and goes to each target in turn.
double trackValue(double from, std::initializer_list<Keyframe> keyframes, double seconds) {
  double start = 0;
  double value = from;
  for (const auto& frame : keyframes) {
    const double end = start + frame.duration;
    if (seconds < end) {
      const double progress = frame.curve.value((seconds - start) / frame.duration);
      return value + (frame.target - value) * progress;
    }
    value = frame.target;
    start = end;
  }
  return value;
}

}  // namespace

MarkPose MarkWave::pose(double seconds) {
  if (!(seconds > 0)) return MarkPose::rest();
  constexpr auto linear = TimingCurve::linear();
  MarkPose pose;
  pose.angle = trackValue(0,
                          {{0, 0.15, linear},
                           {-13, 0.224, {0.3, 0, 0.4, 1}},
                           {4, 0.182, {0.5, 0, 0.7, 0.6}},
                           {-1.2, 0.154, {0.3, 0.4, 0.4, 1}},
                           {0, 0.14, TimingCurve::easeInOut()}},
                          seconds);
  pose.dotY = trackValue(
      0, {{0, 0.5, linear}, {-60, 0.18, {0.2, 0.7, 0.4, 1}}, {0, 0.1575, {0.6, 0, 0.8, 0.4}}, {0, 0.1125, linear}},
      seconds);
  pose.dotScaleX = trackValue(
      1, {{1, 0.5, linear}, {0.95, 0.18, linear}, {1.12, 0.1575, linear}, {1, 0.1125, TimingCurve::easeOut()}},
      seconds);
  pose.dotScaleY = trackValue(
      1, {{1, 0.5, linear}, {1.06, 0.18, linear}, {0.88, 0.1575, linear}, {1, 0.1125, TimingCurve::easeOut()}},
      seconds);
  return pose;
}

}  // namespace qel::app
