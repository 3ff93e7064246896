#include "core/quality_preset.h"

#include <gtest/gtest.h>

#include "core/wire_coding.h"

namespace tavrin {
namespace quality_preset_test {

TEST(QualityPreset, TableOfPresets) {
  struct Row {
    QualityPreset preset;
    StreamConfig config;
    int audio;
    double gigabytes;
    std::string_view title;
  };
  for (const Row& row : {Row{QualityPreset::home, {2560, 15.0, 30}, 128, 6.75, "自宅Wi-Fi"},
                         Row{QualityPreset::away, {1920, 6.0, 30}, 64, 2.7, "外出"},
                         Row{QualityPreset::saver, {1440, 2.5, 20}, 48, 1.125, "節約"}}) {
    EXPECT_EQ(config(row.preset), row.config);
    EXPECT_EQ(audioKbps(row.preset), row.audio);
    EXPECT_DOUBLE_EQ(maxGigabytesPerHour(row.preset), row.gigabytes);
    // The data use is the bit rate over one hour.
    EXPECT_NEAR(maxGigabytesPerHour(row.preset), row.config.bitrateMbps * 3600 / 8 / 1000, 1e-12);
    EXPECT_EQ(title(row.preset), row.title);
  }
  EXPECT_EQ(allCases<QualityPreset>(), (std::array{QualityPreset::home, QualityPreset::away, QualityPreset::saver}));
}

TEST(QualityPreset, TravelsAsItsCaseSensitiveWord) {
  EXPECT_EQ(wire::encode(QualityPreset::saver), "\"saver\"");
  EXPECT_EQ(wire::decode<QualityPreset>("\"away\""), QualityPreset::away);
  EXPECT_FALSE(wire::decode<QualityPreset>("\"Home\""));
  EXPECT_FALSE(fromRawValue<QualityPreset>("Home"));
  EXPECT_EQ(wire::encode(QualityMode::automatic), "\"auto\"");
  EXPECT_EQ(wire::decode<QualityMode>("\"auto\""), QualityMode::automatic);
  EXPECT_FALSE(wire::decode<QualityMode>("\"automatic\""));
}

TEST(QualityMode, ResolvesByNetworkCostOnlyWhenAutomatic) {
  EXPECT_EQ(resolve(QualityMode::automatic, false), QualityPreset::home);
  EXPECT_EQ(resolve(QualityMode::automatic, true), QualityPreset::away);
  for (bool expensive : {false, true}) {
    EXPECT_EQ(resolve(QualityMode::home, expensive), QualityPreset::home);
    EXPECT_EQ(resolve(QualityMode::away, expensive), QualityPreset::away);
    EXPECT_EQ(resolve(QualityMode::saver, expensive), QualityPreset::saver);
  }
}

}  // namespace quality_preset_test
}  // namespace tavrin
