#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "core/wire_coding.h"
#include "core/wire_parse.h"

namespace tavrin {

enum class Colour { red, green };
template <>
struct EnumWords<Colour> {
  static constexpr std::array<std::string_view, 2> words{"red", "green"};
};

namespace wire_coding_test {

using wire::decode;
using wire::encode;

struct Inner {
  double width = 0;
  Colour colour = Colour::red;
  bool operator==(const Inner&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("width", self.width);
    v("colour", self.colour);
  }
};

struct Sample {
  std::string name{};
  uint32_t count = 0;
  std::optional<bool> flag{};
  std::optional<Inner> inner{};
  std::vector<uint16_t> ports{};
  bool operator==(const Sample&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("name", self.name);
    v("count", self.count);
    v("flag", self.flag);
    v("inner", self.inner);
    v("ports", self.ports);
  }
};

struct Nothing {
  static constexpr std::string_view wireName = "nothing";
  bool operator==(const Nothing&) const = default;
  template <class Self, class V>
  static void wireFields(Self&, V&) {}
};

struct Label {
  static constexpr std::string_view wireName = "label";
  std::string _0;
  bool operator==(const Label&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self._0);
  }
};

struct Point {
  static constexpr std::string_view wireName = "point";
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("x", self.x);
    v("y", self.y);
  }
};

using Shape = std::variant<Nothing, Label, Point>;

TEST(WireCoding, RecordsWriteFieldOrderAndLeaveOutAbsentOptionals) {
  Sample sample{.name = "a", .count = 7, .flag = std::nullopt, .inner = Inner{2.5, Colour::green}, .ports = {1, 2}};
  EXPECT_EQ(encode(sample), R"({"name":"a","count":7,"inner":{"width":2.5,"colour":"green"},"ports":[1,2]})");
  sample.flag = false;
  sample.inner.reset();
  EXPECT_EQ(encode(sample), R"({"name":"a","count":7,"flag":false,"ports":[1,2]})");
  EXPECT_EQ(decode<Sample>(*encode(sample)), sample);
}

