#include "client/input_latency.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "tests/support/temp_home.h"

namespace tavrin::client {
namespace input_latency_test {

using Kind = InputLatency::Kind;

// One event fed to the meter: an input of a kind, or a picture.
struct Step {
  std::optional<Kind> input;  // nothing: a picture
  double at;
};
Step in(Kind kind, double at) { return {kind, at}; }
Step pic(double at) { return {std::nullopt, at}; }

void feed(InputLatency& meter, const std::vector<Step>& steps) {
  for (const auto& step : steps) step.input ? meter.input(*step.input, step.at) : meter.frame(step.at);
}

TEST(InputLatency, AnswersAndGapsFollowTheStillnessAndGestureRules) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::map<Kind, std::vector<double>> answers;
    std::vector<double> gaps;
  };
  const Case cases[] = {
      {"a picture less than 1 s before starts nothing", {pic(10), in(Kind::press, 10.5), pic(10.75)}, {}, {}},
      {"a picture exactly 1 s before is still enough",
       {pic(10), in(Kind::press, 11), pic(11.25)},
       {{Kind::press, {250}}},
       {}},
      {"a pending press is not replaced",
       {pic(0), in(Kind::press, 2), in(Kind::press, 2.5), pic(2.625)},
       {{Kind::press, {625}}},
       {}},
      {"2.0 s is recorded", {pic(0), in(Kind::press, 2), pic(4.0)}, {{Kind::press, {2000}}}, {}},
      {"2.001 s is dropped", {pic(0), in(Kind::press, 2), pic(4.001)}, {}, {}},
      {"an input more than 2 s after drops the pending one and may start anew",
       {pic(0), in(Kind::press, 2), in(Kind::pointer, 4.5), pic(4.625)},
       {{Kind::pointer, {125}}},
       {}},
      {"one pointer answer per gesture, then gaps while moving",
       {pic(0), in(Kind::pointer, 2), in(Kind::pointer, 2.0625), pic(2.125), in(Kind::pointer, 2.1875), pic(2.25),
        in(Kind::pointer, 2.3125), pic(2.375)},
       {{Kind::pointer, {125}}},
       {125, 125}},
      {"a move in the middle of a gesture on a still screen starts nothing",
       {pic(0), in(Kind::pointer, 0.5), in(Kind::pointer, 0.75), in(Kind::pointer, 1), in(Kind::pointer, 1.25),
        in(Kind::pointer, 1.5), pic(1.625)},
       {},
       {}},
      {"a press in the middle of a gesture does",
       {pic(0), in(Kind::pointer, 0.5), in(Kind::pointer, 0.75), in(Kind::pointer, 1), in(Kind::pointer, 1.25),
        in(Kind::press, 1.5), pic(1.625)},
       {{Kind::press, {125}}},
       {}},
      {"a picture 0.15 s or more after the last input is no gap",
       {pic(0), in(Kind::scroll, 2), pic(2.0625), in(Kind::scroll, 2.125), pic(2.3125)},
       {{Kind::scroll, {62.5}}},
       {}},
  };
  for (const auto& c : cases) {
    InputLatency meter;
    feed(meter, c.steps);
    EXPECT_EQ(meter.answers(), c.answers) << c.name;
    EXPECT_EQ(meter.gaps(), c.gaps) << c.name;
  }
}

