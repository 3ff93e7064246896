#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/layouts/skin_spec.h"

namespace tavrin {
namespace skin_spec_test {

using Rgba = SkinSpec::Rgba;

std::optional<Rgba> rgb(int r, int g, int b, int a = 255) { return Rgba{r / 255.0, g / 255.0, b / 255.0, a / 255.0}; }

TEST(SkinSpec, ColourGrammar) {
  const auto blue = rgb(0x0A, 0x84, 0xFF);
  const std::vector<std::pair<std::string, std::optional<Rgba>>> cases{
      {"#FFFFFF", rgb(255, 255, 255)},
      {"#00000000", rgb(0, 0, 0, 0)},
      {"#0A84FFB3", rgb(0x0A, 0x84, 0xFF, 179)},
      {"#0A84FF", blue},
      {"#0a84ff", blue},
      {"0A84FF", blue},
      {" #0A84FF", blue},
      {"#0A84FF ", blue},
      {"\t0A84FF", blue},
      {"0A84FF\t", blue},
      {" \t #0A84FF\t ", blue},
      {"\u3000#0A84FF\u00A0", blue},  // other space separators trim too
      // The number's sign: "+" counts toward the length, "-" reads only as 0.
      {"+0A84F", rgb(0x00, 0xA8, 0x4F)},
      {"#+0A84F", rgb(0x00, 0xA8, 0x4F)},
      {"-00000", rgb(0, 0, 0)},
      {"-0000000", rgb(0, 0, 0, 0)},
      {"-00001", std::nullopt},
      {"+-0000", std::nullopt},
      {"+", std::nullopt},
      {"#0A84F", std::nullopt},
      {"#0A84FFB", std::nullopt},
      {"#0A84FFB3FF", std::nullopt},
      {"##0A84FF", std::nullopt},
      {"#0A84FG", std::nullopt},
      {"0x0A84", std::nullopt},
      {"0A 84F", std::nullopt},
      {"#0A84FF\n", std::nullopt},  // line breaks are not trimmed
      {"\r\n#0A84FF", std::nullopt},
      {"#０A84FF", std::nullopt},  // full-width digit
      {"", std::nullopt},
      {"#", std::nullopt},
      {std::string("#0A84FF\0", 8), std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(SkinSpec::rgba(text), expected) << '"' << text << '"';
}

SkinSpec sample() {
  return SkinSpec{"#E6E7EA", std::nullopt, "#FFFFFF",    "#E9EAED", "#CFE0FF", "#00000000", 0,         "#0A84FFB3",
                  5,         std::nullopt, std::nullopt, "#1D1D1F", "#5A5A60", "#0A58CA",   "#0A84FF", "#D0D2D6",
                  "#34C759", "regular",    "#DCDDE1",    "#C7C9CE", 0.5,       "#0A84FF",   12,        "#8A8C93",
                  "#1D1D1F", "#FFFFFF",    "light"};
}

TEST(SkinSpec, Validity) {
  EXPECT_TRUE(sample().isValid());

  using Colour = std::string SkinSpec::*;
  for (const Colour field :
       {&SkinSpec::deck, &SkinSpec::keyFill, &SkinSpec::keyPressedFill, &SkinSpec::keyActiveFill, &SkinSpec::keyBorder,
        &SkinSpec::keyActiveBorder, &SkinSpec::legend, &SkinSpec::legendDim, &SkinSpec::legendActive,
        &SkinSpec::lockMark, &SkinSpec::capsLightOff, &SkinSpec::capsLightOn, &SkinSpec::trackpadFill,
        &SkinSpec::trackpadBorder, &SkinSpec::trackpadDragBorder, &SkinSpec::barTint, &SkinSpec::barActiveTint,
        &SkinSpec::barActiveFill}) {
    SkinSpec skin = sample();
    skin.*field = "#12345";
    EXPECT_FALSE(skin.isValid()) << skin.*field;
  }

  for (const auto field : {&SkinSpec::well, &SkinSpec::keyShadow}) {
    SkinSpec skin = sample();
    skin.*field = "#D9DADE";
    EXPECT_TRUE(skin.isValid());
    skin.*field = "silver";
    EXPECT_FALSE(skin.isValid());
  }

  // Only colours are checked.
  SkinSpec odd = sample();
  odd.legendWeight = "heaviest";
  odd.appearance = "sepia";
  odd.keyRadius = -4;
  odd.keyDepth = -1;
  odd.trackpadBorderWidth = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(odd.isValid());
}

TEST(SkinSpec, Json) {
  SkinSpec full = sample();
  full.well = "#D9DADE";
  full.keyShadow = "bad colour";  // colours are not checked on reading
  full.keyDepth = 1.5;
  for (const auto& skin : {sample(), full}) {
    const auto text = wire::encode(skin);
    ASSERT_TRUE(text);
    EXPECT_EQ(wire::decode<SkinSpec>(*text), skin);
  }

  auto json = *wire::toJson(sample());
  EXPECT_EQ(json.size(), 24u);  // the optional keys are left out
  EXPECT_FALSE(json.contains("keyDepth"));

  wire::Json read = wire::Json::parse(wire::encode(full).value());
  read.erase("keyDepth");
  read["well"] = nullptr;
  read["extra"] = "ignored";
  const auto partial = wire::fromJson<SkinSpec>(read);
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->keyDepth, std::nullopt);
  EXPECT_EQ(partial->well, std::nullopt);
  EXPECT_EQ(partial->keyShadow, "bad colour");
  EXPECT_FALSE(wire::toJson(*partial)->contains("keyDepth"));

  // Types are checked: required keys present, texts as strings, lengths as numbers.
  const std::vector<std::pair<std::string, wire::Json>> bad{
      {"legendWeight", nullptr}, {"deck", 0},  {"keyRadius", "5"},
      {"keyDepth", "1.5"},       {"well", 12}, {"appearance", true}};
  for (const auto& [key, value] : bad) {
    wire::Json broken = read;
    if (value.is_null()) {
      broken.erase(key);
    } else {
      broken[key] = value;
    }
    EXPECT_EQ(wire::fromJson<SkinSpec>(broken), std::nullopt) << key;
  }
  EXPECT_EQ(wire::fromJson<SkinSpec>(wire::Json::array()), std::nullopt);

  SkinSpec infinite = sample();
  infinite.keyDepth = std::numeric_limits<double>::infinity();
  EXPECT_EQ(wire::encode(infinite), std::nullopt);
}

}  // namespace skin_spec_test
}  // namespace tavrin
