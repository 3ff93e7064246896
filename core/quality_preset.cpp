#include "core/quality_preset.h"

namespace tavrin {

StreamConfig config(QualityPreset preset) {
  switch (preset) {
    case QualityPreset::home:
      return {2560, 15.0, 30};
    case QualityPreset::away:
      return {1920, 6.0, 30};
    case QualityPreset::saver:
      return {1440, 2.5, 20};
  }
  return {1920, 6.0, 30};
}

int audioKbps(QualityPreset preset) {
  switch (preset) {
    case QualityPreset::home:
      return 128;
    case QualityPreset::away:
      return 64;
    case QualityPreset::saver:
      return 48;
  }
  return 64;
}

double maxGigabytesPerHour(QualityPreset preset) {
  // Bit rate x 3600 / 8, in megabytes, then in gigabytes.
  switch (preset) {
    case QualityPreset::home:
      return 6750.0 / 1000;
    case QualityPreset::away:
      return 2700.0 / 1000;
    case QualityPreset::saver:
      return 1125.0 / 1000;
  }
  return 0;
}

std::string_view title(QualityPreset preset) {
  switch (preset) {
    case QualityPreset::home:
      return "自宅Wi-Fi";
    case QualityPreset::away:
      return "外出";
    case QualityPreset::saver:
      return "節約";
  }
  return {};
}

QualityPreset resolve(QualityMode mode, bool onExpensiveNetwork) {
  switch (mode) {
    case QualityMode::automatic:
      return onExpensiveNetwork ? QualityPreset::away : QualityPreset::home;
    case QualityMode::home:
      return QualityPreset::home;
    case QualityMode::away:
      return QualityPreset::away;
    case QualityMode::saver:
      return QualityPreset::saver;
  }
  return QualityPreset::home;
}

}  // namespace tavrin