TEST(InputLatency, OnlyPressesAndMovesAreInputs) {
  using M = ClientMessage;
  struct Case {
    ClientMessage message;
    std::optional<Kind> kind;
  };
  const Case cases[] = {
      {M::Move{1, 1}, Kind::pointer},
      {M::MoveTo{0.5, 0.5}, Kind::pointer},
      {M::Scroll{0, 3, std::nullopt}, Kind::scroll},
      {M::Button{false, true}, Kind::press},
      {M::Button{false, false}, std::nullopt},
      {M::DragButton{true}, Kind::press},
      {M::DragButton{false}, std::nullopt},
      {M::Key{12, true, false}, Kind::press},
      {M::Key{12, true, true}, std::nullopt},
      {M::Key{12, false, false}, std::nullopt},
      {M::Text{"a"}, Kind::press},
      {M::System{}, Kind::press},
      {M::Ack{1}, std::nullopt},
      {M::Ping{1}, std::nullopt},
      {M::Clipboard{"x"}, std::nullopt},
      {M::ShelfFetch{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(InputLatency::kind(c.message), c.kind) << c.message.caseName();
  for (Kind kind : InputLatency::kinds) EXPECT_EQ(InputLatency::kind(InputLatency::label(kind)), kind);
  EXPECT_EQ(InputLatency::label(Kind::press), "クリック・キー");
  EXPECT_FALSE(InputLatency::kind(std::string_view("key")));
}

TEST(InputLatency, PercentilesTakeTheUpperMiddleAndTheNinthOfTen) {
  EXPECT_EQ(InputLatency::percentile({10, 20}, 0.5), 20);
  EXPECT_EQ(InputLatency::percentile({100, 30, 90, 40, 80, 50, 70, 60, 20, 10}, 0.9), 90);
  EXPECT_EQ(InputLatency::percentile({3, 1, 2}, 1), 3);
  EXPECT_EQ(InputLatency::percentile({}, 0.5), std::nullopt);
}

TEST(InputLatency, PeriodsGiveTheMedianAnswerAndTheLongestGap) {
  InputLatency meter;
  EXPECT_EQ(meter.takePeriod(), (InputLatency::Period{}));
  feed(meter,
       {pic(0), in(Kind::press, 2), pic(2.0105), in(Kind::press, 4), pic(4.0625), in(Kind::pointer, 4.125), pic(4.25)});
  EXPECT_EQ(meter.takePeriod(), (InputLatency::Period{63, 188}));
  EXPECT_EQ(meter.takePeriod(), (InputLatency::Period{}));
  // Taking the period does not take the report.
  EXPECT_TRUE(meter.takeSummary("mac", 0));
  EXPECT_FALSE(meter.takeSummary("mac", 0));
}

// 2026-12-14 21:40:00 UTC.
constexpr double since = 1797284400;

TEST(InputLatency, TheReportHasItsExactText) {
  InputLatency meter;
  EXPECT_FALSE(meter.takeSummary("linux", since));
  feed(meter, {pic(8), in(Kind::pointer, 10), pic(10.125), in(Kind::pointer, 10.1875), pic(10.25),
               in(Kind::pointer, 10.4375), pic(10.5),                            // answer 125, gaps 125 and 250
               in(Kind::scroll, 12), pic(12.0625),                               // answer 62.5
               in(Kind::press, 14), pic(14.5), in(Kind::press, 16), pic(16.25),  // answers 500, 250
               in(Kind::pointer, 18), pic(18.125), in(Kind::pointer, 18.25), in(Kind::pointer, 18.4375),
               pic(18.5)});  // answer 125, gap 375
  EXPECT_EQ(meter.takeSummary("linux", since),
            "linux 2026-12-14T21:40:00Z\n"
            "-- 動かし始めから最初の絵まで\n"
            "ポインタ: 2 回, 中央 125 ms, 90% 125 ms, 最大 125 ms\n"
            "スクロール: 1 回, 中央 63 ms, 90% 63 ms, 最大 63 ms\n"
            "クリック・キー: 2 回, 中央 500 ms, 90% 500 ms, 最大 500 ms\n"
            "-- 動かしている間の絵と絵の間\n"
            "間隔: 3 回, 中央 250 ms, 90% 375 ms, 最大 375 ms\n"
            "動かしている間 4 fps, 100 ms 超 3 回, 250 ms 超 1 回\n");
  EXPECT_FALSE(meter.takeSummary("linux", since));

  InputLatency noGaps;
  feed(noGaps, {pic(0), in(Kind::press, 2), pic(2.5)});
  EXPECT_EQ(noGaps.takeSummary("mac", since + 0.9),
            "mac 2026-12-14T21:40:00Z\n"
            "-- 動かし始めから最初の絵まで\n"
            "ポインタ: -\n"
            "スクロール: -\n"
            "クリック・キー: 1 回, 中央 500 ms, 90% 500 ms, 最大 500 ms\n"
            "-- 動かしている間の絵と絵の間\n"
            "間隔: -\n");

  // Pictures at one instant while moving: no rate, and the report still comes.
  InputLatency sameInstant;
  feed(sameInstant, {pic(0), in(Kind::pointer, 2), pic(2.0625), pic(2.0625)});
  const auto report = sameInstant.takeSummary("mac", since);
  ASSERT_TRUE(report);
  EXPECT_TRUE(
      report->ends_with("間隔: 1 回, 中央 0 ms, 90% 0 ms, 最大 0 ms\n"
                        "動かしている間 - fps, 100 ms 超 0 回, 250 ms 超 0 回\n"))
      << *report;
}

// Sets TZ for the life of the value.
struct TimeZone {
  std::optional<std::string> saved;
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    saved ? ::setenv("TZ", saved->c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
  }
};

TEST(InputLatency, TheFileNameCarriesTheLocalStartAndTheHost) {
  {
    TimeZone tokyo("JST-9");
    EXPECT_EQ(InputLatency::fileName("linux", since + 0.75), "20261215-064000-linux.txt");
  }
  TimeZone utc("UTC0");
  EXPECT_EQ(InputLatency::fileName("mac", since), "20261214-214000-mac.txt");
}

TEST(InputLatency, HostLabelsAreMadeSafeForAFileName) {
  struct Case {
    std::string label, safe;
  };
  const Case cases[] = {
      {"linux", "linux"},
      {"Mac_OS-14.5", "Mac_OS-14.5"},
      {"../../x", ".._.._x"},
      {"a/b c", "a_b_c"},
      {"ubuntu 日本", "ubuntu___"},
      {std::string(40, 'z'), std::string(32, 'z')},
      {".", "_"},
      {"..", "_"},
      {"", "mac"},
      {std::string("a\0b", 3), "a_b"},
  };
  for (const auto& c : cases) EXPECT_EQ(InputLatency::safeLabel(c.label), c.safe) << c.label;
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(InputLatency, ReportsLandWholeInTheLatencyFolder) {
  test::TempHome home;
  const auto documents = home.root() / "Documents" / "deeper";
  const auto folder = documents / "latency";
  ASSERT_TRUE(InputLatency::write(documents, "first\n", "20261214-214000-mac.txt"));
  EXPECT_EQ(contents(folder / "20261214-214000-mac.txt"), "first\n");
  ASSERT_TRUE(InputLatency::write(documents, "second, longer\n", "20261214-214000-mac.txt"));
  EXPECT_EQ(contents(folder / "20261214-214000-mac.txt"), "second, longer\n");
  // Nothing but the report: no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

  // A label the host chose stays inside the folder.
  const auto name = InputLatency::fileName(InputLatency::safeLabel("../../x"), since);
  ASSERT_TRUE(InputLatency::write(documents, "x\n", name));
  EXPECT_TRUE(std::filesystem::exists(folder / name));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
  for (const char* bad : {"", ".hidden", "../x.txt", "a/b.txt"})
    EXPECT_FALSE(InputLatency::write(documents, "x\n", bad)) << bad;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
  EXPECT_FALSE(std::filesystem::exists(documents / "x.txt"));

  // No documents folder, or one that cannot be made: nothing, and no harm.
  EXPECT_FALSE(InputLatency::write({}, "x\n", "a.txt"));
  std::ofstream(home.root() / "file") << "in the way";
  EXPECT_FALSE(InputLatency::write(home.root() / "file", "x\n", "a.txt"));
  EXPECT_EQ(contents(home.root() / "file"), "in the way");
}

}  // namespace input_latency_test
}  // namespace tavrin::client