TEST(WireCoding, RecordReading) {
  const Sample plain{.name = "a", .count = 1};
  struct Case {
    const char* text;
    std::optional<Sample> expected;
  } cases[] = {
      {R"({"name":"a","count":1,"ports":[]})", plain},
      {R"({"name":"a","count":1,"ports":[],"flag":null,"inner":null})", plain},  // null is absent
      {R"({"ports":[],"extra":{"deep":[1]},"count":1,"name":"a"})", plain},      // unknown keys, any order
      {R"({"name":"a","count":1,"ports":[],"inner":{"width":1,"colour":"red","more":true}})",
       Sample{.name = "a", .count = 1, .inner = Inner{1, Colour::red}}},
      {R"({"name":"a","count":1})", std::nullopt},                      // required array missing
      {R"({"name":null,"count":1,"ports":[]})", std::nullopt},          // required null
      {R"({"name":"a","count":1,"ports":[],"flag":1})", std::nullopt},  // Boolean must be true or false
      {R"({"name":"a","count":1,"ports":[],"flag":"true"})", std::nullopt},
      {R"({"name":"a","count":1,"ports":[70000]})", std::nullopt},  // element beyond u16
      {R"({"name":"a","count":1,"ports":[1,null]})", std::nullopt},
      {R"({"name":"a","count":1,"ports":[],"inner":{"width":1,"colour":"Red"}})", std::nullopt},
      {R"({"name":"a","count":1,"ports":[],"inner":{"width":1}})", std::nullopt},
      {R"({"name":"a","count":1,"ports":[],"inner":[]})", std::nullopt},
      {R"({"name":7,"count":1,"ports":[]})", std::nullopt},
      {R"([])", std::nullopt},
      {R"("a")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode<Sample>(c.text), c.expected) << c.text;
}

TEST(WireCoding, IntegerRanges) {
  struct Case {
    const char* number;
    bool u16;
    bool u32;
    bool i64;
  } cases[] = {
      {"0", true, true, true},
      {"-1", false, false, true},
      {"65535", true, true, true},
      {"65536", false, true, true},
      {"4294967295", false, true, true},
      {"4294967296", false, false, true},
      {"9223372036854775807", false, false, true},
      {"9223372036854775808", false, false, false},
      {"-9223372036854775808", false, false, true},
      {"18446744073709551615", false, false, false},
      {"1e30", false, false, false},
      {"7.0", true, true, true},
      {"7e0", true, true, true},
      {"7.5", false, false, false},
      {"-0.0", true, true, true},
      {"true", false, false, false},
      {"\"7\"", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const auto json = wire::parse(c.number);
    ASSERT_TRUE(json);
    EXPECT_EQ(wire::fromJson<uint16_t>(*json).has_value(), c.u16);
    EXPECT_EQ(wire::fromJson<uint32_t>(*json).has_value(), c.u32);
    EXPECT_EQ(wire::fromJson<int64_t>(*json).has_value(), c.i64);
  }
  EXPECT_EQ(decode<uint32_t>("4294967295"), 4294967295u);
  EXPECT_EQ(decode<int64_t>("-9223372036854775808"), std::numeric_limits<int64_t>::min());
}

TEST(WireCoding, DoublesMustBeFiniteToWrite) {
  EXPECT_EQ(encode(Point{1.5, -1}), R"({"x":1.5,"y":-1.0})");
  for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(encode(Point{bad, 0}));
    EXPECT_FALSE(encode(Shape{Point{0, bad}}));
    EXPECT_FALSE(encode(std::vector<double>{1, bad}));
  }
  // Integers read as doubles too.
  EXPECT_EQ(decode<double>("3"), 3.0);
  EXPECT_EQ(decode<double>("-1"), -1.0);
}

TEST(WireCoding, CaseUnions) {
  EXPECT_EQ(encode(Shape{Nothing{}}), R"({"nothing":{}})");
  EXPECT_EQ(encode(Shape{Label{"hi"}}), R"({"label":{"_0":"hi"}})");

  struct Case {
    const char* text;
    std::optional<Shape> expected;
    const char* error;
  } cases[] = {
      {R"({"nothing":{}})", Nothing{}, ""},
      {R"({"nothing":{"x":1}})", Nothing{}, ""},
      {R"({"point":{"x":1,"y":2},"extra":{}})", Point{1, 2}, ""},
      {R"({"nothing":null})", std::nullopt, "The payload of \"nothing\" does not decode."},
      {R"({"nothing":true})", std::nullopt, "The payload of \"nothing\" does not decode."},
      {R"({"nothing":[]})", std::nullopt, "The payload of \"nothing\" does not decode."},
      {R"({"point":{"x":1}})", std::nullopt, "The payload of \"point\" does not decode."},
      {R"({"point":{"x":1,"y":2},"nothing":{}})", std::nullopt, "Invalid number of keys found, expected one."},
      {R"({})", std::nullopt, "Invalid number of keys found, expected one."},
      {R"({"circle":{}})", std::nullopt, "Invalid number of keys found, expected one."},
      {R"({"Nothing":{}})", std::nullopt, "Invalid number of keys found, expected one."},
      {R"([{"nothing":{}}])", std::nullopt, "Expected a JSON object."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto json = wire::parse(c.text);
    ASSERT_TRUE(json);
    Shape shape;
    std::string error;
    const bool ok = wire::readCase(*json, shape, &error);
    EXPECT_EQ(ok, c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(shape, *c.expected);
    }
    EXPECT_EQ(error, c.error);
  }
}

TEST(WireCoding, MalformedTextYieldsNothing) {
  std::vector<std::string> texts = {
      "",
      "{",
      R"({"label":{"_0":"a"}} {})",
      R"({"label":{"_0":"a"}},)",
      "{\"label\":{\"_0\":\"\xC3\x28\"}}",      // ill-formed UTF-8
      "{\"label\":{\"_0\":\"\xED\xA0\x80\"}}",  // an encoded surrogate
      R"({"point":{"x":1e400,"y":0}})",         // beyond the double range
      R"({"point":{"x":-1e400,"y":0}})",
      R"({"label":{"_0":"\ud800"}})",  // lone surrogate escape
      std::string(100000, '[') + std::string(100000, ']'),
      "{\"a\":" + std::string(200000, '{'),
  };
  std::string nested = R"({"label":{"_0":"x","deep":)";
  for (int i = 0; i < 100; ++i) nested += R"({"a":)";
  nested += "1" + std::string(100, '}') + "}}";
  texts.push_back(nested);

  std::mt19937 random(5290);
  std::string garbage(65536, '\0');
  for (auto& c : garbage) c = static_cast<char>(random());
  texts.push_back(garbage);
  for (const auto& text : texts) EXPECT_FALSE(decode<Shape>(text)) << text.substr(0, 60);

  // Nesting within the limit still parses, brackets inside strings do not count.
  std::string fine = R"({"label":{"_0":")" + std::string(1000, '[') + R"(","deep":)";
  for (int i = 0; i < 40; ++i) fine += "[";
  fine += std::string(40, ']') + "}}";
  EXPECT_EQ(decode<Shape>(fine), Shape{Label{std::string(1000, '[')}});
  EXPECT_EQ(decode<Shape>("{\"label\":{\"_0\":\"\\\"[[[\"}}"), Shape{Label{"\"[[["}});
}

TEST(WireCoding, StreamingParseHandsOnTheElementsUnderItsKeyOnly) {
  struct Case {
    std::string text;
    std::optional<std::string> rest;  // what is left, as compact JSON
    std::vector<std::string> elements;
  };
  const std::vector<Case> cases{
      {R"({"items":[1,{"a":[2,3]},[4],"x",null],"v":[5]})",
       R"({"items":[],"v":[5]})",
       {"1", R"({"a":[2,3]})", "[4]", R"("x")", "null"}},
      // A repeated key counts as its last value.
      {R"({"items":[1],"items":[2,3]})", R"({"items":[]})", {"2", "3"}},
      {R"({"items":[1],"items":7})", R"({"items":7})", {"1"}},
      // Only at the top level of an object.
      {R"({"o":{"items":[1]}})", R"({"o":{"items":[1]}})", {}},
      {R"([{"items":[1]}])", R"([{"items":[1]}])", {}},
      {R"("items")", R"("items")", {}},
      // Malformed text gives nothing, whatever was handed on before.
      {R"({"items":[1,2)", std::nullopt, {"1", "2"}},
      {R"({"items":[]} x)", std::nullopt, {}},
      {std::string(R"({"items":[)") + std::string(100, '[') + std::string(100, ']') + "]}", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> elements;
    const wire::StreamedArray handlers{[&] { elements.clear(); },
                                       [&](wire::Json& element) { elements.push_back(element.dump()); }};
    const auto rest = wire::parseStreaming(c.text, "items", handlers);
    EXPECT_EQ(rest ? std::optional(rest->dump()) : std::nullopt, c.rest) << c.text;
    EXPECT_EQ(elements, c.elements) << c.text;
  }
}

TEST(WireCoding, WritingIllFormedUTF8Fails) {
  EXPECT_FALSE(encode(Shape{Label{"\xC3\x28"}}));
  EXPECT_EQ(encode(Shape{Label{"\xE6\x97\xA5"}}), "{\"label\":{\"_0\":\"\xE6\x97\xA5\"}}");
}

TEST(EnumWords, ConvertExactly) {
  EXPECT_EQ(rawValue(Colour::green), "green");
  EXPECT_EQ(fromRawValue<Colour>("red"), Colour::red);
  EXPECT_EQ(fromRawValue<Colour>("Red"), std::nullopt);
  EXPECT_EQ(fromRawValue<Colour>(""), std::nullopt);
  EXPECT_EQ(allCases<Colour>(), (std::array{Colour::red, Colour::green}));
}

}  // namespace wire_coding_test
}  // namespace tavrin
