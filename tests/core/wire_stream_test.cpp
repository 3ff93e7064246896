#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/wire_coding.h"
#include "core/wire_stream.h"

namespace tavrin {
namespace wire_stream_test {

enum class Tone { low, high };

struct Point2 {
  int8_t x = 0;
  uint16_t y = 0;
  bool operator==(const Point2&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("x", self.x);
    v("y", self.y);
  }
};

struct Dot {
  static constexpr std::string_view wireName = "dot";
  Point2 at;
  bool operator==(const Dot&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.at);
  }
};

struct Blank {
  static constexpr std::string_view wireName = "blank";
  bool operator==(const Blank&) const = default;
  template <class Self, class V>
  static void wireFields(Self&, V&) {}
};

struct Mark {
  using Case = std::variant<Dot, Blank>;
  Case value{};
  bool operator==(const Mark&) const = default;
};

struct Sample {
  std::string name;
  std::optional<double> weight;
  bool on = false;
  Tone tone = Tone::low;
  std::vector<Point2> points;
  std::map<std::string, Mark> marks;
  std::optional<std::variant<Dot, Blank>> shape;
  uint64_t big = 0;
  bool operator==(const Sample&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("name", self.name);
    v("weight", self.weight);
    v("on", self.on);
    v("tone", self.tone);
    v("points", self.points);
    v("marks", self.marks);
    v("shape", self.shape);
    v("big", self.big);
  }
};

}  // namespace wire_stream_test

template <>
struct EnumWords<wire_stream_test::Tone> {
  static constexpr std::array<std::string_view, 2> words{"low", "high"};
};

namespace wire_stream_test {

// A text with the fields after "name" replaced by `rest` (or kept when empty).
std::string sample(const std::string& rest = "") {
  const std::string fields = rest.empty() ? R"("weight":1.5,"on":true,"tone":"high","points":[{"x":-3,"y":7}],)"
                                            R"("marks":{"a":{"dot":{"_0":{"x":1,"y":2}}},"b":{"blank":{}}},)"
                                            R"("shape":{"blank":{}},"big":18446744073709551615)"
                                          : rest;
  return R"({"name":"n",)" + fields + "}";
}

const std::string base = R"("on":false,"tone":"low","points":[],"marks":{},"big":0)";

TEST(WireStream, ReadsAsTheTreeReaderDoes) {
  struct Case {
    std::string text;
    bool reads;
  };
  const std::vector<Case> cases{
      {sample(), true},
      {sample(base), true},
      {sample(base + R"(,"weight":null,"shape":null,"unknown":{"deep":[[{"x":[]}],null]})"), true},
      // Required fields: missing, null, or of another type.
      {sample(R"("on":false,"tone":"low","points":[],"marks":{})"), false},
      {sample(base + R"(,"on":null)"), false},
      {sample(base + R"(,"on":1)"), false},
      {sample(base + R"(,"tone":{"low":1})"), false},
      {sample(base + R"(,"weight":"1")"), false},
      {R"({"name":["n"],)" + base + "}", false},
      // A key given twice counts as its last value, whatever the first was.
      {sample(base + R"(,"on":"x","on":true)"), true},
      {sample(base + R"(,"on":true,"on":"x")"), false},
      {sample(base + R"(,"weight":2,"weight":null)"), true},
      {sample(base + R"(,"points":[{"x":1,"y":1},7],"points":[{"x":2,"y":2}])"), true},
      {sample(base + R"(,"shape":{"dot":{"_0":{"x":1,"y":1}}},"shape":{"blank":{}})"), true},
      {sample(base + R"(,"points":[{"x":1,"y":1,"x":"a"}])"), false},
      {sample(base + R"(,"points":[{"x":"a","y":1,"x":4}])"), true},
      // Integers within the field's type; whole floats count.
      {sample(base + R"(,"points":[{"x":127,"y":65535},{"x":-128,"y":7.0},{"x":1e2,"y":0}])"), true},
      {sample(base + R"(,"points":[{"x":128,"y":0}])"), false},
      {sample(base + R"(,"points":[{"x":0,"y":-1}])"), false},
      {sample(base + R"(,"points":[{"x":0,"y":1.5}])"), false},
      {sample(base + R"(,"big":-1)"), false},
      {sample(base + R"(,"big":1e300)"), false},
      {sample(base + R"(,"tone":"High")"), false},
      // Arrays: one bad element fails the array, however many follow.
      {sample(base + R"(,"points":[{"x":1,"y":1},null,{"x":"deep","y":[[[]]]},{"x":1,"y":1}])"), false},
      {sample(base + R"(,"points":{})"), false},
      // Maps: the last value under a key must read.
      {sample(base + R"(,"marks":{"a":{"nope":{}},"a":{"blank":{}}})"), true},
      {sample(base + R"(,"marks":{"a":{"blank":{}},"a":{"nope":{}}})"), false},
      {sample(base + R"(,"marks":{"a":{"nope":{}},"b":{"blank":{}},"a":{"blank":{}},"c":3})"), false},
      {sample(base + R"(,"marks":{"a":{"blank":{"x":{"nope":1}}}})"), true},
      {sample(base + R"(,"marks":[])"), false},
      // Case unions: exactly one known case key, whose payload is an object.
      {sample(base + R"(,"shape":{})"), false},
      {sample(base + R"(,"shape":{"blank":{},"dot":{"_0":{"x":1,"y":1}}})"), false},
      {sample(base + R"(,"shape":{"blank":{},"other":5})"), true},
      {sample(base + R"(,"shape":{"dot":5,"dot":{"_0":{"x":1,"y":1}}})"), true},
      {sample(base + R"(,"shape":{"dot":{"_0":{"x":1,"y":1}},"dot":{"_0":{"x":"x","y":1}}})"), false},
      {sample(base + R"(,"shape":{"blank":null})"), false},
      {sample(base + R"(,"shape":{"blank":[]})"), false},
      {sample(base + R"(,"shape":"blank")"), false},
      // Nesting: 64 levels in all read, 65 do not, even under an unknown key.
      {sample(base + R"(,"unknown":)" + std::string(63, '[') + std::string(63, ']')), true},
      {sample(base + R"(,"unknown":)" + std::string(64, '[') + std::string(64, ']')), false},
      // Text that is not one JSON value.
      {sample().substr(0, 40), false},
      {sample() + " x", false},
      {sample() + " ", true},
      {R"({"name":"\xC3\x28",)" + base + "}", false},
      {"[]", false},
      {"", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    const auto tree = wire::decode<Sample>(c.text);
    const auto streamed = wire::decodeStreaming<Sample>(c.text);
    EXPECT_EQ(streamed.has_value(), c.reads) << c.text;
    EXPECT_EQ(streamed, tree) << c.text;
  }
}

TEST(WireStream, ReadsTopLevelScalarsAndMessages) {
  EXPECT_EQ(wire::decodeStreaming<std::string>(R"("a\u00e9")"), "a\xC3\xA9");
  EXPECT_EQ(wire::decodeStreaming<int8_t>("-128"), int8_t{-128});
  EXPECT_FALSE(wire::decodeStreaming<int8_t>("null"));
  EXPECT_EQ(wire::decodeStreaming<Mark>(R"({"dot":{"_0":{"x":1,"y":2}}})"), (Mark{Dot{{1, 2}}}));
  EXPECT_FALSE(wire::decodeStreaming<Mark>(R"({"dot":{"_0":{"x":1,"y":2}},"blank":{}})"));
  EXPECT_FALSE(wire::decodeStreaming<Mark>("[]"));
}

}  // namespace wire_stream_test
}  // namespace tavrin
